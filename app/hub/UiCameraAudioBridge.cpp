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

    quicClient = new zoltQUIC;
    quicClient->setServerMode(false);
    quicClient->setTrust(ZoltQuicSettings::trust(ini));
    quicClient->setServerSettings(ZoltQuicSettings::server(ini));

    vmicOutput = new VdAudioOutput;
    qCDebug(lcHub) << "zoltQuic : run client !";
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

void UiCamera::runQuicVirtualSpeaker(const QString &host)
{
    if (!quicClient) {
        qCWarning(lcHub) << "zoltQuic : WebUI : no QUIC client for the virtual speaker";
        return;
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
        return;
    }
    // A changed trust setting applies from the next connection on.
    quicClient->setTrust(ZoltQuicSettings::trust(ini));
    quicClient->start(QThread::InheritPriority);
    qCDebug(lcHub) << "zoltQuic : QuicServerClient->start()..";
}
