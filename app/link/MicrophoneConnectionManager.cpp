/*
 * Connects to one device over TCP, WebSocket or USB, hands what arrives to the protocol object
 * chosen for the model, and turns that object's sink calls into socket writes, timer starts and
 * signals. One timer polls once the protocol asks for it; the other ticks every 5 seconds to retry
 * lost links. Multicast notices come from a listener on a second thread, whose signals are queued
 * back to this one. The flags reconnectUsed and reconnectPending limit how often a dropped TCP
 * link is reopened.
 */
#include "MicrophoneConnectionManager.h"

#include "ClearOneProtocol.h"
#include "IfCamera.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "LogCategories.h"
#include "MicrophoneWords.h"
#include "MulticastNoticeListener.h"

#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <future>

namespace {

// Reads the login settings just for ClearOne models; the others get their protocol without
// touching the settings.
std::unique_ptr<MicrophoneProtocol> protocolFor(MicrophoneSink &sink, const QString &model)
{
    if (MicrophoneModels::find(model).protocol != MicrophoneModel::Protocol::ClearOne)
        return MicrophoneProtocol::create(sink, model);
    namespace K = IniKeys::SettingInfo;
    const IniSettings ini;
    const QString user = ini.value(K::File, K::Setting, K::ClearOneUser, ClearOneProtocol::defaultUser()).toString();
    const QString password =
        ini.value(K::File, K::Setting, K::ClearOnePassword, ClearOneProtocol::defaultPassword()).toString();
    return MicrophoneProtocol::create(sink, model, user, password);
}

} // namespace

MicrophoneConnectionManager::MicrophoneConnectionManager(QString ipAddress, QString modelName, int cameraIdx,
                                                         int enabledAtStart, QObject *parent)
    : QObject(parent),
      webSocket(QString(), QWebSocketProtocol::Version13, nullptr),
      tcpSocket(new QTcpSocket(this)),
      ip(std::move(ipAddress)),
      requestTimer(new QTimer(this)),
      reconnectTimer(new QTimer(this)),
      model(std::move(modelName)),
      row(MicrophoneModels::find(model)),
      cameraIndex(cameraIdx),
      enabledValue(enabledAtStart),
      camera(new IfCamera(nullptr))
{
    // Must exist before connectByModel() below, since the slots call into it without a null check.
    protocol = protocolFor(*this, model);
    webSocket.setMaxAllowedIncomingMessageSize(kMaxWebSocketMessage);
    tcpSocket->setReadBufferSize(kTcpReadBuffer);

    connect(tcpSocket, &QTcpSocket::readyRead, this, &MicrophoneConnectionManager::slotReadyRead);
    connect(tcpSocket, &QTcpSocket::connected, this, &MicrophoneConnectionManager::slotConnected);
    connect(tcpSocket, &QTcpSocket::disconnected, this, &MicrophoneConnectionManager::slotDisConnected);
    connect(requestTimer, &QTimer::timeout, this, &MicrophoneConnectionManager::Request);
    connect(reconnectTimer, &QTimer::timeout, this, &MicrophoneConnectionManager::Reconnect);
    connect(&webSocket, &QWebSocket::connected, this, &MicrophoneConnectionManager::onConnected);
    connect(&webSocket, &QWebSocket::disconnected, this, &MicrophoneConnectionManager::onDisconnected);
    connect(&webSocket, &QWebSocket::textMessageReceived, this, &MicrophoneConnectionManager::onTextMessageReceived);
    connect(&webSocket, &QWebSocket::stateChanged, this, &MicrophoneConnectionManager::onstateChanged);
    connect(camera, &IfCamera::coordinateReceived, this, &MicrophoneConnectionManager::onUSBHALO80CoordinateReceived);

    connectByModel();
    // Repeats while connected too, because the protocol's reconnectTick() hangs on it.
    reconnectTimer->start(kReconnectMs);
}

MicrophoneConnectionManager::~MicrophoneConnectionManager()
{
    // A listener still joined goes as it does on a drop.
    stopNoticeListener();
    webSocket.abort();
    delete camera; // stops its coordinate reader
    protocol.reset();
}

// False comes only from a TCP socket that is still busy; the other paths return true, though a
// WebSocket may still fail to open later.
bool MicrophoneConnectionManager::connectByModel()
{
    const quint16 port = MicrophoneModels::port(row);
    qCDebug(lcLink).noquote() << QStringLiteral("DeviceType : %1 , IP : %2 , Port : %3").arg(model, ip).arg(port);
    if (row.isTcp()) {
        if (tcpSocket->state() != QAbstractSocket::UnconnectedState)
            return false;
        tcpSocket->connectToHost(ip, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
        return true;
    }
    webSocket.abort();
    const QString url = QStringLiteral("ws://%1:%2%3").arg(ip).arg(port).arg(QLatin1String(row.path));
    // USB is tried first, and just for this transport; when it doesn't start, the model falls
    // through to its WebSocket.
    if (row.transport == MicrophoneModel::Transport::UsbOrWebSocket && camera->startUSBMicHandler(cameraIndex)) {
        // No connect signal is wired for USB, so the flag is set here; otherwise each Reconnect()
        // tick would start it again while enabledValue is 1.
        connected = true;
        return true;
    }
    if (webSocket.state() != QAbstractSocket::ConnectedState)
        webSocket.open(QUrl(url));
    return true;
}

void MicrophoneConnectionManager::slotReadyRead()
{
    protocol->read(tcpSocket->readAll());
}

void MicrophoneConnectionManager::slotConnected()
{
    qCDebug(lcLink, "slotConnected");
    // The connected flag is left to the protocol, which sets it through setConnected(); on the
    // WebSocket path onConnected() sets it first.
    protocol->connected();
}

void MicrophoneConnectionManager::slotDisConnected()
{
    qCDebug(lcLink, "slotDisConnected");
    stopNoticeListener();
    requestTimer->stop();
    // One immediate retry is allowed between ticks. With a live link at the 5 s tick, a drop at 6
    // s reconnects at once, while a second drop at 7 s sets reconnectPending and waits for the
    // tick at 10 s.
    if (!reconnectUsed) {
        reconnectUsed = connectByModel();
    } else {
        reconnectPending = true;
    }
    connected = false;
    // Ends all eight channels, so one that was active at the drop doesn't stay active for the
    // receivers.
    for (int c = 1; c <= MicrophoneWords::kChannels; ++c)
        emit TriggerGoPreset(ip, model, c, MicrophoneWords::soundEnd());
}

void MicrophoneConnectionManager::Request() { protocol->requestTick(); }

void MicrophoneConnectionManager::Reconnect()
{
    reconnectUsed = false;
    // A pending drop is retried whatever enabledValue says; otherwise a link that isn't connected
    // is retried just while it is 1.
    if (reconnectPending || (!connected && enabledValue == 1)) {
        reconnectPending = false;
        // A TCP attempt made here uses up the immediate retry, so a drop right after it waits for
        // the following tick. Other transports leave the flag false, as onDisconnected() doesn't
        // retry.
        reconnectUsed = connectByModel() && row.isTcp();
    }
    protocol->reconnectTick();
}

void MicrophoneConnectionManager::onConnected()
{
    connected = true;
    protocol->connected();
}

// Leaves reopening to the next tick. A running request timer goes on meanwhile, and sendText()
// discards messages until the socket is connected again.
void MicrophoneConnectionManager::onDisconnected()
{
    qCDebug(lcLink).noquote() << QStringLiteral("Websocket Disconnected : %1").arg(int(webSocket.error()));
    connected = false;
}

void MicrophoneConnectionManager::onTextMessageReceived(QString message) { protocol->message(message); }

void MicrophoneConnectionManager::onstateChanged(QAbstractSocket::SocketState state)
{
    qCDebug(lcLink).noquote() << QStringLiteral("%1 onstateChanged : %2").arg(MicrophoneModels::halo80Name()).arg(int(state));
}

// The lock is passed through, not held, while the protocol works: a notice may lead to
// startNoticeListener(), which takes the same non-recursive mutex, or to stopNoticeListener(),
// which waits for a thread that may itself be waiting for it.
void MicrophoneConnectionManager::receiveMulticastMessage(QString message)
{
    { std::lock_guard<std::mutex> taken(*noticeHandoff); }
    protocol->notice(message);
}

// Bind, join and receive failures all end the listener. The signal is queued, so even a failed
// bind arrives after startNoticeListener() has set multicastJoined, without which
// stopNoticeListener() would return early.
void MicrophoneConnectionManager::onMulticastFailMessage(QString message)
{
    { std::lock_guard<std::mutex> taken(*noticeHandoff); }
    qCDebug(lcLink).noquote() << QStringLiteral("onMulticastFailMessage ") + message;
    stopNoticeListener();
}

void MicrophoneConnectionManager::onUSBHALO80CoordinateReceived(QString json) { protocol->coordinates(json); }

void MicrophoneConnectionManager::send(const QByteArray &bytes)
{
    if (tcpSocket->state() == QAbstractSocket::ConnectedState)
        tcpSocket->write(bytes);
}

void MicrophoneConnectionManager::sendText(const QString &message)
{
    if (webSocket.state() == QAbstractSocket::ConnectedState)
        webSocket.sendTextMessage(message);
}

void MicrophoneConnectionManager::reportPreset(int channel, const QString &status)
{
    emit TriggerGoPreset(ip, model, channel, status);
}

void MicrophoneConnectionManager::reportPosition(int x, int y, int z, int coverageArea, int unit)
{
    emit TriggerGoPTZ(ip, x, y, z, coverageArea, unit);
}

void MicrophoneConnectionManager::reportVoiceStop() { emit VoiceStop(); }

void MicrophoneConnectionManager::reportTracking(int value) { emit ThreeDAudioTracking(value); }

void MicrophoneConnectionManager::startRequestTimer(int ms) { requestTimer->start(ms); }

void MicrophoneConnectionManager::dropConnection()
{
    // After the read that asked for it has been handled.
    QMetaObject::invokeMethod(this, [this] { tcpSocket->disconnectFromHost(); }, Qt::QueuedConnection);
}

void MicrophoneConnectionManager::startNoticeListener(const QString &address, int port)
{
    if (multicastJoined)
        return;
    if (!MulticastNoticeListener::acceptable(address, port)) {
        qCWarning(lcLink).noquote() << QStringLiteral("notice group %1:%2 refused").arg(address).arg(port);
        return;
    }
    multicastThread = new QThread;
    // The listener binds and joins as its thread starts; the manager waits
    // for that (two system calls), so what follows is ordered after it.
    std::promise<void> bound;
    // The lambda below refers to this local promise, so the function must not return before the
    // wait has ended.
    std::future<void> boundDone = bound.get_future();
    auto *listener = new MulticastNoticeListener(address, port, ip, noticeHandoff,
                                                 [&bound] { bound.set_value(); });
    listener->moveToThread(multicastThread);
    // QThread emits started from the new thread, so the direct call runs start() there and not on
    // the manager's thread.
    connect(multicastThread, &QThread::started, listener, &MulticastNoticeListener::start, Qt::DirectConnection);
    // Deferred deletion still runs as the thread ends, so the listener and its socket go on their
    // own thread before wait() returns.
    connect(multicastThread, &QThread::finished, listener, &QObject::deleteLater);
    connect(listener, &MulticastNoticeListener::noticeReceived, this,
            &MicrophoneConnectionManager::receiveMulticastMessage);
    connect(listener, &MulticastNoticeListener::failed, this, &MicrophoneConnectionManager::onMulticastFailMessage);
    multicastThread->start();
    boundDone.wait();
    { std::lock_guard<std::mutex> taken(*noticeHandoff); }
    // Also set when bind or join failed; the queued failed signal then undoes it.
    multicastJoined = true;
    emit connectMulticast();
}

void MicrophoneConnectionManager::stopNoticeListener()
{
    if (!multicastJoined)
        return;
    emit disconnectMulticast();
    multicastThread->quit();
    // A QThread must not be destroyed while it runs, hence the wait before the delete.
    multicastThread->wait();
    delete multicastThread;
    multicastThread = nullptr;
    multicastJoined = false;
}
