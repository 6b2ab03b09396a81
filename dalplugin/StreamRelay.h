/*
 * Separates the stream's relay calls from the client that carries them out. Code holds a
 * StreamRelay pointer, and XpcStreamRelay supplies the implementation that forwards to the shared
 * client.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// A forward declaration is enough for a shared_ptr parameter and keeps the client's header out of
// this one.
class XPCClientManagerDelegate;

// The relay calls the stream makes, so a test can stand in for the relay
// client. The plug-in's own is XpcStreamRelay over the shared client.
class StreamRelay
{
public:
    // Virtual, so that deleting an implementation through a StreamRelay pointer runs the right
    // destructor.
    virtual ~StreamRelay() = default;
    virtual void setBundleName(const QString &name) = 0;
    virtual void setDelegate(std::shared_ptr<XPCClientManagerDelegate> delegate) = 0;
    virtual void registerClient() = 0;
    virtual void broadcastClientWillDisconnect() = 0;
    virtual void broadcastFrameData(const QByteArray &frame, int rowByte) = 0;
    virtual void broadcastSmartDirectorFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                                 int lineSizeUV) = 0;
    virtual void notifyServerCameraOpen() = 0;
};

class XpcStreamRelay : public StreamRelay
{
public:
    // Returns the interface type, so callers cannot come to depend on the concrete class.
    static std::shared_ptr<StreamRelay> shared();
    void setBundleName(const QString &name) override;
    void setDelegate(std::shared_ptr<XPCClientManagerDelegate> delegate) override;
    void registerClient() override;
    void broadcastClientWillDisconnect() override;
    void broadcastFrameData(const QByteArray &frame, int rowByte) override;
    void broadcastSmartDirectorFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                         int lineSizeUV) override;
    void notifyServerCameraOpen() override;
};
