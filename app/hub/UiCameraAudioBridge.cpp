// The speakerphone audio bridge of the hub: the virtual speaker's buffers go
// to the loopback TCP server and to the QUIC client, the QUIC client's
// received microphone PCM goes to the audio relay.

#include "LogCategories.h"
#include "UiCamera.h"

#include "AudioInput.h"
#include "IniKeys.h"
#include "RtspAddress.h"
#include "Server.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "VdAudioOutput.h"
#include "XPCQtWrapper.h"
#include "ZoltQuicSettings.h"
#include "zoltQUIC.h"

#include <QDebug>
#include <QHostAddress>

namespace {

constexpr int kDefaultCamera = 255;
// A run that ended is past its last step; one still connected is left alone.
constexpr int kFinishingRunWaitMs = 3000;

quint16 speakerPort(const IniSettings &ini)
{
    using namespace IniKeys::SettingInfo;
    bool ok = false;
    const int port = ini.value(File, Setting, VirtualSpeakerPort, VirtualSpeakerPortDefault).toInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : quint16(VirtualSpeakerPortDefault);
}

} // namespace

void UiCamera::createAudioBridge()
{
    audioServer = new Server(speakerPort(ini), this);
    audioInput = new AudioInput(QStringLiteral("Zolt VSpk Device"), this);
    connect(audioInput, &AudioInput::dataReady, audioServer, &Server::writeData);

    quicClient = new zoltQUIC;
    quicClient->setServerMode(false);
    quicClient->setTrust(ZoltQuicSettings::trust(ini));
    quicClient->setServerSettings(ZoltQuicSettings::server(ini));
    connect(audioInput, &AudioInput::dataReadyQBAry, quicClient, &zoltQUIC::updateServerSenderBuffer);
    connect(audioInput, &AudioInput::dataReadyQBAry, quicClient, &zoltQUIC::updateClientSenderBuffer);

    vmicOutput = new VdAudioOutput;
    // The speakerphone's microphone reaches the virtual microphone through
    // the audio relay; the player above is not fed here.
    connect(
        quicClient, &zoltQUIC::updateVMicRawData, quicClient,
        [](const QByteArray &pcm) {
            if (!pcm.isEmpty())
                XPCQtWrapper::instance().notifyMicrophoneData(pcm.constData(), pcm.size());
        },
        Qt::DirectConnection);

    qCDebug(lcHub) << "zoltQuic : run client !";
    connect(this, &UiCamera::startWASAPI, audioInput, &AudioInput::onStartWASAPI);
    connect(this, &UiCamera::startVirtualSpeaker, this, &UiCamera::onstartVirtualSpeaker, Qt::DirectConnection);
    connect(quicClient, &zoltQUIC::retryConn, this, &UiCamera::onQuicRetry);
}

void UiCamera::deleteAudioBridge()
{
    if (quicClient) {
        // No retry may start a new run while the client is taken down.
        disconnect(quicClient, nullptr, this, nullptr);
        quicClient->setWebUIVDRunning(false);
        quicClient->setClientSenderStatus(false);
    }
    delete quicClient;
    quicClient = nullptr;
    delete vmicOutput;
    vmicOutput = nullptr;
}

void UiCamera::onQuicRetry()
{
    if (quicClient && quicClient->webUIVDRunning())
        onstartVirtualSpeaker();
}

QString UiCamera::parseSpeakerphoneAddress(const QString &address)
{
    const QStringList parts = address.split(QLatin1Char('/'));
    if (parts.value(0).isEmpty()) {
        qCDebug(lcHub) << "vdevice : get no rtspUrl.";
        return QString();
    }
    if (parts.size() < 3)
        return QString();
    // Credentials may stand before the host; an '@' is never part of one.
    QString host = parts.at(2);
    host = host.mid(host.lastIndexOf(QLatin1Char('@')) + 1);
    QHostAddress parsed;
    if (!host.contains(QLatin1Char('%')) && parsed.setAddress(host)) {
        if (parsed.protocol() == QAbstractSocket::IPv4Protocol && host.count(QLatin1Char('.')) == 3) {
            qCDebug(lcHub) << "zoltQuic : Valid IPv4 address.";
            return host;
        }
        if (parsed.protocol() == QAbstractSocket::IPv6Protocol) {
            qCDebug(lcHub) << "zoltQuic : Valid IPv6 addr.";
            return host;
        }
    }
    qCDebug(lcHub) << "zoltQuic : Unknown or invalid addr.";
    return QString();
}

bool UiCamera::onstartVirtualSpeaker()
{
    if (!quicClient)
        return true;
    quicClient->setTargetAddress(QString());
    qCDebug(lcHub) << "zoltQuic : WebUI : parser IP address.";
    const QString host = parseSpeakerphoneAddress(speakerphoneAddress);
    if (host.isEmpty()) {
        qCDebug(lcHub) << "zoltQuic : WebUI : error IP address.";
        return true;
    }
    if (UVCZirPtr master = getUVCZirInstance(kDefaultCamera))
        master->startAudioPlayThrough();
    quicClient->setTargetAddress(host);
    quicClient->setClientSenderStatus(true);
    qCDebug(lcHub).noquote() << "zoltQuic : WebUI : set ip address success : " + host;
    qCDebug(lcHub) << "zoltQuic : WebUI : start virtual speaker !";
    qCDebug(lcHub) << "zoltQuic : QuicServerClient->start().";
    if (quicClient->isRunning() && !quicClient->wait(kFinishingRunWaitMs)) {
        // Waiting on would hold the GUI thread for a whole connection.
        qCDebug(lcHub) << "zoltQuic : client still connected, kept";
        return true;
    }
    // A changed trust setting applies from the next connection on.
    quicClient->setTrust(ZoltQuicSettings::trust(ini));
    quicClient->start(QThread::InheritPriority);
    qCDebug(lcHub) << "zoltQuic : QuicServerClient->start()..";
    return true;
}
