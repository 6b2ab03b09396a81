/*
 * Makes simulated PCM streams on the audio system's endpoints and carries bytes and state changes
 * between them. Device queries go through infoFor(), which describes an endpoint for one
 * direction. Streams call back in: an output's take() reaches loopback(), which feeds the inputs
 * on the same device, and a state change reaches streamStateChanged(), which updates the running
 * list. m_lock guards the stream lists and the running list, and is released before a stream or
 * the world is called.
 */
#include "SimPcmBackend.h"

#include "SimAudioSystem.h"
#include "SimPcmInput.h"
#include "SimPcmOutput.h"
#include "sim/SimWorld.h"

#include <QJsonArray>
#include <QThread>

using namespace AudioCodes;

SimPcmBackend::SimPcmBackend(SimAudioSystem *system)
    : m_system(system), m_folder(qEnvironmentVariable("ORBICON_SIM_AUDIO"))
{
    SimWorld::instance()->setStateSection(QStringLiteral("pcmStreams"), this, [this] { return stateSection(); });
}

SimPcmBackend::~SimPcmBackend()
{
    SimWorld::instance()->setStateSection(QStringLiteral("pcmStreams"), this, {});
}

// Gives a null info when the id has no endpoint or the endpoint has no channels in this direction;
// availableDevices() filters on that.
PcmDeviceInfo SimPcmBackend::infoFor(quint32 id, QAudio::Mode mode) const
{
    SimAudioFacet::Endpoint e;
    if (!m_system->endpointFor(id, &e))
        return PcmDeviceInfo();
    const bool input = mode == QAudio::AudioInput;
    const int channels = input ? e.input.channels : e.output.channels;
    if (channels == 0)
        return PcmDeviceInfo();
    PcmDeviceInfo::Formats formats;
    formats.channelCounts.clear();
    // One and two channels are offered even on a mono endpoint; a 6-channel one offers 1 to 6.
    for (int c = 1; c <= qMax(2, channels); ++c)
        formats.channelCounts.append(c);
    const QString name = input ? e.inputName : e.outputName;
    return PcmDeviceInfo(e.uid, name.isEmpty() ? e.name : name, mode, formats);
}

QList<PcmDeviceInfo> SimPcmBackend::availableDevices(QAudio::Mode mode) const
{
    QList<PcmDeviceInfo> list;
    for (AudioObjectID id : m_system->deviceIds()) {
        const PcmDeviceInfo info = infoFor(id, mode);
        if (!info.isNull())
            list.append(info);
    }
    return list;
}

PcmDeviceInfo SimPcmBackend::defaultInputDevice() const
{
    QVariant id;
    // If the read leaves id unset, toUInt() gives 0, which idForUid() uses for a device not
    // present.
    m_system->getPropertyData(SystemObject, {DefaultInputDevice}, &id);
    return infoFor(id.toUInt(), QAudio::AudioInput);
}

PcmDeviceInfo SimPcmBackend::defaultOutputDevice() const
{
    QVariant id;
    m_system->getPropertyData(SystemObject, {DefaultOutputDevice}, &id);
    return infoFor(id.toUInt(), QAudio::AudioOutput);
}

PcmInput *SimPcmBackend::createInput(const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent)
{
    auto *input = new SimPcmInput(this, device, format, parent);
    std::lock_guard<std::mutex> guard(m_lock);
    m_inputs.append(input);
    return input;
}

PcmOutput *SimPcmBackend::createOutput(const PcmDeviceInfo &device, const QAudioFormat &format, QObject *parent)
{
    auto *output = new SimPcmOutput(this, device, format, parent);
    std::lock_guard<std::mutex> guard(m_lock);
    m_outputs.append(output);
    return output;
}

QList<SimPcmInput *> SimPcmBackend::inputs() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QList<SimPcmInput *> out;
    // A QPointer turns null when its stream is destroyed, so streams deleted by their parent drop
    // out here.
    for (const QPointer<SimPcmInput> &p : m_inputs)
        if (p)
            out.append(p.data());
    return out;
}

QList<SimPcmOutput *> SimPcmBackend::outputs() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QList<SimPcmOutput *> out;
    for (const QPointer<SimPcmOutput> &p : m_outputs)
        if (p)
            out.append(p.data());
    return out;
}

QList<SimPcmOutput *> SimPcmBackend::outputsOn(const QString &uid) const
{
    QList<SimPcmOutput *> out;
    for (SimPcmOutput *o : outputs())
        if (o->device().id() == uid)
            out.append(o);
    return out;
}

QList<SimPcmInput *> SimPcmBackend::inputsOn(const QString &uid) const
{
    QList<SimPcmInput *> out;
    for (SimPcmInput *i : inputs())
        if (i->device().id() == uid)
            out.append(i);
    return out;
}

void SimPcmBackend::loopback(const QString &uid, const QByteArray &bytes)
{
    SimAudioFacet::Endpoint e;
    if (!m_system->endpointFor(m_system->idForUid(uid), &e) || !e.loopback)
        return;
    // inputsOn() returns a copy, so m_lock is free while feed() runs readyRead handlers, which may
    // create streams. An input living on another thread gets the bytes through its own event loop;
    // the queued call is dropped if that input is destroyed first.
    for (SimPcmInput *input : inputsOn(uid)) {
        if (input->thread() == QThread::currentThread())
            input->feed(bytes);
        else
            QMetaObject::invokeMethod(input, [input, bytes] { input->feed(bytes); }, Qt::QueuedConnection);
    }
}

void SimPcmBackend::streamStateChanged()
{
    QStringList running;
    for (SimPcmInput *i : inputs())
        if (i->state() == QAudio::ActiveState || i->state() == QAudio::IdleState)
            running << i->device().id() + QStringLiteral(" input");
    for (SimPcmOutput *o : outputs())
        if (o->state() == QAudio::ActiveState || o->state() == QAudio::IdleState)
            running << o->device().id() + QStringLiteral(" output");
    // Sorting keeps creation order from counting as a change. Two outputs running on one device
    // give two equal entries, so stopping one of them still counts.
    running.sort();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (running == m_running)
            return;
        m_running = running;
    }
    // Called after the guard's scope ends: stateSection() takes m_lock, which is not recursive.
    SimWorld::instance()->notifyChanged();
}

QJsonValue SimPcmBackend::stateSection() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running.isEmpty())
        return QJsonValue();
    return QJsonArray::fromStringList(m_running);
}
