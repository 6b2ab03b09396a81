/*
 * Plays the device side of a vendor HID protocol: a request report goes in, and the reports the
 * device would send back come out. Option requests (tags 240 to 242) carry JSON text and work on a
 * stored name-to-value map, while picture and log requests are served packet by packet from a
 * transfer kept per tag; other tags are echoed as an acknowledgement. Setters supply the content
 * and the faults to simulate. One mutex guards this state: answer() takes it, and optionReply()
 * and packetReply() rely on it being held.
 */
#include "SimVendorHid.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

namespace {

constexpr int kReportBytes = 512;
// What a 512-byte report leaves for content after the two leading bytes and the 6-byte packet
// header: 512 - 2 - 6 = 504.
constexpr int kPayload = 504;
constexpr int kPictureTag = 20;
constexpr int kWideTag = 18;
constexpr int kLogTag = 19;
constexpr int kForeignTag = 0x55;

QByteArray reply(int tag, const QByteArray &body)
{
    QByteArray r(kReportBytes, '\0');
    r[0] = char(9);
    r[1] = char(tag);
    // At most 509 bytes fit, at offsets 2 to 510, so byte 511 stays zero and a reader looking for
    // the end of the text finds one. Longer text is cut.
    const int n = qMin(body.size(), kReportBytes - 3); // keep a terminating zero
    r.replace(2, n, body.left(n));
    return r;
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray valueText(const QJsonValue &v)
{
    // A lone value as JSON text: wrap it and take the part after the key.
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    // The wrapper is a one-element array, so dropping the first and last byte removes its
    // brackets: [42] gives 42, and ["on"] gives "on" with its quotes.
    return wrapped.mid(1, wrapped.size() - 2);
}

void putLE16(QByteArray &b, int offset, int v)
{
    b[offset] = char(v & 0xFF);
    b[offset + 1] = char((v >> 8) & 0xFF);
}

} // namespace

QList<QByteArray> SimVendorHid::answer(int interfaceIndex, const QByteArray &report)
{
    if (report.size() < 2)
        return {};
    const int tag = quint8(report[1]);
    const QByteArray data = report.mid(2);
    std::lock_guard<std::mutex> guard(m_lock);
    if (tag == 240 || tag == 241 || tag == 242) {
        const int end = data.indexOf('\0');
        const QByteArray text = end < 0 ? data : data.left(end);
        // Logged before parsing, so malformed and failing requests show up in optionRequests()
        // too.
        m_requests.append({interfaceIndex, tag, text});
        return {optionReply(tag, text)};
    }
    if (tag == kPictureTag || tag == kWideTag || tag == kLogTag) {
        ++m_packetRequests[tag];
        return {packetReply(tag, data)};
    }
    // The acknowledgement is the request itself with byte 0 set to 9; its length stays that of the
    // request.
    QByteArray ack = report;
    ack[0] = char(9);
    return {ack};
}

// Recognises an option read and answers it with an error, using no stored options. An empty result
// means the report is not such a read: too short, another tag, or no "optName" in its JSON.
QByteArray SimVendorHid::unknownOptionReadReply(const QByteArray &report)
{
    if (report.size() < 2 || (quint8(report[1]) != 241 && quint8(report[1]) != 242))
        return QByteArray();
    const QByteArray data = report.mid(2);
    const int end = data.indexOf('\0');
    const QJsonObject request = QJsonDocument::fromJson(end < 0 ? data : data.left(end)).object();
    if (!request.contains("optName"))
        return QByteArray();
    return reply(quint8(report[1]), compact(QJsonObject{{"result", "ERROR"}}));
}

QByteArray SimVendorHid::optionReply(int tag, const QByteArray &text)
{
    // A negative m_echoedTag means the reply carries the request's own tag; any other value
    // replaces it, in errors as well.
    const int echoed = m_echoedTag >= 0 ? m_echoedTag : tag;
    const QByteArray error = compact(QJsonObject{{"result", "ERROR"}});
    QJsonParseError parseError{};
    // The devices read their requests as Latin-1.
    const QJsonObject request = QJsonDocument::fromJson(QString::fromLatin1(text).toUtf8(), &parseError).object();
    const QString name = request.value("optName").toString();
    if (parseError.error != QJsonParseError::NoError || name.isEmpty() || m_failing.value(name))
        return reply(echoed, error);
    if (tag == 240) {
        if (!request.contains("optData"))
            return reply(echoed, error);
        m_options.insert(name, request.value("optData"));
        return reply(echoed, compact(QJsonObject{{"optName", name}, {"result", "OK"}}));
    }
    if (!m_options.contains(name))
        return reply(echoed, error);
    const QJsonValue value = m_options.value(name);
    // The two reads differ in the key of the answer: for option "zoom" holding 3, tag 241 gives
    // {"optData":3} and tag 242 gives {"zoom":3}.
    if (tag == 241)
        return reply(echoed, "{\"optData\":" + valueText(value) + "}");
    return reply(echoed, "{\"" + name.toLatin1() + "\":" + valueText(value) + "}");
}

QByteArray SimVendorHid::packetReply(int tag, const QByteArray &data)
{
    Transfer &t = m_transfers[tag];
    // A first data byte of 1 continues the transfer; anything else, or no data, starts it afresh
    // and takes a new copy of the content. Content set during a transfer is therefore seen only
    // after the next start.
    const bool next = !data.isEmpty() && quint8(data[0]) == 1;
    if (!next) {
        t = Transfer();
        if (tag == kPictureTag) {
            const int preset = data.size() > 1 ? quint8(data[1]) : 0;
            t.known = m_presetPictures.contains(preset);
            t.picture = m_presetPictures.value(preset);
            if (!t.known && m_pictureSource) {
                // Asked only when no picture is stored for the preset. It runs with m_lock held,
                // so the source must not call back into this object.
                t.picture = m_pictureSource(preset);
                t.known = !t.picture.isEmpty();
            }
        } else if (tag == kLogTag) {
            t.known = !m_log.isEmpty();
            t.picture = m_log;
        } else {
            t.known = !m_wideView.isEmpty();
            t.picture = m_wideView;
        }
    }
    // Returns before t.next moves, so the packet due is still delivered once the foreign replies
    // run out. A negative count never runs out.
    if (tag == kLogTag && m_logFaults.foreignReplies != 0) {
        if (m_logFaults.foreignReplies > 0)
            --m_logFaults.foreignReplies;
        QByteArray foreign(kReportBytes, '\0');
        foreign[0] = char(9);
        foreign[1] = char(kForeignTag);
        foreign[2] = char(0x81);
        foreign[3] = char(0x02);
        foreign[4] = char(0x7F);
        return foreign;
    }
    // Rounds up: 1000 bytes make (1000 + 503) / 504 = 2 packets, of 504 and 496 bytes. Known but
    // empty content still makes one packet, of length 0.
    const int count = qMax(1, (t.picture.size() + kPayload - 1) / kPayload);
    const int number = t.next;
    QByteArray body(kReportBytes - 2, '\0');
    // A refusal leaves t.next alone, so asking to continue gets the same refusal until the
    // transfer is restarted or the cause is removed.
    if (!t.known || number > count || m_failPacket.value(tag) == number) {
        putLE16(body, 0, 0xEEEE);
        return reply(tag, body);
    }
    const QByteArray payload = t.picture.mid((number - 1) * kPayload, kPayload);
    putLE16(body, 0, number);
    putLE16(body, 2, count);
    const bool badLength = tag == kLogTag && m_logFaults.badLengthAt == number;
    putLE16(body, 4, badLength ? kPayload + 1 : payload.size());
    body.replace(6, payload.size(), payload);
    ++t.next;
    // Fires once: the packet just built still goes out, then the numbering falls back to 1.
    if (tag == kLogTag && m_logFaults.restartAfter == number) {
        m_logFaults.restartAfter = 0;
        t.next = 1;
    }
    // The body is binary: copy it whole rather than as text.
    QByteArray r(kReportBytes, '\0');
    r[0] = char(9);
    r[1] = char(tag);
    r.replace(2, body.size(), body);
    return r;
}

void SimVendorHid::setOption(const QString &name, const QJsonValue &value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_options.insert(name, value);
}

QJsonValue SimVendorHid::option(const QString &name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Undefined marks a missing option, which keeps it apart from one stored as JSON null.
    return m_options.value(name, QJsonValue(QJsonValue::Undefined));
}

QJsonObject SimVendorHid::options() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QJsonObject out;
    for (auto it = m_options.cbegin(); it != m_options.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

void SimVendorHid::setOptionFails(const QString &name, bool fails)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_failing.insert(name, fails);
}

void SimVendorHid::setEchoedTag(int tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_echoedTag = tag;
}

QList<SimVendorHid::OptionRequest> SimVendorHid::optionRequests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

void SimVendorHid::clearOptionRequests()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.clear();
}

void SimVendorHid::setPictureSource(PictureSource source)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pictureSource = std::move(source);
}

void SimVendorHid::setPresetPicture(int preset, const QByteArray &picture)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // An empty picture still counts as known, so it is sent as one empty packet and the picture
    // source is not asked.
    m_presetPictures.insert(preset, picture);
}

void SimVendorHid::setWideView(const QByteArray &picture)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_wideView = picture;
}

void SimVendorHid::failPacket(int tag, int number)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Holds one packet number per tag, and it stays in force until replaced. Numbers count from 1,
    // so 0 fails none.
    m_failPacket.insert(tag, number);
}

int SimVendorHid::packetRequests(int tag) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_packetRequests.value(tag);
}

void SimVendorHid::setTroubleshootLog(const QByteArray &log)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_log = log;
}

void SimVendorHid::setLogFaults(const LogFaults &faults)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Serving the log uses up parts of this: a positive foreignReplies counts down and
    // restartAfter is cleared once it fires, so set them again for another run.
    m_logFaults = faults;
}
