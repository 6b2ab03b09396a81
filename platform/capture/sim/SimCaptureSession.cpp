/*
 * Feeds camera frames to capture delegates from two kinds of source. Test pictures are rendered on
 * a 33 ms timer by deliverFrames(), while a plug-in's frames arrive through a callback and are
 * converted in deliverPlugInFrame(). An input must be added before its output, and startRunning()
 * decides for each input which source it uses. It records what it started in m_streaming and
 * m_plugInStreams, so that stopRunning() can undo exactly that. Requests are logged before they
 * are checked, so refused ones show up too.
 */
#include "SimCaptureSession.h"

#include "PixelTransfer.h"

#include "SimCaptureProvider.h"
#include "SimVideoFacet.h"
#include "TestPattern.h"
#include "capture/DalPlugIns.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcSimCapture, "orbicon.platform.capture.sim")

SimCaptureSession::SimCaptureSession(SimCaptureProvider *provider, QObject *parent)
    : CaptureSession(parent), m_provider(provider)
{
    // 1000 / 33 gives about 30 ticks a second.
    m_timer.setInterval(33);
    connect(&m_timer, &QTimer::timeout, this, &SimCaptureSession::deliverFrames);
}

// Stopping here gives back the streaming counts and plug-in streams the session holds.
// stopRunning() reaches the frame sources through m_provider, so the provider must still exist
// when a running session is destroyed.
SimCaptureSession::~SimCaptureSession()
{
    if (m_running)
        stopRunning();
}

bool SimCaptureSession::addInput(const QString &uniqueId, QString *error)
{
    m_log << QStringLiteral("addInput %1").arg(uniqueId);
    const CaptureDeviceInfo device = m_provider->deviceWithUniqueId(uniqueId);
    if (!device.isValid() || !device.hasVideo || m_inputs.contains(uniqueId)) {
        if (error)
            *error = device.isValid() ? QStringLiteral("device already in use by this session")
                                      : QStringLiteral("no such device: %1").arg(uniqueId);
        return false;
    }
    m_inputs.append(uniqueId);
    return true;
}

void SimCaptureSession::removeAllInputs()
{
    m_log << QStringLiteral("removeAllInputs");
    m_inputs.clear();
}

// Each input takes one output; a second is refused until removeAllOutputs(). The delegate is kept
// as a plain pointer and not owned, so it must live as long as its output. A null one is accepted
// and simply gets no frames.
bool SimCaptureSession::addVideoOutput(const QString &uniqueId, const CaptureOutputSettings &settings,
                                       CaptureDelegate *delegate)
{
    m_log << QStringLiteral("addVideoOutput %1 %2x%3 %4")
                 .arg(uniqueId)
                 .arg(settings.width)
                 .arg(settings.height)
                 .arg(PixelFormat::name(settings.pixelFormat));
    if (!m_inputs.contains(uniqueId) || m_outputs.contains(uniqueId))
        return false;
    m_outputs.insert(uniqueId, Output{settings, delegate});
    return true;
}

void SimCaptureSession::removeAllOutputs()
{
    m_log << QStringLiteral("removeAllOutputs");
    m_outputs.clear();
}

// Only the inputs present now are started; one added while running is not marked as streaming
// until the next start.
void SimCaptureSession::startRunning()
{
    m_log << QStringLiteral("startRunning");
    if (m_running)
        return;
    m_running = true;
    for (const QString &id : qAsConst(m_inputs)) {
        if (DalPlugIns::instance()->hasDevice(id)) {
            startPlugInStream(id);
            continue;
        }
        if (SimVideoFacet *source = m_provider->frameSourceFor(id)) {
            source->setStreaming(true);
            m_streaming.append(id);
        }
    }
    if (m_automatic)
        m_timer.start();
    emit didStartRunning();
}

void SimCaptureSession::stopRunning()
{
    m_log << QStringLiteral("stopRunning");
    if (!m_running)
        return;
    // Cleared before the streams stop, so that plug-in frames still waiting in the event queue are
    // discarded by deliverPlugInFrame().
    m_running = false;
    m_timer.stop();
    // Walks m_streaming rather than m_inputs, which may have changed since the start. The source
    // is looked up again because its device may have been detached meanwhile.
    for (const QString &id : qAsConst(m_streaming)) {
        if (SimVideoFacet *source = m_provider->frameSourceFor(id))
            source->setStreaming(false);
    }
    m_streaming.clear();
    for (const QString &id : qAsConst(m_plugInStreams))
        DalPlugIns::instance()->stopStream(id);
    m_plugInStreams.clear();
    emit didStopRunning();
}

void SimCaptureSession::setAutomaticFrames(bool on)
{
    m_automatic = on;
    if (!on)
        m_timer.stop();
    else if (m_running)
        m_timer.start();
}

// Does not look at m_running, so a test can push frames through a stopped session. All outputs of
// one call share an index: the first call sends 0 and leaves framesDelivered() at 1, even if no
// output took the frame.
void SimCaptureSession::deliverFrames()
{
    const quint64 index = m_sequence++;
    // Copy first: a delegate may change the session while it is called.
    const QMap<QString, Output> outputs = m_outputs;
    for (auto it = outputs.cbegin(); it != outputs.cend(); ++it) {
        if (!it->delegate || !m_provider->isAttached(it.key()) || m_plugInStreams.contains(it.key()))
            continue;
        const SimVideoFacet *source = m_provider->frameSourceFor(it.key());
        if (source && source->isStalled())
            continue;
        const TestPattern::Image img =
            source ? source->renderFrame(index, it->settings.width, it->settings.height, it->settings.pixelFormat, m_rowPadding)
                   : TestPattern::render(index, it->settings.width, it->settings.height, it->settings.pixelFormat,
                                         m_rowPadding);
        it->delegate->captureOutputDidOutputSampleBuffer(TestPattern::frameOf(img, index));
    }
}

// Leaves m_sequence alone, so the next delivered frame has no gap in its index.
void SimCaptureSession::dropFrames()
{
    const QMap<QString, Output> outputs = m_outputs;
    for (const Output &o : outputs) {
        if (o.delegate)
            o.delegate->captureOutputDidDropSampleBuffer();
    }
}

// A plug-in's frames come on its host's thread: each goes to the output's
// delegate on this session's thread, as the simulated ones do.
void SimCaptureSession::startPlugInStream(const QString &uniqueId)
{
    QPointer<SimCaptureSession> self(this);
    const bool ok = DalPlugIns::instance()->startStream(uniqueId, [self, uniqueId](const DalPlugIns::Frame &frame) {
        QMetaObject::invokeMethod(
            self.data(), [self, uniqueId, frame] {
                if (self)
                    self->deliverPlugInFrame(uniqueId, frame);
            },
            Qt::QueuedConnection);
    });
    // After a failed start the id stays out of m_plugInStreams, so deliverFrames() serves that
    // input the test picture if it is attached, and stopRunning() has no stream to stop.
    m_log << QStringLiteral("startPlugInStream %1 %2").arg(uniqueId).arg(ok ? 1 : 0);
    if (ok)
        m_plugInStreams.append(uniqueId);
}

// The output gets the frame in the pixel format it asked for, as a data
// output of the capture framework converts a device's buffers; a frame whose
// bytes do not hold what its format and size say is dropped.
void SimCaptureSession::deliverPlugInFrame(const QString &uniqueId, const DalPlugIns::Frame &frame)
{
    // Looked up on arrival, since the output may have been removed or the session stopped after
    // the frame was queued.
    const auto it = m_outputs.constFind(uniqueId);
    if (!m_running || it == m_outputs.constEnd() || !it->delegate)
        return;
    TestPattern::Image img;
    QString why;
    if (!PixelTransfer::convert(frame, it->settings.pixelFormat, &img, &why)) {
        // Once: a plug-in that sends such frames sends them 30 times a second.
        if (m_plugInFramesRefused++ == 0) {
            qCWarning(lcSimCapture).noquote() << "plug-in frame of" << uniqueId << "dropped:" << why;
            m_log << QStringLiteral("dropPlugInFrame %1 %2").arg(uniqueId, why);
        }
        return;
    }
    // Keeps the plug-in's own sequence number; these frames do not count in framesDelivered().
    CaptureFrame f = TestPattern::frameOf(img, frame.sequence);
    f.format.minFrameRate = f.format.maxFrameRate = 30;
    it->delegate->captureOutputDidOutputSampleBuffer(f);
}
