/*
 * Turns calls to one client into messages. Each method packs its arguments as XpcValue items in
 * the order of the selector's parts and hands them to call, which wraps them in an XpcMessage and
 * sends it. The methods return nothing, so a caller learns nothing about delivery.
 */
#include "PTH_XPCClientProxy.h"

using V = XpcValue;

PTH_XPCClientProxy::PTH_XPCClientProxy(std::shared_ptr<XpcConnection> connection) : m_connection(std::move(connection)) {}

void PTH_XPCClientProxy::call(const char *selector, const QVector<XpcValue> &args, bool isFrame)
{
    // A proxy built without a connection drops its calls here instead of dereferencing null.
    if (m_connection)
        m_connection->send(XpcMessage(selector, args), isFrame);
}

void PTH_XPCClientProxy::PTH_receiveDisconnectFromClient(const QString &identifier)
{
    call(kDisconnectFromClient, {V::string(identifier)});
}

void PTH_XPCClientProxy::PTH_receiveDisconnectFromServer() { call(kDisconnectFromServer, {}); }

void PTH_XPCClientProxy::PTH_receiveMessage(const QString &message, const QString &identifier)
{
    call(kMessage, {V::string(message), V::string(identifier)});
}

void PTH_XPCClientProxy::PTH_receiveDefaultOutputId(quint32 objectId) { call(kDefaultOutputId, {V::uint32(objectId)}); }

void PTH_XPCClientProxy::PTH_receivePlayThroughRegistered() { call(kPlayThroughRegistered, {}); }

// The explicit true overrides the default of false in call; without it old audio would be kept
// like a command when the client falls behind.
void PTH_XPCClientProxy::PTH_receiveAudioBuffer(const QByteArray &buffer) { call(kAudioBuffer, {V::data(buffer)}, true); }

void PTH_XPCClientProxy::PTH_receiveStartPlayThrough(const QString &identifier)
{
    call(kStartPlayThrough, {V::string(identifier)});
}

void PTH_XPCClientProxy::PTH_receiveStopPlayThrough(const QString &identifier)
{
    call(kStopPlayThrough, {V::string(identifier)});
}

void PTH_XPCClientProxy::PTH_receiveChangedZoltDevice(const QString &device, const QString &identifier)
{
    call(kChangedZoltDevice, {V::string(device), V::string(identifier)});
}

void PTH_XPCClientProxy::PTH_receiveZoltDeviceRemoved(const QString &device, const QString &identifier)
{
    call(kZoltDeviceRemoved, {V::string(device), V::string(identifier)});
}

void PTH_XPCClientProxy::PTH_receiveZoltDeviceAdded(const QString &device, const QString &identifier)
{
    call(kZoltDeviceAdded, {V::string(device), V::string(identifier)});
}

void PTH_XPCClientProxy::PTH_receiveSetPlaySoundsDevice(const QString &uid, const QString &identifier)
{
    call(kSetPlaySoundsDevice, {V::string(uid), V::string(identifier)});
}

void PTH_XPCClientProxy::PTH_receiveMicrophoneData(const QByteArray &data, const QString &identifier)
{
    // Data first and identifier second, as the selector reads; the flag after the list is not part
    // of the message's arguments.
    call(kMicrophoneData, {V::data(data), V::string(identifier)}, true);
}
