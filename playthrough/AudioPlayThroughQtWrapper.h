#pragma once

#include "AudioPlayThrough.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <mutex>

// Moves every relay event onto the main thread (each signal reaches the
// slot of the same name with a leading underscore, in the order the events
// came) and decides there what the play-through does.
class AudioPlayThroughQtWrapper : public QObject
{
    Q_OBJECT
public:
    explicit AudioPlayThroughQtWrapper(QObject *parent = nullptr);

    // Sends one chunk to the relay; set by main.
    void setChunkHandler(AudioPlayThrough::BufferHandler handler) { m_chunkHandler = std::move(handler); }

signals:
    void Activate();
    void Deactivate(bool isExit);
    void SetNewOutputDevice(const QString &deviceName);
    void SetPlaySoundsDevice(const QString &deviceUID);
    void ReceiveDeviceRemoved(const QString &deviceName);
    void ReceiveMicrophoneData(const QByteArray &audioData);

public slots:
    void _Activate();
    void _Deactivate(bool isExit);
    void _SetNewOutputDevice(const QString &deviceName);
    void _SetPlaySoundsDevice(const QString &deviceUID);
    void _ReceiveDeviceRemoved(const QString &deviceName);
    void _ReceiveMicrophoneData(const QByteArray &audioData);

private:
    std::recursive_mutex m_lock; // "QTWrapper sync"
    AudioPlayThrough::BufferHandler m_chunkHandler;
};
