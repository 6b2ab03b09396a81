/*
 * Turns the settings file into running streams and relayed pictures. A slow tick opens, reopens or
 * closes streams, the read loops store each new picture, and a fast tick sends whatever is stored,
 * so decoding speed and sending speed are independent. Both ticks get their mode from
 * stateCheckFor, which reads the file anew, so a changed setting needs no notification. Where the
 * mode lock and the state lock are both needed, the mode lock is taken first.
 */
#include "Assistant.h"

#include "AssistantLog.h"
#include "PlistFile.h"
#include "RtspStream.h"
#include "SecretMask.h"
#include "SharedLog.h"
#include "StringCipher.h"
#include "XPCClientManager.h"
#include "system/Paths.h"

#include <QFileInfo>

#include <chrono>

namespace {
// In nanoseconds: 16666667 is a sixtieth of a second, and the settings interval below is one
// second.
constexpr std::chrono::nanoseconds kFrameInterval(16666667);
constexpr std::chrono::nanoseconds kSettingsInterval(1000000000);

const QString kRtspEnable = QStringLiteral("rtsp_enable");
const QString kRtspUrl = QStringLiteral("rtsp_url");
const QString kSmartDirectorSetting = QStringLiteral("smart_director_setting");
const QString kSmartDirectorEnable = QStringLiteral("smart_director_enable");
const QString kSequence = QStringLiteral("smart_director_type_sequence");
// Sequence entry for which no disconnect message is sent.
const QString kNone = QStringLiteral("NONE");

// A missing setting or a missing switch inside it reads as off, because an invalid QVariant
// converts to an empty map and to false.
bool smartDirectorOn(const QVariantMap &settings)
{
    return settings.value(kSmartDirectorSetting).toMap().value(kSmartDirectorEnable).toBool();
}
} // namespace

QString Assistant::clientName() { return QStringLiteral("ZoltRTSPAssistant"); }

QString Assistant::settingsPath() { return Paths::sharedPreferencesDir() + QStringLiteral("/VirtualZirSettings.plist"); }

Assistant::Assistant(RtspStream *stream, XPCClientManager *relay, const QString &settingsPath)
    : m_stream(stream), m_relay(relay), m_settingsPath(settingsPath)
{
    // The one byte is no picture: bufferSize stays 0, and handleRTSPStream goes by the size.
    m_curBuf.data = QByteArray(1, '\0');
    // The sink captures this and runs on a read loop's thread, so it must not be called once the
    // object is gone; the destructor sees to that.
    m_stream->setSingleSink([this](const unsigned char *data, int w, int h, int ly, int luv, int size) {
        setCurRtspBuffer(data, w, h, ly, luv, size);
    });
}

Assistant::~Assistant()
{
    // The timers go first, as a tick could otherwise still ask for a stream while the loops are
    // being shut down.
    stopTimers();
    // The read loops call into this object: they end before it does.
    m_stream->shutdown();
    // The stream is not owned and may outlive this object, so it must not keep a sink that points
    // here.
    m_stream->setSingleSink(nullptr);
    qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s Rtsp assistant free", "dealloc");
    m_relay->broadcastClientWillDisconnect();
}

void Assistant::initAssistant()
{
    // The name is set before registering, and the ticks that send through the relay start last.
    m_relay->setBundleName(clientName());
    m_relay->registerClient();
    m_timerDispatchSource.start(kFrameInterval, [this] { frameTick(); });
    m_updateFromOrbiconTimer.start(kSettingsInterval, [this] { settingsTick(); });
}

void Assistant::stopTimers()
{
    m_timerDispatchSource.stop();
    m_updateFromOrbiconTimer.stop();
}

bool Assistant::enableRTSP() const
{
    std::lock_guard<std::mutex> g(m_stateMutex);
    return m_enableRTSP;
}

// Opening happens on this tick alone, so an address that is slow to answer delays the next
// settings check and not the sending of pictures already stored.
void Assistant::settingsTick()
{
    QVariantMap settings;
    bool enable = false;
    switch (stateCheckFor(&settings, &enable)) {
    case ModeSingle:
        openOneRtspStreamWithSettings(settings, enable);
        break;
    case ModeSmartDirector:
        openSmartDirectStreamsWithSettings(settings, enable);
        break;
    case ModeNone:
        break;
    }
}

// Only the mode matters here; the settings map and the switch are filled because stateCheckFor
// needs somewhere to write them.
void Assistant::frameTick()
{
    QVariantMap settings;
    bool enable = false;
    switch (stateCheckFor(&settings, &enable)) {
    case ModeSingle:
        handleRTSPStream();
        break;
    case ModeSmartDirector:
        handleSmartDirectorStreams();
        break;
    case ModeNone:
        break;
    }
}

// Writes settings and enable only when it returns a mode other than ModeNone. Smart director gets
// its nested map, single mode the root: with both switches on, settings is the
// smart_director_setting map and the result is ModeSmartDirector.
Assistant::Mode Assistant::stateCheckFor(QVariantMap *settings, bool *enable)
{
    if (!QFileInfo::exists(m_settingsPath)) {
        // Decided and acted on under the mode lock: the settings tick cannot
        // write back a decision it took before this one.
        std::lock_guard<std::mutex> mode(m_modeMutex);
        bool wasOn = false;
        {
            std::lock_guard<std::mutex> g(m_stateMutex);
            wasOn = m_enableRTSP;
            m_enableRTSP = false;
        }
        // Only the tick that finds the state on closes the stream; the following ticks find it
        // already off and have nothing to do.
        if (wasOn)
            m_stream->closeRtspStream();
        return ModeNone;
    }
    const QVariantMap root = PlistFile::read(m_settingsPath);
    const bool single = root.value(kRtspEnable).toBool();
    const bool smart = smartDirectorOn(root);
    if (!single && !smart)
        return ModeNone;
    *enable = true;
    *settings = smart ? root.value(kSmartDirectorSetting).toMap() : root;
    return smart ? ModeSmartDirector : ModeSingle;
}

// Moves single mode one step per tick. If the address changes from A to B while on, the first tick
// closes A, stores B and reports RTSP_OFF; the next one finds the state off, opens B and reports
// RTSP_ON. An address that became empty is closed the same way and stays off.
void Assistant::openOneRtspStreamWithSettings(const QVariantMap &settings, bool enable)
{
    Q_UNUSED(enable);
    // A missing or undecipherable address reads as empty.
    const QString address = StringCipher::decryptStringWithAES(settings.value(kRtspUrl).toString(),
                                                               StringCipher::storedAddressPassPhrase());
    // One step from reading the state to writing it: the frame tick's
    // decisions wait for this one.
    std::unique_lock<std::mutex> mode(m_modeMutex);
    bool wasOn = false;
    QString previous;
    {
        std::lock_guard<std::mutex> g(m_stateMutex);
        wasOn = m_enableRTSP;
        previous = m_rtspUrl;
    }
    bool on = wasOn;
    if (!wasOn) {
        // Without an address single mode stays off rather than flipping
        // every second.
        if (!address.isEmpty()) {
            // Cleared before the open, since afterwards the new loop may already have stored its
            // first picture.
            clearCurRtspBuffer();
            // The result is not needed: a failed open does not raise the streaming flag, so the
            // next tick comes to the reopening branch below and tries again.
            m_stream->openRtspStream(address);
            on = true;
        }
    } else if (!address.isEmpty() && address == previous) {
        // An ended stream (its end, or no picture for the stall limit) is
        // opened again; its last picture is not sent meanwhile.
        if (!m_stream->getStartStreaming()) {
            clearCurRtspBuffer();
            m_stream->openRtspStream(address);
        }
    } else {
        m_stream->closeRtspStream();
        on = false;
    }
    {
        std::lock_guard<std::mutex> g(m_stateMutex);
        m_enableRTSP = on;
        m_rtspUrl = address.isNull() ? QStringLiteral("") : address;
    }
    // Released before the broadcast, so a slow relay cannot hold up the other tick's decision.
    mode.unlock();
    m_relay->broadcastMessage(on ? QStringLiteral("RTSP_ON") : QStringLiteral("RTSP_OFF"));
}

// A default buffer has size 0, which makes handleRTSPStream send nothing until the next picture
// arrives.
void Assistant::clearCurRtspBuffer()
{
    std::lock_guard<std::mutex> g(m_frameMutex);
    m_curBuf = RtspBuffer();
}

// Sends the latest picture on every frame tick, so a camera slower than the tick has the same
// picture sent more than once.
void Assistant::handleRTSPStream()
{
    // Only pictures of a stream that runs: an ended one's last picture is no
    // live picture.
    if (!enableRTSP() || !m_stream->getStartStreaming())
        return;
    // Copied under the lock and sent after it, so the read loop can store its next picture while
    // the relay works.
    RtspBuffer frame;
    {
        std::lock_guard<std::mutex> g(m_frameMutex);
        if (m_curBuf.bufferSize <= 0)
            return;
        frame = m_curBuf;
        frame.data = QByteArray(m_curBuf.data.constData(), m_curBuf.bufferSize);
    }
    m_relay->broadcastRtspFrameData(frame.data, frame.width, frame.height, frame.lineSizeY, frame.lineSizeUV);
}

void Assistant::openSmartDirectStreamsWithSettings(const QVariantMap &settings, bool enable)
{
    Q_UNUSED(enable);
    const QStringList sequence = settings.value(kSequence).toStringList();
    {
        // The list is replaced before the opens, which can block, so the frame tick already works
        // with the new sequence.
        std::lock_guard<std::mutex> g(m_stateMutex);
        m_rtspURLs = sequence;
    }
    QStringList opened;
    for (const QString &entry : sequence) {
        // Addresses that are already open are left alone, so a repeated entry is opened once. One
        // that failed or ended is no longer open and is tried again on the next tick.
        if (entry.isEmpty() || !entry.contains(QLatin1String("rtsp://")) || m_stream->checkRTSPIsOpening(entry))
            continue;
        qCDebug(lcAssistant, "Current will sent url: %s. already connecting urls: %s",
                qPrintable(SecretMask::maskAddressCredentials(entry)),
                qPrintable(SecretMask::maskAddressCredentials(opened.join(QLatin1String(", ")))));
        onRTSPOpenSuccessForURL(entry);
        opened << entry;
    }
    {
        std::lock_guard<std::mutex> mode(m_modeMutex);
        std::lock_guard<std::mutex> g(m_stateMutex);
        m_enableRTSP = true;
    }
    m_relay->broadcastMessage(QStringLiteral("RTSP_ON"));
}

// Starts the opening itself, despite its name, and returns whether it succeeded. The completion
// runs on the address's read loop and replaces the stored picture, so only the latest one per
// address is kept.
bool Assistant::onRTSPOpenSuccessForURL(const QString &url)
{
    return m_stream->openRtspStreamMulti(url, [this, url](const QByteArray &data, int w, int h, int ly, int luv,
                                                          int size) {
        RtspBufferStore record;
        record.setBufferData(data);
        record.setWidth(w);
        record.setHeight(h);
        record.setLinesizeY(ly);
        record.setLinesizeUV(luv);
        record.setBufferSize(size);
        std::lock_guard<std::mutex> g(m_buffersMutex);
        m_rtspBuffers.insert(url, record);
    });
}

void Assistant::handleSmartDirectorStreams()
{
    // Read again because the switch may have gone off since stateCheckFor read the file.
    if (!smartDirectorOn(PlistFile::read(m_settingsPath)))
        return;
    QStringList entries;
    {
        std::lock_guard<std::mutex> g(m_stateMutex);
        entries = m_rtspURLs;
    }
    for (const QString &entry : entries) {
        // These entries get neither a picture nor a disconnect message.
        if (entry.contains(QLatin1String("uvc")))
            continue;
        const bool open = m_stream->checkRTSPIsOpening(entry);
        bool stored = false;
        RtspBufferStore record;
        {
            std::lock_guard<std::mutex> g(m_buffersMutex);
            auto it = m_rtspBuffers.find(entry);
            stored = it != m_rtspBuffers.end();
            if (stored && !open) {
                // Dropped once the stream has ended, so that a reopened address does not start
                // with its old picture.
                m_rtspBuffers.erase(it);
            } else if (stored) {
                record = it.value();
            }
        }
        // Sent after the lock: a relay that is slow to take frames holds
        // no decoder back.
        if (open && stored)
            m_relay->broadcastMultiRtspFrameData(record.bufferData(), record.width(), record.height(),
                                                 record.linesizeY(), record.linesizeUV(), entry);
        else if (entry != kNone)
            m_relay->broadcastMessage(QStringLiteral("DISCONNECT_STREAM=") + entry);
    }
}

void Assistant::setCurRtspBuffer(const unsigned char *data, int width, int height, int lineSizeY, int lineSizeUV,
                                 int size)
{
    // Data, size and line sizes change under one lock, so a reader never pairs one picture's bytes
    // with another's dimensions.
    std::lock_guard<std::mutex> g(m_frameMutex);
    // A deep copy, because the read loop reuses its output buffer for the next picture.
    m_curBuf.data = QByteArray(reinterpret_cast<const char *>(data), size);
    m_curBuf.width = width;
    m_curBuf.height = height;
    m_curBuf.lineSizeY = lineSizeY;
    m_curBuf.lineSizeUV = lineSizeUV;
    m_curBuf.bufferSize = size;
}

// The leading colons pick the global function; without them the method would call itself.
void Assistant::redirectLogToDocuments() { ::redirectLogToDocuments(); }
