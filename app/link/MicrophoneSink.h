#pragma once

#include <QByteArray>
#include <QString>

// What a microphone protocol may do to its connection and its listeners.
// The connection manager implements it over its sockets and signals; tests
// and fuzz targets record it.
class MicrophoneSink
{
public:
    virtual ~MicrophoneSink() = default;

    virtual void send(const QByteArray &bytes) = 0;       // TCP write
    virtual void sendText(const QString &message) = 0;    // WebSocket text message
    virtual void reportPreset(int channel, const QString &status) = 0;
    virtual void reportPosition(int x, int y, int z, int coverageArea, int unit) = 0;
    virtual void reportVoiceStop() = 0;
    virtual void reportTracking(int value) = 0;
    virtual void startRequestTimer(int ms) = 0;
    virtual bool isConnected() const = 0;
    virtual void setConnected(bool connected) = 0;
    virtual int enabled() const = 0;
    virtual void setEnabled(int enabled) = 0;
    // Drops the TCP connection; the manager's drop handling follows.
    virtual void dropConnection() = 0;
    // The notice group is known: start the listener unless one runs.
    virtual bool noticeListenerRunning() const = 0;
    virtual void startNoticeListener(const QString &address, int port) = 0;
    virtual void stopNoticeListener() = 0;
};
