#pragma once

#include "PTH_XPCServerProtocol.h"
#include "xpc/XpcConnection.h"

#include <memory>

// The audio relay as seen by a client: each call becomes one one-way
// message. Audio buffers and microphone data go as frames, so the
// connection's frame limit drops the oldest of them and never a command.
class PTH_XPCServerProxy : public PTH_XPCServerProtocol
{
public:
    explicit PTH_XPCServerProxy(std::shared_ptr<XpcConnection> connection);

    void PTH_registerFromClient(const XpcEndpoint &endpoint, const QString &identifier, const QString &name) override;
    void PTH_disconnectFromClient(const QString &identifier) override;
    void PTH_disconnectFromHelper() override;
    void PTH_broadcastMessage(const QString &message, const QString &identifier) override;
    void PTH_startPlayThroughByIdentifier(const QString &identifier) override;
    void PTH_stopPlayThroughByIdentifier(const QString &identifier) override;
    void PTH_broadcastChangedZoltDevice(const QString &device, const QString &identifier) override;
    void PTH_broadcastZoltDeviceRemoved(const QString &device, const QString &identifier) override;
    void PTH_broadcastZoltDeviceAdded(const QString &device, const QString &identifier) override;
    void PTH_broadcastSetPlaySoundsDevice(const QString &uid, const QString &identifier) override;
    void PTH_broadcastMicrophoneData(const QByteArray &data, const QString &identifier) override;
    void PTH_broadcastDefaultOutput(quint32 objectId, const QString &identifier) override;
    void PTH_broadcastAudioPlayThroughRegisteredByIdentifier(const QString &identifier) override;
    void PTH_broadcastAudioBuffer(const QByteArray &buffer, const QString &identifier) override;

private:
    void call(const char *selector, const QVector<XpcValue> &args, bool isFrame = false);
    std::shared_ptr<XpcConnection> m_connection;
};
