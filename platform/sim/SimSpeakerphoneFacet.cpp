/*
 * Answers a speakerphone's HID reports out of stored bytes, a simulated auto tune and a file
 * handed out in packets. answerHid sorts a report by its tag into audioClass or dump, which append
 * replies; returning true without a reply means the report was taken but met with silence. A tune
 * must be started before advanceTime moves it on, and a dump before readiness or packets are
 * answered with anything useful. All state sits behind m_lock, and change notices go out after it
 * is released.
 */
#include "SimSpeakerphoneFacet.h"

#include "SimDevice.h"
#include "SimWorld.h"

#include <QJsonArray>
#include <QtEndian>

const QString SimSpeakerphoneFacet::Key = QStringLiteral("speakerphone");

namespace {

constexpr int kVendorRequest = 8;
constexpr int kReply = 9;
constexpr int kAudioClassTag = 0x11;
constexpr int kDumpStart = 0x16;
constexpr int kDumpReady = 0x18;
constexpr int kDumpPacket = 0x19;
// Replies are padded with zeros to this size, except file packets, which are 512 bytes.
constexpr int kReplySize = 68;

enum Report {
    Status = 1,
    FactoryDefault = 10,
    AutoTune = 11,
    TuneProgress = 12,
    TuneResult = 13,
    CameraBinding = 34,
    IpAddress = 41,
    ResetPassword = 43,
    RemoteKey = 44,
    FactoryDefaultLater = 49,
};
constexpr int kIpLength = 32;
// The value a ResetPassword request must carry; that RemoteKey is also 44 has no bearing on it.
constexpr int kPasswordResetValue = 44;

// Cuts or pads to exactly size bytes, so a reply's length never depends on its content.
QByteArray fixed(const QByteArray &bytes, int size)
{
    QByteArray b = bytes.left(size);
    b.append(QByteArray(size - b.size(), '\0'));
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// Takes a JSON number, or a string in decimal or with a 0x prefix: "0x4003" gives 16387. Fractions
// are dropped. On failure *out keeps its old value.
bool readNumber(const QJsonValue &v, qint64 *out)
{
    if (v.isDouble()) {
        *out = qint64(v.toDouble());
        return true;
    }
    bool ok = false;
    const QString s = v.toString().trimmed();
    const qint64 n = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2).toLongLong(&ok, 16) : s.toLongLong(&ok);
    if (ok)
        *out = n;
    return ok;
}

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is
// 3328 + 1, which is 1 in the low byte. Misplaced or repeated packets therefore show up when the
// file is compared.
QByteArray patternFile(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + i / 251) & 0xFF);
    return b;
}

} // namespace

// The keys matter as much as the values: fromJson and set requests accept only reports that are
// present in the map.
QMap<int, int> SimSpeakerphoneFacet::defaultValues()
{
    // Gain and echo cancellation on, noise suppression at 30, the rest 0.
    return {{2, 1}, {3, 1}, {4, 30}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0},
            {CameraBinding, 0}, {35, 0}, {36, 0}, {37, 0}, {45, 0}, {46, 0}};
}

std::unique_ptr<SimSpeakerphoneFacet> SimSpeakerphoneFacet::fromJson(const QJsonValue &config, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::unique_ptr<SimSpeakerphoneFacet>();
    };
    // A bare boolean is accepted too; toObject() then yields an empty object and every setting
    // takes its default.
    if (!config.isObject() && !config.isBool())
        return fail(QStringLiteral("not an object"));
    auto f = std::make_unique<SimSpeakerphoneFacet>();
    const QJsonObject o = config.toObject();
    const QJsonObject values = o.value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        bool ok = false;
        const int report = it.key().toInt(&ok);
        if (!ok || !f->m_values.contains(report))
            return fail(QStringLiteral("values: no stored report %1").arg(it.key()));
        f->m_values[report] = it.value().toInt() & 0xFF;
    }
    qint64 n = 0;
    if (o.contains(QStringLiteral("status"))) {
        if (!readNumber(o.value(QStringLiteral("status")), &n))
            return fail(QStringLiteral("bad status"));
        f->m_status = quint32(n);
    }
    f->m_ip = o.value(QStringLiteral("ip")).toString().toLatin1();
    // At least 1, because the progress is computed by dividing by it.
    f->m_tuneMs = qMax(1, o.value(QStringLiteral("tuneMs")).toInt(10000));
    f->m_tuneResult = o.value(QStringLiteral("tuneResult")).toInt(0);
    f->m_dumpReadyAfter = o.value(QStringLiteral("dumpReadyAfter")).toInt(0);
    f->m_dumpStatus = o.value(QStringLiteral("dumpStatus")).toInt(0);
    // The default of 3 * 508 + 100 = 1624 bytes makes three full packets and a last one of 100.
    f->m_dumpFile = patternFile(qMax(0, o.value(QStringLiteral("dumpSize")).toInt(3 * kPacketPayload + 100)));
    for (const QJsonValue &v : o.value(QStringLiteral("unanswered")).toArray())
        f->m_unanswered.insert(v.toInt());
    return f;
}

void SimSpeakerphoneFacet::registerWith(SimWorld *world)
{
    world->registerFacetType(Key, [](const QJsonValue &config, SimDevice &device) -> std::unique_ptr<SimFacet> {
        QString error;
        std::unique_ptr<SimSpeakerphoneFacet> f = fromJson(config, &error);
        if (!f)
            qWarning("[sim] device %s: speakerphone: %s", qPrintable(device.uniqueId()), qPrintable(error));
        return f;
    });
}

QJsonValue SimSpeakerphoneFacet::state() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QJsonObject values;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        values.insert(QString::number(it.key()), it.value());
    QJsonObject o{{QStringLiteral("values"), values},
                  {QStringLiteral("tuning"), m_tuning},
                  {QStringLiteral("passwordReset"), m_passwordReset}};
    if (m_remoteKey.key >= 0)
        o.insert(QStringLiteral("remoteKey"), QJsonObject{{QStringLiteral("longKey"), m_remoteKey.longKey},
                                                          {QStringLiteral("key"), m_remoteKey.key}});
    return o;
}

// Elapsed time stops at m_tuneMs, which holds the progress at 100. The tuning flag stays set at
// that point; an AutoTune request with value 0 is what clears it.
void SimSpeakerphoneFacet::advanceTime(int ms)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_tuning)
        m_tuneElapsed = qMin(m_tuneMs, m_tuneElapsed + ms);
}

// False leaves the report to others; true claims it, whether or not a reply was added.
bool SimSpeakerphoneFacet::answerHid(int, const QByteArray &report, QList<QByteArray> *replies)
{
    if (report.size() < 2 || quint8(report.at(0)) != kVendorRequest)
        return false;
    const int tag = quint8(report.at(1));
    if (tag == kAudioClassTag) {
        bool changed = false;
        // audioClass holds m_lock until it returns, so it hands the change back and the notice is
        // sent here, where a listener can call state() without deadlock.
        const bool claimed = audioClass(report, replies, &changed);
        if (changed)
            notifyChanged();
        return claimed;
    }
    if (tag == kDumpStart || tag == kDumpReady || tag == kDumpPacket)
        return dump(tag, replies);
    return false;
}

bool SimSpeakerphoneFacet::audioClass(const QByteArray &request, QList<QByteArray> *replies, bool *changed)
{
    if (request.size() < 4)
        return true;
    const int report = quint8(request.at(2));
    const bool set = request.at(3) != 0;
    const QByteArray data = request.mid(4);
    const QByteArray head = QByteArray(1, char(kReply)) + char(kAudioClassTag) + char(report);
    std::lock_guard<std::mutex> guard(m_lock);
    // Checked before anything is acted on, so an unanswered set request also changes nothing.
    if (m_unanswered.contains(report))
        return true;
    // This must come before the get/set split, because byte 3 is the long-key value here: a press
    // with long key 0 would otherwise be taken for a get.
    if (report == RemoteKey) {
        // A remote key forwarded from a camera: [8, 0x11, 0x2c, long key, key].
        const RemoteKeyPress press{quint8(request.at(3)), request.size() > 4 ? quint8(request.at(4)) : 0};
        *changed = press.longKey != m_remoteKey.longKey || press.key != m_remoteKey.key;
        m_remoteKey = press;
        replies->append(fixed(head, kReplySize));
        return true;
    }
    QByteArray value;
    // Progress is a whole percentage: 2500 of 10000 ms gives 25. The result reads 1 until the
    // elapsed time reaches m_tuneMs. CameraBinding is stored but excluded from reading, so a get
    // of it meets silence.
    if (!set) {
        if (report == Status)
            value = le32(m_status);
        else if (report == TuneProgress)
            value = le32(quint32(m_tuning || m_tuneElapsed ? m_tuneElapsed * 100 / m_tuneMs : 0));
        else if (report == TuneResult)
            value = le32(quint32(m_tuneElapsed >= m_tuneMs ? m_tuneResult : 1));
        else if (report == IpAddress)
            value = fixed(m_ip, kIpLength);
        else if (m_values.contains(report) && report != CameraBinding)
            value = QByteArray(1, char(m_values.value(report)));
        else
            return true; // not this device's: no reply
        replies->append(fixed(head + value, kReplySize));
        return true;
    }
    // A set without data counts as value 0, which FactoryDefaultLater accepts and FactoryDefault
    // ignores.
    const int byte = data.isEmpty() ? 0 : quint8(data.at(0));
    if (report == FactoryDefault || report == FactoryDefaultLater) {
        if (byte != (report == FactoryDefault ? 1 : 0))
            return true;
        const QMap<int, int> defaults = defaultValues();
        *changed = m_values != defaults;
        // Only the stored bytes are restored; the status word, address, tune and password flag
        // keep their state.
        m_values = defaults;
    } else if (report == AutoTune) {
        // Four or more bytes are read as one 32-bit number, fewer by their first byte alone. So 00
        // 01 00 00 is 256 and starts the tune although its first byte is 0.
        const bool start = data.size() >= 4 ? qFromLittleEndian<quint32>(data.constData()) != 0 : byte != 0;
        *changed = m_tuning != start;
        m_tuning = start;
        // Reset on start and on stop. After a stop the progress is 0 and the result is back to 1;
        // a start during a tune begins again from 0 without counting as a change.
        m_tuneElapsed = 0;
    } else if (report == ResetPassword) {
        if (byte != kPasswordResetValue)
            return true;
        *changed = !m_passwordReset;
        m_passwordReset = true;
    } else if (m_values.contains(report)) {
        *changed = m_values.value(report) != byte;
        m_values[report] = byte;
    } else {
        return true;
    }
    // An accepted set is acknowledged with the report number and zeros, not with the new value.
    replies->append(fixed(head, kReplySize));
    return true;
}

bool SimSpeakerphoneFacet::dump(int tag, QList<QByteArray> *replies)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Tags share one set with the report numbers, so listing 22, 24 or 25 silences the start,
    // readiness or packet request.
    if (m_unanswered.contains(tag))
        return true;
    const QByteArray head = QByteArray(1, char(kReply)) + char(tag);
    if (tag == kDumpStart) {
        m_dumpPolls = 0;
        // A non-zero start status leaves no dump under way: readiness then answers 0 and packet
        // requests get no reply.
        m_dumpSent = m_dumpStatus == 0 ? 0 : -1;
        replies->append(fixed(head + char(m_dumpStatus), kReplySize));
    } else if (tag == kDumpReady) {
        // Compared before the poll is counted: with m_dumpReadyAfter at 3, the first three polls
        // answer 0 and the fourth answers 1.
        const bool ready = m_dumpSent >= 0 && m_dumpPolls >= m_dumpReadyAfter;
        ++m_dumpPolls;
        replies->append(fixed(head + char(ready ? 1 : 0), kReplySize));
    } else if (m_dumpSent >= 0 && m_dumpSent < m_dumpFile.size()) {
        // Four header bytes and 508 of payload make 512. The last packet is padded to the same
        // size, so the length field alone tells where its data ends: 100 bytes are announced as 64
        // 00.
        const QByteArray payload = m_dumpFile.mid(m_dumpSent, kPacketPayload);
        m_dumpSent += payload.size();
        QByteArray length(2, '\0');
        qToLittleEndian<quint16>(quint16(payload.size()), length.data());
        replies->append(fixed(head + length + payload, 512));
    }
    // After the last packet the device stays silent: the pull ends there.
    return true;
}

// Gives -1 for a report that is not stored; stored bytes are 0 to 255. CameraBinding can be read
// here though not over HID.
int SimSpeakerphoneFacet::value(int report) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_values.value(report, -1);
}

// Adds the report if it was not stored, which makes it answerable over HID until a factory default
// restores the original set.
void SimSpeakerphoneFacet::setValue(int report, int value)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_values[report] = value & 0xFF;
    }
    notifyChanged();
}

// No notice is sent, as the status word is not part of state().
void SimSpeakerphoneFacet::setStatusWord(quint32 status)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_status = status;
}

void SimSpeakerphoneFacet::setIpAddress(const QByteArray &text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_ip = text;
}

void SimSpeakerphoneFacet::setTuneResult(int result)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_tuneResult = result;
}

bool SimSpeakerphoneFacet::isTuning() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tuning;
}

int SimSpeakerphoneFacet::tuneProgress() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tuneElapsed * 100 / m_tuneMs;
}

bool SimSpeakerphoneFacet::passwordWasReset() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_passwordReset;
}

// The position of a running dump is kept, so the next packet continues at the same offset in the
// new file.
void SimSpeakerphoneFacet::setDumpFile(const QByteArray &file)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_dumpFile = file;
}

QByteArray SimSpeakerphoneFacet::dumpFile() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dumpFile;
}

void SimSpeakerphoneFacet::setDumpReadyAfter(int polls)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_dumpReadyAfter = polls;
}

void SimSpeakerphoneFacet::setDumpStartStatus(int status)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_dumpStatus = status;
}

// Replaces the whole set; an empty one makes the device answer again.
void SimSpeakerphoneFacet::setUnanswered(const QSet<int> &reports)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_unanswered = reports;
}

SimSpeakerphoneFacet::RemoteKeyPress SimSpeakerphoneFacet::lastRemoteKey() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_remoteKey;
}
