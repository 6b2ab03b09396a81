/*
 * Abstract calls by which the command executor queries microphones and steers the camera links,
 * without depending on a concrete engine class.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// What the command executor asks of the microphone-to-camera link engine.
class LinkEngineCommands
{
public:
    virtual ~LinkEngineCommands() = default;
    virtual void resetLinks(const QString &cameraId) = 0;
    virtual bool getMicrophoneConnectState(const QString &ip, const QString &model) const = 0;
    // Eight channel start times (0: silent).
    virtual QVector<qint64> getMicrophoneVoiceDirection(const QString &ip, const QString &model) const = 0;
    virtual QStringList getMicrophoneChannelInfo(const QString &ip) const = 0;
    // Results come back through the three pointers; the executor passes the addresses of integers
    // it has set to 0.
    virtual void getLastTalkerPosition(int *x, int *y, int *z) const = 0;
    virtual void setCameraCalibrating(const QString &state) = 0;
    virtual void setDiffTalkerThreshold(int a, int b, int c, int origPan, const QString &secondCameraSN) = 0;
};
