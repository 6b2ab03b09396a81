/*
 * Simulates a pairing dongle that answers HID requests and moves only with world time. answerHid()
 * changes the state and fills in the immediate replies; advanceTime() later pushes what a scan
 * finds and completes a pending pairing. m_lock guards all of that state and is released before
 * reports are pushed or a change is notified, since it is not recursive and a listener that calls
 * state() would otherwise deadlock.
 */
#include "SimDongleFacet.h"

#include "SimHidFacet.h"
#include "sim/SimDevice.h"
#include "sim/SimWorld.h"

#include <QJsonArray>
#include <QJsonObject>

const QString SimDongleFacet::Key = QStringLiteral("dongle");

namespace {

constexpr int kReportSize = 32;
// The same number is the third byte of a request and the second byte of its reply.
enum SubCommand { Scan = 16, State = 17, PairedDevice = 18, PairResult = 19, Pair = 21, Unpair = 23 };
constexpr int kDeviceHeader = 20;
constexpr int kPairedState = 4;
constexpr int kNamePart = 16;

// The reverse of addressBytes(): each byte becomes two lower-case hex digits, so 0x0A gives "0a".
QString addressText(const QByteArray &bytes)
{
    QStringList parts;
    for (char c : bytes)
        parts << QStringLiteral("%1").arg(quint8(c), 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char('-'));
}

} // namespace

// "00-1a-7d-da-71-13" gives 00 1A 7D DA 71 13. Five parts, an empty part or a value above FF such
// as "1ff" give an empty array, which fromJson() treats as an error.
QByteArray SimDongleFacet::addressBytes(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 6)
        return QByteArray();
    QByteArray b;
    for (const QString &p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok, 16);
        if (!ok || v > 0xFF)
            return QByteArray();
        b.append(char(v));
    }
    return b;
}

// Returns null with the reason in error, which may itself be null. One bad address rejects the
// whole entry, while a missing member takes its default.
std::unique_ptr<SimDongleFacet> SimDongleFacet::fromJson(const QJsonValue &config, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::unique_ptr<SimDongleFacet>();
    };
    if (!config.isObject())
        return fail(QStringLiteral("not an object"));
    const QJsonObject o = config.toObject();
    auto f = std::make_unique<SimDongleFacet>();
    const QJsonObject paired = o.value(QStringLiteral("paired")).toObject();
    // A missing "paired" and an empty one both leave the dongle unpaired.
    if (!paired.isEmpty()) {
        f->m_pairedAddress = addressBytes(paired.value(QStringLiteral("address")).toString());
        if (f->m_pairedAddress.isEmpty())
            return fail(QStringLiteral("paired: bad address"));
        f->m_pairedName = paired.value(QStringLiteral("name")).toString();
        f->m_paired = true;
    }
    for (const QJsonValue &v : o.value(QStringLiteral("nearby")).toArray()) {
        const QJsonObject d = v.toObject();
        Device dev;
        dev.name = d.value(QStringLiteral("name")).toString();
        dev.address = addressBytes(d.value(QStringLiteral("address")).toString());
        if (dev.address.isEmpty())
            return fail(QStringLiteral("nearby: bad address"));
        dev.afterMs = d.value(QStringLiteral("afterMs")).toInt(0);
        dev.pairs = d.value(QStringLiteral("pairs")).toBool(true);
        f->m_nearby.append(dev);
    }
    f->m_scanMs = o.value(QStringLiteral("scanMs")).toInt(8000);
    f->m_pairMs = o.value(QStringLiteral("pairMs")).toInt(1000);
    for (const QJsonValue &v : o.value(QStringLiteral("unanswered")).toArray())
        f->m_unanswered.insert(v.toInt());
    return f;
}

void SimDongleFacet::registerWith(SimWorld *world)
{
    world->registerFacetType(Key, [](const QJsonValue &config, SimDevice &device) -> std::unique_ptr<SimFacet> {
        QString error;
        std::unique_ptr<SimDongleFacet> f = fromJson(config, &error);
        // A bad entry is logged and gives a null facet.
        if (!f)
            qWarning("[sim] device %s: dongle: %s", qPrintable(device.uniqueId()), qPrintable(error));
        return f;
    });
}

QJsonValue SimDongleFacet::state() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QJsonObject o{{QStringLiteral("scanning"), m_scanning}, {QStringLiteral("state"), m_paired ? kPairedState : 0}};
    if (m_paired)
        o.insert(QStringLiteral("paired"), QJsonObject{{QStringLiteral("name"), m_pairedName},
                                                       {QStringLiteral("address"), addressText(m_pairedAddress)}});
    return o;
}

// Builds a report of exactly 32 bytes: the id, the head, the data, then zeros. {16, 1} becomes 02
// 10 01 and 29 zeros; anything beyond 32 bytes is cut.
QByteArray SimDongleFacet::report(std::initializer_list<int> head, const QByteArray &data)
{
    QByteArray b;
    b.append(char(kReportId));
    for (int v : head)
        b.append(char(v));
    b.append(data);
    b.append(QByteArray(qMax(0, kReportSize - b.size()), '\0'));
    return b.left(kReportSize);
}

QList<QByteArray> SimDongleFacet::nameParts(int firstTag, int secondTag, const QString &name)
{
    // Lengths count UTF-8 bytes, not characters. A 20-byte name gives a part of 16 and a part of
    // 4, an 11-byte name a single part, and an empty name one part of length 0. Bytes after the
    // 32nd are dropped.
    const QByteArray utf8 = name.toUtf8().left(32);
    QList<QByteArray> out;
    const QByteArray first = utf8.left(kNamePart);
    out << report({firstTag, first.size()}, first);
    if (utf8.size() > kNamePart) {
        const QByteArray rest = utf8.mid(kNamePart);
        out << report({secondTag, rest.size()}, rest);
    }
    return out;
}

QList<QByteArray> SimDongleFacet::deviceRecords(const Device &d)
{
    QList<QByteArray> out;
    out << report({kDeviceHeader, 0xFF});
    out << report({0x01, 1}, d.address);
    out << nameParts(0x0C, 0x0D, d.name);
    out << report({0x30, 0});
    return out;
}

void SimDongleFacet::push(const QList<QByteArray> &reports)
{
    // Without a device or a HID facet the reports are dropped.
    SimHidFacet *hid = device() ? device()->facet<SimHidFacet>() : nullptr;
    if (!hid)
        return;
    for (const QByteArray &r : reports)
        hid->pushInputReport(0, r);
}

void SimDongleFacet::advanceTime(int ms)
{
    QList<QByteArray> out;
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_scanning) {
            m_scanElapsed += ms;
            for (int i = 0; i < m_nearby.size(); ++i) {
                // m_found holds list positions, so a device is reported once per scan. With
                // afterMs 1000 and steps of 400 ms it appears on the third step, at 1200.
                if (!m_found.contains(i) && m_nearby.at(i).afterMs <= m_scanElapsed) {
                    m_found.insert(i);
                    out << deviceRecords(m_nearby.at(i));
                }
            }
            // Checked after the devices, so a single long step still sends what it found ahead of
            // the scan-finished record.
            if (m_scanElapsed >= m_scanMs) {
                m_scanning = false;
                out << report({Scan, 0, 1});
                changed = true;
            }
        }
        // Pairing runs on its own clock, whether or not a scan is on. No report announces its end;
        // the host learns of it by asking for State or PairedDevice.
        if (m_pendingIndex >= 0) {
            m_pendingElapsed += ms;
            if (m_pendingElapsed >= m_pairMs) {
                const Device &d = m_nearby.at(m_pendingIndex);
                m_paired = true;
                m_pairedName = d.name;
                m_pairedAddress = d.address;
                m_pendingIndex = -1;
                changed = true;
            }
        }
    }
    push(out);
    if (changed)
        notifyChanged();
}

bool SimDongleFacet::answerHid(int, const QByteArray &request, QList<QByteArray> *replies)
{
    // False means the request is not for this facet. Once the id and tag match the answer is true,
    // even when no reply is added.
    if (request.size() < 3 || quint8(request.at(0)) != kReportId || quint8(request.at(1)) != kTag)
        return false;
    const int sub = quint8(request.at(2));
    const QByteArray data = request.mid(3);
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The request is swallowed before the switch, so it gets no reply and has no effect
        // either.
        if (m_unanswered.contains(sub))
            return true;
        switch (sub) {
        case Scan: {
            const bool on = !data.isEmpty() && data.at(0) != 0;
            // Turning on a scan that is already running restarts its clock and reports every
            // device afresh, but counts as no change. An empty request turns it off.
            changed = m_scanning != on;
            m_scanning = on;
            m_scanElapsed = 0;
            m_found.clear();
            // The fourth byte is 0 here and 1 in the record advanceTime() sends, which tells a
            // scan switched off from one that ran its time.
            replies->append(report({Scan, on ? 1 : 0}));
            break;
        }
        case State:
            replies->append(report({State, m_paired ? kPairedState : 0}));
            break;
        case PairedDevice:
            if (!m_paired) {
                replies->append(report({PairedDevice, 0}));
                break;
            }
            replies->append(report({PairedDevice, 0}, m_pairedAddress));
            replies->append(nameParts(0x82, 0x92, m_pairedName));
            break;
        case Pair: {
            // Cutting to six bytes drops the padding of a full-length request; a shorter address
            // matches nothing.
            const QByteArray address = data.left(6);
            // A new request replaces the pending one, so an unknown address or a device that does
            // not pair cancels it. The reply is the same in each case.
            m_pendingIndex = -1;
            for (int i = 0; i < m_nearby.size(); ++i) {
                if (m_nearby.at(i).address == address && m_nearby.at(i).pairs) {
                    m_pendingIndex = i;
                    m_pendingElapsed = 0;
                }
            }
            replies->append(report({Pair, 0}));
            break;
        }
        case PairResult: {
            bool known = false;
            // Tests only whether the address is nearby: the answer is 1 even while the pairing is
            // pending.
            for (const Device &d : qAsConst(m_nearby))
                known = known || d.address == data.left(6);
            replies->append(report({PairResult, known ? 1 : 0}));
            break;
        }
        case Unpair:
            changed = m_paired;
            m_paired = false;
            m_pairedName.clear();
            m_pairedAddress.clear();
            // Without this a pairing still under way would complete on a later advanceTime() and
            // undo the unpairing.
            m_pendingIndex = -1;
            replies->append(report({Unpair, 1}));
            break;
        default:
            // An unknown sub-command is taken without a reply, as an unanswered one is.
            return true;
        }
    }
    if (changed)
        notifyChanged();
    return true;
}

bool SimDongleFacet::isScanning() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_scanning;
}

bool SimDongleFacet::isPaired() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_paired;
}

QString SimDongleFacet::pairedName() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pairedName;
}

QByteArray SimDongleFacet::pairedAddress() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pairedAddress;
}

// Takes effect at once, without the pairMs delay, and notifies even when the values are unchanged.
void SimDongleFacet::setPaired(const QString &name, const QByteArray &address)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_paired = true;
        m_pairedName = name;
        m_pairedAddress = address;
    }
    notifyChanged();
}

void SimDongleFacet::clearPaired()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_paired = false;
        m_pairedName.clear();
        m_pairedAddress.clear();
    }
    notifyChanged();
}

void SimDongleFacet::setNearby(const QList<Device> &devices)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_nearby = devices;
}

// Replaces the whole set, starting with the next request. Nothing is notified, as state() does not
// show it.
void SimDongleFacet::setUnanswered(const QSet<int> &subCommands)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_unanswered = subCommands;
}
