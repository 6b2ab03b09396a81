#pragma once

#include "PTH_XPCClientProtocol.h"
#include "xpc/XpcConnection.h"

#include <memory>

// One client as seen by the audio relay: each call becomes one one-way
// message on the relay's connection to the client's endpoint. Audio buffers
// and microphone data go as frames (the connection drops the oldest of them
// when the client falls behind); every other call is never dropped.
class PTH_XPCClientProxy : public PTH_XPCClientProtocol
{
public:
    explicit PTH_XPCClientProxy(std::shared_ptr<XpcConnection> connection);

    XpcConnection *connection() const { return m_connection.get(); }

    void PTH_receiveDisconnectFromClient(const QString &identifier) override;
    void PTH_receiveDisconnectFromServer() override;
    void PTH_receiveMessage(const QString &message, const QString &identifier) override;
    void PTH_receiveDefaultOutputId(quint32 objectId) override;
    void PTH_receivePlayThroughRegistered() override;
    void PTH_receiveAudioBuffer(const QByteArray &buffer) override;
    void PTH_receiveStartPlayThrough(const QString &identifier) override;
    void PTH_receiveStopPlayThrough(const QString &identifier) override;
    void PTH_receiveChangedZoltDevice(const QString &device, const QString &identifier) override;
    void PTH_receiveZoltDeviceRemoved(const QString &device, const QString &identifier) override;
    void PTH_receiveZoltDeviceAdded(const QString &device, const QString &identifier) override;
    void PTH_receiveSetPlaySoundsDevice(const QString &uid, const QString &identifier) override;
    void PTH_receiveMicrophoneData(const QByteArray &data, const QString &identifier) override;

private:
    void call(const char *selector, const QVector<XpcValue> &args, bool isFrame = false);
    std::shared_ptr<XpcConnection> m_connection;
};
