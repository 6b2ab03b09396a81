#pragma once

#include "capture/CaptureSession.h"
#include "capture/DalPlugIns.h"

#include <QMap>
#include <QStringList>
#include <QTimer>

class SimCaptureProvider;

// A simulated session: each output receives the moving test picture of its
// input at 30 frames a second on the GUI thread while the session runs.
// Tests push frames one at a time with deliverFrames() and read what was
// asked of the session in requestLog(). An input that is a camera
// plug-in's device gets the plug-in's frames instead.
class SimCaptureSession : public CaptureSession
{
    Q_OBJECT
public:
    SimCaptureSession(SimCaptureProvider *provider, QObject *parent = nullptr);
    ~SimCaptureSession() override;

    bool addInput(const QString &uniqueId, QString *error = nullptr) override;
    QStringList inputs() const override { return m_inputs; }
    void removeAllInputs() override;
    bool addVideoOutput(const QString &uniqueId, const CaptureOutputSettings &settings, CaptureDelegate *delegate) override;
    void removeAllOutputs() override;
    void startRunning() override;
    void stopRunning() override;
    bool isRunning() const override { return m_running; }

    // Extra bytes at the end of each row of every plane, as padded buffers have.
    void setRowPadding(int bytes) { m_rowPadding = bytes; }
    // No timer: frames only come from deliverFrames().
    void setAutomaticFrames(bool on);
    // One frame to every output whose device is attached, now.
    void deliverFrames();
    // One dropped frame to every output.
    void dropFrames();

    quint64 framesDelivered() const { return m_sequence; }
    QStringList requestLog() const { return m_log; }

private:
    void startPlugInStream(const QString &uniqueId);
    void deliverPlugInFrame(const QString &uniqueId, const DalPlugIns::Frame &frame);

    struct Output
    {
        CaptureOutputSettings settings;
        CaptureDelegate *delegate = nullptr;
    };

    SimCaptureProvider *m_provider;
    QStringList m_inputs;
    QMap<QString, Output> m_outputs;
    QStringList m_log;
    QStringList m_streaming;
    QStringList m_plugInStreams; // inputs that are camera plug-ins' devices
    QTimer m_timer;
    bool m_running = false;
    bool m_automatic = true;
    int m_rowPadding = 0;
    quint64 m_sequence = 0;
    int m_plugInFramesRefused = 0; // logged once, then only counted
};
