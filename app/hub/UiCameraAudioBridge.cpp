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
    quicStartPending = false;
    if (quicClient) {
        // No retry may start a new run while the client is taken down.
        disconnect(quicClient, nullptr, this, nullptr);
        if (audioInput)
            disconnect(audioInput, nullptr, quicClient, nullptr);
        quicClient->setWebUIVDRunning(false);
        quicClient->setClientSenderStatus(false);
    }
    // Its thread ends with the library's close, seconds later: not here.
    zoltQUIC::endLater(quicClient);
    quicClient = nullptr;
    delete vmicOutput;
    vmicOutput = nullptr;
}

void UiCamera::onQuicRetry()
{
    if (quicClient && quicClient->webUIVDRunning())
        onstartVirtualSpeaker();
}

void UiCamera::onQuicRunEnded()
{
    if (!quicStartPending || !quicClient || quicClient->isRunning())
        return;
    // The old run's end may have stopped the sender meanwhile.
    quicClient->setClientSenderStatus(true);
    startQuicClient();
}

void UiCamera::startQuicClient()
{
    quicStartPending = false;
    // A changed trust setting applies from the next connection on.
    quicClient->setTrust(ZoltQuicSettings::trust(ini));
    quicClient->start(QThread::InheritPriority);
    qCDebug(lcHub) << "zoltQuic : QuicServerClient->start()..";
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
    if (quicClient->isRunning()) {
        // The previous run still closes its connection and the library (the
        // port): the new one starts when its thread has ended.
        qCDebug(lcHub) << "zoltQuic : previous run still ending, the start follows it";
        quicStartPending = true;
        return;
    }
    startQuicClient();
}
