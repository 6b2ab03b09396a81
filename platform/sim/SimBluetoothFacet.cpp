/*
 * Simulates a camera's Bluetooth module, reached either through HID reports or through a UVC
 * extension unit. fromJson() settles the transport and the starting state. answerHid() and
 * handleUvc() then log and decode requests and share write() for changes, while advanceTime()
 * brings pairing to success or timeout. Link state, connected names and pair memory are guarded by
 * m_lock, and notifyChanged() is called after it is released. Raw answers and unanswered numbers,
 * set from outside, take precedence over the simulated state.
 */
#include "SimBluetoothFacet.h"

#include "SimDevice.h"
#include "SimWorld.h"

#include <QJsonArray>
#include <QtEndian>

const QString SimBluetoothFacet::Key = QStringLiteral("bluetooth");

namespace {

// First byte of a request; the reply starts with the value below.
constexpr int kVendorRequest = 8;
constexpr int kReply = 9;
constexpr int kAudioClassTag = 0x11;
constexpr int kMacTag = 48;
constexpr int kReplySize = 68;
constexpr int kTextField = 30;
constexpr int kMacField = 28;
// One flag byte and 29 bytes of name. The text fields have the same size but carry no flag.
constexpr int kEntryBytes = 30;
constexpr quint16 kNamesReadable = 0x0800;
constexpr int kCapabilitySelector = 11;

// Audio-class reports of the module.
enum Report { LinkSwitch = 21, LinkStateReport = 22, ModuleTexts = 23, FirstName = 24, SecondName = 25,
              ClearMemory = 32, StartPairing = 38, Support = 39 };
// Selectors of the extension unit.
enum Selector { LinkStateSelector = 1, TextsSelector = 2, SwitchSelector = 3, Connected1 = 4, Connected2 = 5,
                Memory1 = 6, Memory2 = 7, ClearSelector = 8, PairSelector = 9 };

// Cuts or zero-pads to exactly size bytes. A value that fills the field has no zero after it, and
// a long UTF-8 name may be cut inside a character.
QByteArray fixed(const QByteArray &bytes, int size)
{
    QByteArray b = bytes.left(size);
    b.append(QByteArray(size - b.size(), '\0'));
    return b;
}

// The 60 bytes are two 30-byte fields side by side. An unknown selector gives -1, which matches no
// real request length.
int selectorLength(int selector)
{
    switch (selector) {
    case LinkStateSelector:
    case SwitchSelector:
    case ClearSelector:
    case PairSelector:
        return 1;
    case TextsSelector:
    case Connected1:
    case Connected2:
    case Memory1:
    case Memory2:
        return 60;
    default:
        return -1;
    }
}

// Flag '1' sends the name as 16-bit units, high byte first; other flags send UTF-8. U+00E9 becomes
// 00 E9 with '1' and C3 A9 with '0'.
QByteArray encodeEntry(const SimBluetoothFacet::Entry &e)
{
    QByteArray b(kEntryBytes, '\0');
    b[0] = e.flag;
    // An unused place in the connected list arrives here as an empty name with flag '0' and must
    // go out as 30 zeros, not as a device without a name.
    if (e.name.isEmpty() && e.flag == '0') {
        b[0] = '\0';
        return b;
    }
    QByteArray body;
    if (e.flag == '1') {
        for (QChar c : e.name) {
            body.append(char(c.unicode() >> 8));
            body.append(char(c.unicode() & 0xFF));
        }
    } else {
        body = e.name.toUtf8();
    }
    // At most 29 bytes fit, so with flag '1' a name of 15 characters loses the low byte of its
    // last one.
    body = body.left(kEntryBytes - 1);
    b.replace(1, body.size(), body);
    return b;
}

// Accepts a plain name or an object with name and flag. Only the flag's first character counts; an
// empty flag gives byte 0.
SimBluetoothFacet::Entry entryFromJson(const QJsonValue &v)
{
    SimBluetoothFacet::Entry e;
    if (v.isObject()) {
        e.name = v.toObject().value(QStringLiteral("name")).toString();
        const QString flag = v.toObject().value(QStringLiteral("flag")).toString(QStringLiteral("0"));
        e.flag = flag.isEmpty() ? '\0' : flag.at(0).toLatin1();
    } else {
        e.name = v.toString();
    }
    return e;
}

} // namespace

// Needs the whole device because the interface index and unit numbers follow from its "hid" and
// "uvc" sections, not from the Bluetooth config.
std::unique_ptr<SimBluetoothFacet> SimBluetoothFacet::fromJson(const QJsonValue &config, const SimDevice &device,
                                                               QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::unique_ptr<SimBluetoothFacet>();
    };
    if (!config.isObject())
        return fail(QStringLiteral("not an object"));
    const QJsonObject o = config.toObject();
    auto f = std::make_unique<SimBluetoothFacet>();
    const QString transport = o.value(QStringLiteral("transport")).toString(QStringLiteral("hid"));
    if (transport == QLatin1String("uvc"))
        f->m_transport = Transport::Uvc;
    else if (transport != QLatin1String("hid"))
        return fail(QStringLiteral("transport must be hid or uvc"));
    // The audio interface is the last HID interface the device lists.
    const QJsonArray interfaces = device.config().value(QStringLiteral("hid")).toObject().value(QStringLiteral("interfaces")).toArray();
    // Three interfaces give index 2; a device that lists none gives 0.
    f->m_audioInterface = qMax(0, interfaces.size() - 1);
    const int base = device.config().value(QStringLiteral("uvc")).toObject().value(QStringLiteral("xuBase")).toInt(1);
    // With the default base of 1, the module answers on unit 9 and the capability word is read on
    // unit 5.
    f->m_unit = base + 8;
    f->m_wordUnit = base + 4;
    f->m_state = o.value(QStringLiteral("linkState")).toInt(Off);
    if (f->m_state < Off || f->m_state > Connected)
        return fail(QStringLiteral("linkState must be 0 to 3"));
    f->m_phone = o.value(QStringLiteral("phone")).toString();
    // Without a phone, -1 means that pairing never succeeds and just runs out with the window.
    f->m_pairAfterMs = f->m_phone.isEmpty() ? -1 : o.value(QStringLiteral("pairAfterMs")).toInt(2000);
    f->m_pairWindowMs = qMax(1, o.value(QStringLiteral("pairWindowMs")).toInt(60000));
    for (const QJsonValue &v : o.value(QStringLiteral("connected")).toArray())
        f->m_connected.append(v.toString());
    for (const QJsonValue &v : o.value(QStringLiteral("remembered")).toArray()) {
        if (f->m_remembered.size() < kEntries)
            f->m_remembered.append(entryFromJson(v));
    }
    // The pair memory holds exactly kEntries places: extra ones were dropped above, missing ones
    // are filled here as empty.
    while (f->m_remembered.size() < kEntries)
        f->m_remembered.append(Entry{QString(), '\0'});
    // Kept to 8 bits because it is answered as a single byte.
    f->m_support = o.value(QStringLiteral("support")).toInt(0) & 0xFF;
    const QJsonArray info = o.value(QStringLiteral("info")).toArray();
    f->m_info[0] = info.at(0).toString().toUtf8();
    f->m_info[1] = info.at(1).toString().toUtf8();
    f->m_mac = o.value(QStringLiteral("mac")).toString().toLatin1();
    f->m_capability = o.value(QStringLiteral("capability")).toBool(true);
    for (const QJsonValue &v : o.value(QStringLiteral("unanswered")).toArray())
        f->m_unanswered.insert(v.toInt());
    return f;
}

void SimBluetoothFacet::registerWith(SimWorld *world)
{
    world->registerFacetType(Key, [](const QJsonValue &config, SimDevice &device) -> std::unique_ptr<SimFacet> {
        QString error;
        std::unique_ptr<SimBluetoothFacet> f = fromJson(config, device, &error);
        if (!f)
            qWarning("[sim] device %s: bluetooth: %s", qPrintable(device.uniqueId()), qPrintable(error));
        return f;
    });
}

QJsonValue SimBluetoothFacet::state() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QJsonArray memory;
    // A place whose flag is neither '0' nor '1' is shown as an empty name, so the positions in the
    // list stay true.
    for (const Entry &e : m_remembered)
        memory.append(e.flag == '0' || e.flag == '1' ? e.name : QString());
    return QJsonObject{{QStringLiteral("linkState"), m_state},
                       {QStringLiteral("connected"), QJsonArray::fromStringList(m_connected)},
                       {QStringLiteral("remembered"), memory}};
}

void SimBluetoothFacet::advanceTime(int ms)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state != Pairing)
            return;
        m_pairElapsed += ms;
        // Success is tested before the timeout, so one long tick that passes both times still
        // connects. With pairAfterMs at 2000 and ticks of 1500, the phone connects on the second
        // tick, at 3000.
        if (m_pairAfterMs >= 0 && m_pairElapsed >= m_pairAfterMs) {
            m_state = Connected;
            m_connected = QStringList{m_phone};
            // The new device goes first into the pair memory.
            for (int i = 0; i < m_remembered.size(); ++i) {
                if (m_remembered.at(i).name == m_phone) {
                    // Its old place goes first, so a phone that pairs again moves to the front
                    // instead of being listed twice. A new phone pushes the last entry out.
                    m_remembered.removeAt(i);
                    break;
                }
            }
            m_remembered.prepend(Entry{m_phone, '0'});
            while (m_remembered.size() > kEntries)
                m_remembered.removeLast();
            changed = true;
        } else if (m_pairElapsed >= m_pairWindowMs) {
            // Pairing leaves the connected names alone, so a timeout can go back to the earlier
            // connection.
            m_state = m_connected.isEmpty() ? Idle : Connected;
            changed = true;
        }
    }
    if (changed)
        notifyChanged();
}

// Runs under m_lock, held by write()'s caller. A request during pairing starts the time again from
// 0.
void SimBluetoothFacet::startPairing()
{
    // A module that is off ignores the request.
    if (m_state == Off)
        return;
    m_state = Pairing;
    m_pairElapsed = 0;
}

// The caller holds m_lock. Returns false if the number is no writable control of this transport,
// and true even when the write has no effect. *changed is only ever raised, never cleared. Empty
// data counts as 0, which for the switch means off.
bool SimBluetoothFacet::write(int number, const QByteArray &data, bool *changed)
{
    const int before = m_state;
    const QStringList connectedBefore = m_connected;
    const int byte = data.isEmpty() ? 0 : quint8(data.at(0));
    const bool hid = m_transport == Transport::Hid;
    if (number == (hid ? int(LinkSwitch) : int(SwitchSelector))) {
        // Off also drops the connections. A non-zero byte only wakes a module that is off, so it
        // does not break off a pairing or a connection.
        if (byte == 0) {
            m_state = Off;
            m_connected.clear();
        } else if (m_state == Off) {
            m_state = Idle;
        }
    } else if (number == (hid ? int(ClearMemory) : int(ClearSelector))) {
        // Over UVC only the value 1 clears; other values are accepted and ignored. Over HID the
        // report clears whatever its data.
        if (!hid && byte != 1)
            return true;
        // Tracked apart, because emptying the memory may alter neither the link state nor the
        // connected names that are compared at the end.
        bool cleared = !m_connected.isEmpty();
        for (Entry &e : m_remembered) {
            cleared = cleared || e.flag == '0' || e.flag == '1';
            e = Entry{QString(), '\0'};
        }
        m_connected.clear();
        if (m_state == Connected)
            m_state = Idle;
        *changed = *changed || cleared;
    } else if (number == (hid ? int(StartPairing) : int(PairSelector))) {
        if (byte == 1)
            startPairing();
    } else {
        return false;
    }
    *changed = *changed || before != m_state || connectedBefore != m_connected;
    return true;
}

// False means the report is not for this module; true without a reply means it was taken but stays
// unanswered. Byte 1 is the tag, byte 2 the number, byte 3 non-zero for a set, and data starts at
// byte 4. So 08 11 26 01 01 sets report 38 to 1, starting pairing, and is answered with 09 11 26
// and zeros up to 68 bytes.
bool SimBluetoothFacet::answerHid(int interfaceIndex, const QByteArray &report, QList<QByteArray> *replies)
{
    if (m_transport != Transport::Hid || report.size() < 3 || quint8(report.at(0)) != kVendorRequest)
        return false;
    const int tag = quint8(report.at(1));
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (tag == kMacTag) {
            m_requests.append(QStringLiteral("get mac"));
            if (m_unanswered.contains(kMacTag))
                return true;
            // Three bytes of head and 28 of address, padded to 64. Unlike the audio reports, this
            // request is answered on whichever interface it arrives.
            replies->append(fixed(QByteArray(1, char(kReply)) + char(kMacTag) + '\0' + fixed(m_mac, kMacField), 64));
            return true;
        }
        if (tag != kAudioClassTag || interfaceIndex != m_audioInterface || report.size() < 4)
            return false;
        const int number = quint8(report.at(2));
        const bool set = report.at(3) != 0;
        if (number != LinkSwitch && number != LinkStateReport && number != ModuleTexts && number != FirstName
            && number != SecondName && number != ClearMemory && number != StartPairing && number != Support)
            return false;
        const QByteArray data = report.mid(4);
        m_requests.append(set ? QStringLiteral("set %1 %2").arg(number).arg(QString::fromLatin1(data.left(1).toHex()))
                              : QStringLiteral("get %1").arg(number));
        // Comes after the log and before the write: an unanswered set is recorded but changes
        // nothing.
        if (m_unanswered.contains(number))
            return true;
        const QByteArray head = QByteArray(1, char(kReply)) + char(kAudioClassTag) + char(number);
        if (set) {
            // A set of a report that can only be read is taken without a reply.
            if (!write(number, data, &changed))
                return true;
            replies->append(fixed(head, kReplySize));
        } else {
            QByteArray value;
            // A raw answer replaces only the value after the three head bytes, and only for reads.
            if (m_raw.contains(number)) {
                value = m_raw.value(number);
            } else if (number == LinkStateReport) {
                // Four bytes, low byte first: state 3 goes out as 03 00 00 00. Over UVC the same
                // state is a single byte.
                value = QByteArray(4, '\0');
                qToLittleEndian<qint32>(m_state, value.data());
            } else if (number == ModuleTexts) {
                value = moduleTexts(true);
            } else if (number == FirstName || number == SecondName) {
                const QString name = m_connected.value(number - FirstName);
                // The name follows 31 zero bytes, so it starts at byte 34 of the reply and ends at
                // byte 63. A missing device gives an empty name.
                value = QByteArray(31, '\0') + fixed(name.toUtf8(), kTextField);
            } else if (number == Support) {
                value = QByteArray(1, char(m_support));
            } else {
                return true; // a write-only report: no reply
            }
            replies->append(fixed(head + value, kReplySize));
        }
    }
    if (changed)
        notifyChanged();
    return true;
}

// HID puts a zero byte between the two texts, 61 bytes in all; UVC has none, to fit the selector's
// 60.
QByteArray SimBluetoothFacet::moduleTexts(bool hid) const
{
    if (hid)
        return fixed(m_info[0], kTextField) + '\0' + fixed(m_info[1], kTextField);
    return fixed(m_info[0], kTextField) + fixed(m_info[1], kTextField);
}

QByteArray SimBluetoothFacet::nameEntries(int selector) const
{
    if (selector == Connected1 || selector == Connected2) {
        // Two devices per selector: Connected1 carries places 0 and 1, Connected2 places 2 and 3.
        // The memory selectors below split their list the same way.
        const int first = (selector - Connected1) * 2;
        Entry a{m_connected.value(first), '0'};
        Entry b{m_connected.value(first + 1), '0'};
        return encodeEntry(a) + encodeEntry(b);
    }
    const int first = (selector - Memory1) * 2;
    return encodeEntry(m_remembered.value(first)) + encodeEntry(m_remembered.value(first + 1));
}

// The length must match exactly, so a known selector asked with another length is not claimed.
bool SimBluetoothFacet::claimsUvc(int unit, int selector, int length) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_transport == Transport::Uvc && unit == m_unit && selectorLength(selector) == length;
}

// The unit is not checked here; claimsUvc() does that. False means refused or unanswered, and in
// both cases the request has been logged and the state is unchanged.
bool SimBluetoothFacet::handleUvc(bool set, int, int selector, int length, QByteArray &data)
{
    bool changed = false;
    bool ok = true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.append(set ? QStringLiteral("set %1 %2").arg(selector).arg(QString::fromLatin1(data.left(1).toHex()))
                              : QStringLiteral("get %1").arg(selector));
        if (m_unanswered.contains(selector))
            return false;
        if (set) {
            ok = selector == SwitchSelector || selector == ClearSelector || selector == PairSelector;
            if (ok)
                write(selector, data, &changed);
        } else if (m_raw.contains(selector)) {
            // Cut or padded to the length asked for, whatever was set as the raw answer.
            data = fixed(m_raw.value(selector), length);
        } else if (selector == LinkStateSelector) {
            data = QByteArray(1, char(m_state));
        } else if (selector == TextsSelector) {
            data = moduleTexts(false);
        } else if (selector >= Connected1 && selector <= Memory2) {
            data = nameEntries(selector);
        } else {
            ok = false;
        }
    }
    if (changed)
        notifyChanged();
    return ok;
}

// Adds one bit to a word that was already answered and keeps the others: bytes 03 00 become 03 08.
// An answer of another size is left alone.
void SimBluetoothFacet::amendUvcRead(int unit, int selector, QByteArray &data) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_transport == Transport::Uvc && m_capability && unit == m_wordUnit && selector == kCapabilitySelector
        && data.size() == 2) {
        quint16 word = qFromLittleEndian<quint16>(data.constData());
        word |= kNamesReadable;
        qToLittleEndian<quint16>(word, data.data());
    }
}

int SimBluetoothFacet::linkState() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state;
}

// The value is stored without a range check and the connected names stay. Resetting the time gives
// a state of Pairing its full window.
void SimBluetoothFacet::setLinkState(int state)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_state = state;
        m_pairElapsed = 0;
    }
    notifyChanged();
}

QStringList SimBluetoothFacet::connected() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connected;
}

void SimBluetoothFacet::setConnected(const QStringList &names)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_connected = names;
    }
    notifyChanged();
}

QList<SimBluetoothFacet::Entry> SimBluetoothFacet::remembered() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_remembered;
}

// Cut or filled to kEntries places, as fromJson() does.
void SimBluetoothFacet::setRemembered(const QList<Entry> &entries)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_remembered = entries.mid(0, kEntries);
        while (m_remembered.size() < kEntries)
            m_remembered.append(Entry{QString(), '\0'});
    }
    notifyChanged();
}

// Tells no listener, since state() does not include this value; the same goes for the setters
// below.
void SimBluetoothFacet::setSupport(int value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_support = value & 0xFF;
}

void SimBluetoothFacet::setCapability(bool on)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_capability = on;
}

// The number is a report number over HID and a selector over UVC. Empty bytes remove the override,
// so an empty answer cannot be set.
void SimBluetoothFacet::setRawAnswer(int number, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (bytes.isEmpty())
        m_raw.remove(number);
    else
        m_raw.insert(number, bytes);
}

// Replaces the whole set. Over HID it may also hold the tag of the address request, 48, beside
// report numbers.
void SimBluetoothFacet::setUnanswered(const QSet<int> &numbers)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_unanswered = numbers;
}

QStringList SimBluetoothFacet::requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

void SimBluetoothFacet::clearRequests()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.clear();
}
