/*
 * Packs a client's calls to the relay into messages and sends them over one connection. Each
 * method lists its arguments as XpcValue items, and call adds the selector and sends the result.
 * Order and kinds must match the entry for the same selector in PTH_XPCServerInterface, which
 * otherwise refuses the message without calling anything. PTH_registerFromClient has to come
 * first, as the bridge refuses identifiers that the calling connection has not registered.
 */
#include "PTH_XPCServerProxy.h"

using V = XpcValue;

PTH_XPCServerProxy::PTH_XPCServerProxy(std::shared_ptr<XpcConnection> connection) : m_connection(std::move(connection)) {}

void PTH_XPCServerProxy::call(const char *selector, const QVector<XpcValue> &args, bool isFrame)
{
    // Without a connection each call quietly does nothing.
    if (m_connection)
        m_connection->send(XpcMessage(selector, args), isFrame);
}

void PTH_XPCServerProxy::PTH_registerFromClient(const XpcEndpoint &endpoint, const QString &identifier, const QString &name)
{
    // Only the endpoint's name travels; the receiving side builds a new XpcEndpoint from it.
    call(kRegister, {V::endpoint(endpoint.name()), V::string(identifier), V::string(name)});
}

void PTH_XPCServerProxy::PTH_disconnectFromClient(const QString &identifier)
{
    call(kDisconnectFromClient, {V::string(identifier)});
}

void PTH_XPCServerProxy::PTH_disconnectFromHelper() { call(kDisconnectFromHelper, {}); }

void PTH_XPCServerProxy::PTH_broadcastMessage(const QString &message, const QString &identifier)
{
    call(kBroadcastMessage, {V::string(message), V::string(identifier)});
}

void PTH_XPCServerProxy::PTH_startPlayThroughByIdentifier(const QString &identifier)
{
    call(kStartPlayThrough, {V::string(identifier)});
}

void PTH_XPCServerProxy::PTH_stopPlayThroughByIdentifier(const QString &identifier)
{
    call(kStopPlayThrough, {V::string(identifier)});
}

void PTH_XPCServerProxy::PTH_broadcastChangedZoltDevice(const QString &device, const QString &identifier)
{
    call(kChangedZoltDevice, {V::string(device), V::string(identifier)});
}

void PTH_XPCServerProxy::PTH_broadcastZoltDeviceRemoved(const QString &device, const QString &identifier)
{
    call(kZoltDeviceRemoved, {V::string(device), V::string(identifier)});
}

void PTH_XPCServerProxy::PTH_broadcastZoltDeviceAdded(const QString &device, const QString &identifier)
{
    call(kZoltDeviceAdded, {V::string(device), V::string(identifier)});
}

void PTH_XPCServerProxy::PTH_broadcastSetPlaySoundsDevice(const QString &uid, const QString &identifier)
{
    call(kSetPlaySoundsDevice, {V::string(uid), V::string(identifier)});
}

void PTH_XPCServerProxy::PTH_broadcastMicrophoneData(const QByteArray &data, const QString &identifier)
{
    call(kMicrophoneData, {V::data(data), V::string(identifier)}, true);
}

void PTH_XPCServerProxy::PTH_broadcastDefaultOutput(quint32 objectId, const QString &identifier)
{
    // Goes without the frame flag, so a change of output is not dropped to make room for audio.
    call(kDefaultOutput, {V::uint32(objectId), V::string(identifier)});
}

void PTH_XPCServerProxy::PTH_broadcastAudioPlayThroughRegisteredByIdentifier(const QString &identifier)
{
    call(kPlayThroughRegistered, {V::string(identifier)});
}

void PTH_XPCServerProxy::PTH_broadcastAudioBuffer(const QByteArray &buffer, const QString &identifier)
{
    // The identifier travels along although no receiver gets it: the bridge needs it to check the
    // sender and to leave that client out of the broadcast.
    call(kAudioBuffer, {V::data(buffer), V::string(identifier)}, true);
}
