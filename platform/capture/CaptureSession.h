#pragma once

#include "CaptureDelegate.h"
#include "CaptureTypes.h"

#include <QObject>
#include <QStringList>

// What a video output delivers.
struct CaptureOutputSettings
{
    int width = 1920;
    int height = 1080;
    quint32 pixelFormat = PixelFormat::I420;
    bool discardLateFrames = true;
};

// A capture session: device inputs, video outputs with their delegates,
// running or not. Lives on the GUI thread; delegates are called there.
class CaptureSession : public QObject
{
    Q_OBJECT
public:
    explicit CaptureSession(QObject *parent = nullptr) : QObject(parent) {}

    // Adds the input of the device with that unique id. False (with the
    // error's text) when the device is missing or already in the session.
    virtual bool addInput(const QString &uniqueId, QString *error = nullptr) = 0;
    virtual QStringList inputs() const = 0;
    virtual void removeAllInputs() = 0;

    // One video output per input; the delegate is not owned.
    virtual bool addVideoOutput(const QString &uniqueId, const CaptureOutputSettings &settings, CaptureDelegate *delegate) = 0;
    virtual void removeAllOutputs() = 0;

    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    virtual bool isRunning() const = 0;

    QString preset() const { return m_preset; }
    void setPreset(const QString &preset) { m_preset = preset; }

signals:
    void didStartRunning();
    void didStopRunning();

private:
    QString m_preset;
};
