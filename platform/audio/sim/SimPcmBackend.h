#pragma once

#include "audio/PcmBackend.h"

#include <QList>
#include <QJsonValue>
#include <QPointer>
#include <QString>

#include <mutex>

class SimAudioSystem;
class SimPcmInput;
class SimPcmOutput;

// PCM streams on the simulated audio system's devices. Every device with
// output channels is an output, every device with input channels an input,
// in the system's device order, named as the endpoint's outputName /
// inputName say. The default devices follow the system's defaults.
//
// A write to a loopback device's output (the driver's devices) is read on
// every started input of that device. With ORBICON_SIM_AUDIO naming a
// folder, outputs also append what they take to "<uid>.out.pcm" there and
// inputs play what is appended to "<uid>.in.pcm" after they started, at
// the pace of their format, so a test in another process can feed and
// hear them. The started streams appear in the world's state file as
// "pcmStreams": ["<uid> input", "<uid> output", ...].
class SimPcmBackend : public PcmBackend
{
public:
    explicit SimPcmBackend(SimAudioSystem *system);
    ~SimPcmBackend() override;

    QList<PcmDeviceInfo> availableDevices(QAudio::Mode mode) const override;
    PcmDeviceInfo defaultInputDevice() const override;
    PcmDeviceInfo defaultOutputDevice() const override;
    PcmInput *createInput(const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent = nullptr) override;
    PcmOutput *createOutput(const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent = nullptr) override;

    // The streams made and not yet destroyed, oldest first (the calling thread's view).
    QList<SimPcmInput *> inputs() const;
    QList<SimPcmOutput *> outputs() const;
    QList<SimPcmOutput *> outputsOn(const QString &uid) const;
    QList<SimPcmInput *> inputsOn(const QString &uid) const;

    // The folder of the .pcm files; empty: none.
    QString folder() const { return m_folder; }
    void setFolder(const QString &folder) { m_folder = folder; }

    SimAudioSystem *system() const { return m_system; }

    // Called by the streams.
    void loopback(const QString &uid, const QByteArray &bytes);
    void streamStateChanged();

private:
    PcmDeviceInfo infoFor(quint32 id, QAudio::Mode mode) const;
    QJsonValue stateSection() const;

    SimAudioSystem *m_system;
    QString m_folder;
    mutable std::mutex m_lock;
    QList<QPointer<SimPcmInput>> m_inputs;
    QList<QPointer<SimPcmOutput>> m_outputs;
    QStringList m_running;
};
