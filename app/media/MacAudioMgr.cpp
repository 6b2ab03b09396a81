/*
 * Records a microphone test through a capture session of the back end and plays it back.
 * startRecording builds the session and the level timer, but the file is opened only when the
 * session signals that it runs. stopRecording takes both down again. The chosen device is kept
 * from one recording to the next, while the file name is cleared at each start and made by the
 * first outputURL() call, so that recording and playback use the same file.
 */
#include "MacAudioMgr.h"
#include "LogCategories.h"

#include "ModelTraits.h"
#include "system/Paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

#include <cmath>

namespace {
// GUI thread only.
QPointer<MacAudioMgr> g_sharedManager;
} // namespace

MacAudioMgr *MacAudioMgr::sharedInstance()
{
    // The guarded pointer becomes null when the manager is deleted elsewhere, so a dead one is
    // replaced here.
    if (!g_sharedManager)
        g_sharedManager = new MacAudioMgr(AudioCaptureBackend::shared());
    return g_sharedManager;
}

MacAudioMgr *MacAudioMgr::existingSharedInstance() { return g_sharedManager; }

void MacAudioMgr::releaseSharedInstance()
{
    // Its timers and queued playback die with it; whoever still holds the
    // pointer compares it with the shared one first.
    if (MacAudioMgr *manager = g_sharedManager.data()) {
        // Cleared before the deferred deletion, so that a sharedInstance() call in between makes a
        // new manager and does not return the dying one.
        g_sharedManager.clear();
        manager->deleteLater();
    }
}

MacAudioMgr::MacAudioMgr(AudioCaptureBackend *backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
    refreshDeviceList();
}

MacAudioMgr::~MacAudioMgr()
{
    if (m_captureSession)
        stopRecording();
}

void MacAudioMgr::refreshDeviceList() { m_macAudioList = m_backend->audioCaptureDevices(); }

// A serial that is not null decides alone; the unique id is looked at only when the serial is
// null. The first matching device in list order wins.
void MacAudioMgr::setAudioDeviceByUniqueId(const QString &uniqueId, const QString &serialNo)
{
    qCDebug(lcMedia, "%s uid: %s, snNo: %s", Q_FUNC_INFO, qPrintable(uniqueId), qPrintable(serialNo));
    refreshDeviceList();
    AudioCaptureDeviceInfo chosen;
    if (!serialNo.isNull()) {
        qCDebug(lcMedia, "sNum = %s", qPrintable(serialNo));
        for (const AudioCaptureDeviceInfo &d : qAsConst(m_macAudioList)) {
            // When the serial contains the speakerphone line's name, a device whose id holds the
            // speakerphone audio name matches too, even if that id lacks the serial.
            const bool speakerphone = serialNo.contains(ModelTraits::speakerphoneLineName()) && ModelTraits::holdsSpeakerphoneAudioName(d.uniqueId);
            if (speakerphone || d.uniqueId.contains(serialNo)) {
                chosen = d;
                break;
            }
        }
    } else if (uniqueId.size() >= 9) {
        // A shorter id has no seven characters after its "0x": it matches nothing.
        const QString devUid = uniqueId.mid(2, 7);
        qCDebug(lcMedia, "devUid = %s", qPrintable(devUid));
        // For example, "0x14200000" is searched for as "1420000": the first two characters and all
        // after the ninth are dropped.
        for (const AudioCaptureDeviceInfo &d : qAsConst(m_macAudioList)) {
            if (d.uniqueId.contains(devUid)) {
                chosen = d;
                break;
            }
        }
    }
    // Without a match the earlier choice stays in force.
    if (chosen.isValid())
        m_audioCaptureDevice = chosen;
    qCDebug(lcMedia, "audioCaptureDevice uid = %s", qPrintable(m_audioCaptureDevice.uniqueId));
}

void MacAudioMgr::startRecording()
{
    if (m_captureSession)
        stopRecording(); // one recording at a time
    // Makes the name null, which is what tells outputURL() to form a new one for this recording.
    m_recordFileName.clear();
    m_captureSession = m_backend->createSession(this);
    m_startedObserver = connect(m_captureSession.data(), &AudioRecordingSession::didStartRunning, this,
                                &MacAudioMgr::captureSessionStartedNotification);

    // Works on a copy, so falling back to the default device does not become the stored choice,
    // and the next recording asks for the default again.
    AudioCaptureDeviceInfo device = m_audioCaptureDevice;
    if (!device.isValid()) {
        qCDebug(lcMedia, "%s set audioCaptureDevice to default.", Q_FUNC_INFO);
        device = m_backend->defaultAudioCaptureDevice();
    }
    QString error;
    // The output is tried only after the input was accepted, so m_hasOutput implies m_hasInput at
    // this point.
    m_hasInput = device.isValid() && m_captureSession->addInput(device.uniqueId, &error);
    m_hasOutput = m_hasInput && m_captureSession->addFileOutput();
    if (m_hasInput && m_hasOutput) {
        qCDebug(lcMedia, "Can add the inputs and outputs");
        m_audioLevelTimer = new QTimer(this);
        m_audioLevelTimer->setInterval(100);
        connect(m_audioLevelTimer.data(), &QTimer::timeout, this, &MacAudioMgr::updateAudioLevels);
        m_audioLevelTimer->start();
        m_captureSession->startRunning();
    } else {
        qCDebug(lcMedia, "Error was = %s", qPrintable(error.isEmpty() ? QStringLiteral("(null)") : error));
    }
}

void MacAudioMgr::captureSessionStartedNotification()
{
    qCDebug(lcMedia, "Capture session started; notification = %s", "AVCaptureSessionDidStartRunningNotification");
    qCDebug(lcMedia, "Notification audio output = %s", m_hasOutput ? "file output" : "(null)");
    // A start signal may find the session gone or its output refused; then no file is begun.
    if (!m_captureSession || !m_hasOutput)
        return;
    m_captureSession->startRecordingToFile(outputURL(), QStringLiteral("m4a"),
                                           [this](const QString &path, const QString &error) {
                                               captureOutputDidFinishRecording(path, error);
                                           });
}

QString MacAudioMgr::recordingsDir()
{
    // A private folder: the shared temporary folder would let other users
    // guess the time-stamped names.
    const QString dir = Paths::runtimeDir() + QStringLiteral("/recordings");
    Paths::ensurePrivateDir(dir);
    return dir;
}

QString MacAudioMgr::outputURL()
{
    // Made once and then kept: a recording begun on 5 March 2024 at 14:07:09 is named
    // 20240305140709.m4a, and later calls return the same path.
    if (m_recordFileName.isNull()) {
        const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
        m_recordFileName = now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".m4a");
    }
    return recordingsDir() + QLatin1Char('/') + m_recordFileName;
}

void MacAudioMgr::updateAudioLevels()
{
    if (!m_captureSession)
        return;
    const QList<float> levels = m_captureSession->averagePowerLevels();
    double sum = 0;
    for (float db : levels)
        sum += double(db);
    // The mean is taken over the channels' decibel values. With no channels it is NaN, and so is
    // the level passed to the callback.
    const double average = levels.isEmpty() ? std::nan("") : sum / levels.size();
    // Turns decibels into an amplitude ratio scaled to 5: 0 dB gives 5, -20 dB gives 0.5 and -40
    // dB gives 0.05.
    const float level = float(std::pow(10.0, average * 0.05) * 5.0);
    qCDebug(lcMedia, "decibels = %f, level = %f", average, double(level));
    if (m_audioCallback)
        m_audioCallback(level);
}

void MacAudioMgr::stopRecording()
{
    // The order matters: the file recording is ended while the session still runs, then the
    // session is stopped, and only then are its inputs and outputs removed.
    if (m_captureSession) {
        m_hasInput = false;
        m_captureSession->stopRecording();
        m_hasOutput = false;
        m_captureSession->stopRunning();
        if (m_captureSession->hasInputs())
            m_captureSession->removeInputs();
        if (m_captureSession->hasOutputs())
            m_captureSession->removeOutputs();
        disconnect(m_startedObserver);
        m_captureSession->deleteLater();
        // deleteLater() leaves the object alive until the event loop runs, so the pointer is
        // cleared by hand; otherwise isRecording() and the next start would still see the old
        // session.
        m_captureSession = nullptr;
    }
    // Kept outside the session's block, so the timer is removed even if the session object has
    // already gone.
    if (m_audioLevelTimer) {
        m_audioLevelTimer->stop();
        m_audioLevelTimer->deleteLater();
        m_audioLevelTimer = nullptr;
    }
}

void MacAudioMgr::captureOutputDidFinishRecording(const QString &outputFile, const QString &error)
{
    qCDebug(lcMedia, "captureOutput.description = %s", "file output");
    qCDebug(lcMedia, "outputFileURL = %s", qPrintable(outputFile));
    qCDebug(lcMedia, "connections = %s", "(audio)");
    qCDebug(lcMedia, "error = %s", qPrintable(error.isEmpty() ? QStringLiteral("(null)") : error));
    // Stops the level reports when the file is finished, even if stopRecording() was not called.
    // The timer object itself stays until stopRecording().
    if (m_audioLevelTimer && m_audioLevelTimer->isActive())
        m_audioLevelTimer->stop();
}

bool MacAudioMgr::isRecording() const { return m_captureSession && m_captureSession->isRunning(); }

void MacAudioMgr::playAudio()
{
    // Queued, so the caller returns before playback begins. The path is worked out when the event
    // runs, and the event is dropped if the manager is deleted first.
    QMetaObject::invokeMethod(this, [this] {
        QString error;
        m_backend->playFile(outputURL(), 0, 1.0f, &error); // an error is ignored
    }, Qt::QueuedConnection);
}
