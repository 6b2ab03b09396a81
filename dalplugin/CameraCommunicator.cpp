/*
 * Captures one chosen camera and passes copies of its frames to a handler on a separate thread.
 * startSession() moves to the application's thread, sets up the session and starts the buffer
 * thread; each frame is then copied in captureOutputDidOutputSampleBuffer(), queued in m_pending
 * and handed over by bufferLoop(). m_mutex guards the settings, handlers and queue, and helpers
 * such as fetchDevices() take it themselves, so they must be called without it. Choose the camera
 * and the multi-stream mode before starting.
 */
#include "CameraCommunicator.h"

#include "PlugInLog.h"
#include "StreamRelay.h"

#include "capture/CaptureDeviceProvider.h"
#include "capture/CaptureSession.h"
#include "graphics/GraphicsTypes.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <cstring>

#include <execinfo.h>

CameraCommunicator *CameraCommunicator::sharedInstance()
{
    // Never deleted, so callbacks that captured `this` stay valid and the joinable buffer thread
    // is never destroyed.
    static CameraCommunicator *instance = new CameraCommunicator; // lives for the host process
    return instance;
}

void CameraCommunicator::setRelay(std::shared_ptr<StreamRelay> relay)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_relay = std::move(relay);
}

void CameraCommunicator::setCurrentDeviceUniqueID(const QString &uniqueId)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_currentDeviceUniqueId = uniqueId;
}

QString CameraCommunicator::currentDeviceUniqueId() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_currentDeviceUniqueId;
}

void CameraCommunicator::setupSampleBufferHandler(Handler handler)
{
    // An empty handler is ignored and the old one stays, unlike in setY420vSampleBufferHandler(),
    // where an empty one turns delivery off.
    if (!handler)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_onSampleBufferReceive = std::move(handler);
}

void CameraCommunicator::setY420vSampleBufferHandler(Handler handler)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_onY420vSampleBufferReceive = std::move(handler);
}

void CameraCommunicator::setOpenUVCForMultiStream(bool on)
{
    // Read both when the session's format is chosen and for each frame. Switched while running, it
    // makes frames of the old format match neither branch in the callback, and they are dropped
    // until startSession() asks for the new one.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_isOpenForMultiStream = on;
}

void CameraCommunicator::setCurrentOpeningCameraIdentifier(const QString &identifier)
{
    if (identifier.isEmpty())
        stopSession();
}

bool CameraCommunicator::isRunning() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_running;
}

quint64 CameraCommunicator::framesDelivered() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_delivered;
}

void CameraCommunicator::onCaptureThread(std::function<void()> f)
{
    QCoreApplication *app = QCoreApplication::instance();
    // From another thread the call is queued and returns before f has run, so the caller cannot
    // count on its effect yet.
    if (!app || QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

CaptureDeviceInfo CameraCommunicator::fetchDevices()
{
    CaptureDeviceProvider *provider = CaptureDeviceProvider::instance();
    const QList<CaptureDeviceInfo> devices = provider ? provider->devicesWithMediaType(true) : QList<CaptureDeviceInfo>();
    QStringList names;
    for (const CaptureDeviceInfo &d : devices)
        names << d.localizedName;
    ZVZ_LOG("ZoltVirtualZir: %s Found devices: (%s)", "fetchDevices", qPrintable(names.join(QStringLiteral(", "))));
    const QString want = currentDeviceUniqueId();
    for (const CaptureDeviceInfo &d : devices)
        if (d.uniqueId == want)
            return d;
    return {};
}

void CameraCommunicator::startSession()
{
    onCaptureThread([this] { startSessionHere(); });
}

void CameraCommunicator::startSessionHere()
{
    CaptureDeviceProvider *provider = CaptureDeviceProvider::instance();
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // An existing session is reused, so its old camera and output are taken off before new
        // ones are added.
        if (m_session) {
            m_session->removeAllInputs();
            m_session->removeAllOutputs();
            m_hasOutput = false;
        } else if (provider) {
            m_session.reset(provider->createSession(QString()));
        }
    }
    const CaptureDeviceInfo camera = fetchDevices();
    if (!camera.isValid() || !m_session) {
        ZVZ_LOG("ZoltVirtualZir: %s The camera already open by other plug-in", "startSession");
        return;
    }
    ZVZ_LOG("ZoltVirtualZir: %s On input setup with device: %s", "startSession", qPrintable(camera.localizedName));
    QString error;
    if (!m_session->addInput(camera.uniqueId, &error)) {
        ZVZ_LOG("ZoltVirtualZir: %s CameraCommunicator create input failed: %s", "startSession", qPrintable(error));
        return;
    }
    CaptureOutputSettings settings;
    settings.width = 1920;
    settings.height = 1080;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        settings.pixelFormat = m_isOpenForMultiStream ? PixelFormat::I420 : PixelFormat::ARGB32;
        // Started once and kept for later sessions; a stop leaves it waiting.
        if (!m_bufferQueue.joinable())
            m_bufferQueue = std::thread([this] { bufferLoop(); });
    }
    m_hasOutput = m_session->addVideoOutput(camera.uniqueId, settings, this);
    if (!m_session->isRunning()) {
        std::shared_ptr<StreamRelay> relay;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // The copied shared_ptr keeps the relay alive after the lock is gone, even if
            // setRelay() replaces it.
            relay = m_relay ? m_relay : XpcStreamRelay::shared();
        }
        relay->notifyServerCameraOpen();
        m_session->startRunning();
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_running = true;
        }
        ZVZ_LOG("ZoltVirtualZir: %s Start AVCaptureSession.", "startSession");
    }
}

void CameraCommunicator::stopSession()
{
    if (!isRunning())
        return;
    ZVZ_LOG("ZoltVirtualZir: %s ", "stopSession");
    void *frames[4];
    const int n = ::backtrace(frames, 4);
    QStringList stack;
    if (char **symbols = ::backtrace_symbols(frames, n)) {
        // Frame 0 is this function, so at most three callers are logged. The strings share one
        // block with the array, so the single free below releases them too.
        for (int i = 1; i < n; ++i)
            stack << QString::fromLocal8Bit(symbols[i]);
        std::free(symbols);
    }
    ZVZ_LOG("CameraCommunicator stopSession: (%s)", qPrintable(stack.join(QStringLiteral(", "))));
    onCaptureThread([this] { stopSessionHere(); });
}

void CameraCommunicator::stopSessionHere()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_session && m_session->isRunning())
        m_session->stopRunning();
    m_running = false;
}

void CameraCommunicator::setSpecifyVideoFormatWithWidth(int width, int height)
{
    const CaptureDeviceInfo camera = fetchDevices();
    CaptureDeviceProvider *provider = CaptureDeviceProvider::instance();
    if (!camera.isValid() || !provider)
        return;
    bool lastLockFailed = false;
    QString lastError;
    // Takes the first format with the exact size, MJPEG or NV12, whose lock succeeds. For 1280x720
    // among 1920x1080 NV12, 1280x720 ARGB32 and 1280x720 MJPEG, that is the third. A failed lock
    // moves on to the next match, and only the last error is kept.
    for (const CaptureFormat &f : camera.formats) {
        if (f.width != width || f.height != height)
            continue;
        if (f.subtype != PixelFormat::MJPEG && f.subtype != PixelFormat::NV12)
            continue;
        QString error;
        if (provider->lockForConfiguration(camera.uniqueId, &error)) {
            ZVZ_LOG("ZoltVirtualZir: %s Set format to plugin's camera: %s", "setSpecifyVideoFormatWithWidth:andHeight:",
                    qPrintable(f.description()));
            provider->setActiveFormat(camera.uniqueId, f);
            provider->unlockForConfiguration(camera.uniqueId);
            return;
        }
        lastLockFailed = true;
        lastError = error;
    }
    if (lastLockFailed)
        ZVZ_LOG("ZoltVirtualZir: %s Lock device error: %s", "setSpecifyVideoFormatWithWidth:andHeight:",
                qPrintable(lastError));
}

void CameraCommunicator::captureOutputDidOutputSampleBuffer(const CaptureFrame &frame)
{
    bool multi;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Read once and queued with the sample, so bufferLoop() picks the handler that fits the
        // copied layout even if the mode changes meanwhile.
        multi = m_isOpenForMultiStream;
    }
    // The frame's bytes last only for this call: copied here.
    PixelBufferRef image;
    if (multi && frame.subtype == PixelFormat::I420) {
        // The three planes back to back, carried in a bi-planar buffer of the
        // same byte count; the handler reads them as one block.
        image = PixelBuffer::create(frame.width, frame.height, Graphics::kPixelFormat420v);
        // One full plane and two quarter planes: 1920x1080 needs 3110400 bytes. A shorter frame is
        // dropped, not read past its end.
        const size_t n = size_t(frame.width) * size_t(frame.height) * 3 / 2;
        if (image && frame.baseAddress && frame.dataSize >= n)
            std::memcpy(image->baseAddress(0), frame.baseAddress, n);
        else
            image.reset();
    } else if (!multi && frame.subtype == PixelFormat::ARGB32 && !frame.planes.isEmpty()) {
        image = PixelBuffer::create(frame.width, frame.height, Graphics::kPixelFormatARGB);
        const CapturePlane &p = frame.planes.first();
        if (image && p.base) {
            // Copied row by row because the two buffers may pad their rows differently; 1920
            // pixels take 7680 bytes of each.
            for (int r = 0; r < frame.height && r < p.height; ++r)
                std::memcpy(image->baseAddress(0) + size_t(r) * size_t(image->bytesPerRow(0)),
                            p.base + size_t(r) * size_t(p.bytesPerRow), size_t(frame.width) * 4);
        } else {
            image.reset();
        }
    }
    if (!image)
        return;
    SampleBufferRef sample = SampleBuffer::create(image, {});
    std::lock_guard<std::mutex> guard(m_mutex);
    // With A and B waiting, C pushes out A, so a slow handler sees recent frames and memory stays
    // bounded.
    if (m_pending.size() >= 2)
        m_pending.pop_front(); // a late frame gives way
    m_pending.emplace_back(sample, multi);
    m_cv.notify_all();
}

void CameraCommunicator::bufferLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return !m_pending.empty(); });
        auto item = std::move(m_pending.front());
        m_pending.pop_front();
        // Copied under the lock, so a setter may replace the handler while this copy still runs.
        const Handler handler = item.second ? m_onY420vSampleBufferReceive : m_onSampleBufferReceive;
        if (handler)
            ++m_delivered;
        // Unlocked during the call, so new frames can queue and the handler may call this object's
        // methods.
        lock.unlock();
        if (handler)
            handler(item.first);
        lock.lock();
    }
}
