/*
 * Answers reads and writes of four selectors on unit base + 6 from two stored signals, a mode flag
 * and a source number. SimUvcFacet asks claimsUvc first and then calls handleUvc, which checks the
 * length and serves or changes the state; amendUvcRead afterwards patches the plug bits into
 * another unit's status word. Requests, setters and state() share the members under m_lock, and
 * changes are announced only after that lock is released. fromJson builds the facet from the
 * devices file, and registerWith makes it available to the world under Key.
 */
#include "SimPresentFacet.h"

#include "SimDevice.h"
#include "SimWorld.h"

#include <QJsonObject>
#include <QtEndian>

#include <cstring>

const QString SimPresentFacet::Key = QStringLiteral("present");

namespace {

enum Selector { InputRecord = 1, OutputRecord = 2, PresentMode = 3, ActiveSource = 4 };
// Selector of the status word on m_wordUnit (base + 4), not one of the four served on m_unit.
constexpr int kStatusSelector = 11;
constexpr int kMiracast = 2;

// Every selector other than the two records gets length 1, so this gives a meaningful answer only
// for selectors that claimsUvc has let through.
int lengthOf(int selector)
{
    return selector == InputRecord || selector == OutputRecord ? SimPresentFacet::kRecordLength : 1;
}

SimPresentFacet::Signal signalFromJson(const QJsonObject &o)
{
    SimPresentFacet::Signal s;
    s.name = o.value(QStringLiteral("name")).toString().toUtf8();
    s.width = o.value(QStringLiteral("width")).toInt();
    s.height = o.value(QStringLiteral("height")).toInt();
    s.frameRate = o.value(QStringLiteral("frameRate")).toInt();
    // A signal that is described at all counts as plugged unless it says otherwise: { "name":
    // "HDMI 1" } is plugged, a missing or empty object is not.
    s.plugged = o.value(QStringLiteral("plugged")).toBool(!o.isEmpty());
    return s;
}

QJsonObject signalJson(const SimPresentFacet::Signal &s)
{
    return QJsonObject{{QStringLiteral("name"), QString::fromUtf8(s.name)},
                       {QStringLiteral("width"), s.width},
                       {QStringLiteral("height"), s.height},
                       {QStringLiteral("frameRate"), s.frameRate},
                       {QStringLiteral("plugged"), s.plugged}};
}

} // namespace

std::unique_ptr<SimPresentFacet> SimPresentFacet::fromJson(const QJsonValue &config, const SimDevice &device,
                                                           QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::unique_ptr<SimPresentFacet>();
    };
    if (!config.isObject())
        return fail(QStringLiteral("not an object"));
    const QJsonObject o = config.toObject();
    auto f = std::make_unique<SimPresentFacet>();
    // The base comes from the device's "uvc" entry with the same default of 1 that
    // SimUvcFacet::fromJson uses, so both facets number the units alike. Base 1 gives units 7 and
    // 5.
    const int base = device.config().value(QStringLiteral("uvc")).toObject().value(QStringLiteral("xuBase")).toInt(1);
    f->m_unit = base + 6;
    f->m_wordUnit = base + 4;
    f->m_presentMode = o.value(QStringLiteral("presentMode")).toInt(0) != 0;
    f->m_source = o.value(QStringLiteral("source")).toInt(1);
    // handleUvc enforces the same range of 0 to 2 on writes.
    if (f->m_source < 0 || f->m_source > kMiracast)
        return fail(QStringLiteral("source must be 0 to 2"));
    f->m_input = signalFromJson(o.value(QStringLiteral("input")).toObject());
    f->m_output = signalFromJson(o.value(QStringLiteral("output")).toObject());
    return f;
}

void SimPresentFacet::registerWith(SimWorld *world)
{
    world->registerFacetType(Key, [](const QJsonValue &config, SimDevice &device) -> std::unique_ptr<SimFacet> {
        QString error;
        std::unique_ptr<SimPresentFacet> f = fromJson(config, device, &error);
        if (!f)
            qWarning("[sim] device %s: present: %s", qPrintable(device.uniqueId()), qPrintable(error));
        return f;
    });
}

// Starting from zeros pads a short name. A name of 32 bytes or more fills the field completely,
// with no zero after it, and the cut counts bytes, not characters.
QByteArray SimPresentFacet::record(const Signal &signal)
{
    char b[kRecordLength] = {};
    const QByteArray name = signal.name.left(kNameLength);
    std::memcpy(b, name.constData(), size_t(name.size()));
    qToLittleEndian<qint32>(signal.width, b + 32);
    qToLittleEndian<qint32>(signal.height, b + 36);
    qToLittleEndian<qint32>(signal.frameRate, b + 40);
    return QByteArray(b, kRecordLength);
}

QJsonValue SimPresentFacet::state() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return QJsonObject{{QStringLiteral("presentMode"), m_presentMode ? 1 : 0},
                       {QStringLiteral("source"), m_source},
                       {QStringLiteral("input"), signalJson(m_input)},
                       {QStringLiteral("output"), signalJson(m_output)}};
}

// The length is ignored on purpose: a request of the wrong size is still claimed and then refused
// by handleUvc, instead of falling through to the camera's own table.
bool SimPresentFacet::claimsUvc(int unit, int selector, int) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return unit == m_unit && selector >= InputRecord && selector <= ActiveSource;
}

// Returning false fails the request. For a set, data must hold at least length bytes; SimUvcFacet
// checks that before calling.
bool SimPresentFacet::handleUvc(bool set, int, int selector, int length, QByteArray &data)
{
    if (length != lengthOf(selector))
        return false;
    // Noted under the lock but acted on after it. m_lock is not recursive, so a listener that
    // called state() from inside the locked block would deadlock.
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        switch (selector) {
        case InputRecord:
        case OutputRecord:
            if (set)
                return false;
            data = record(selector == InputRecord ? m_input : m_output);
            break;
        case PresentMode:
            if (set) {
                // Only 0 and 1 are accepted; a value such as 2 is refused and the mode stays as it
                // was.
                const bool on = quint8(data.at(0)) == 1;
                if (!on && quint8(data.at(0)) != 0)
                    return false;
                changed = on != m_presentMode;
                m_presentMode = on;
            } else {
                data = QByteArray(1, char(m_presentMode ? 1 : 0));
            }
            break;
        default:
            if (set) {
                const int value = quint8(data.at(0));
                if (value > kMiracast)
                    return false;
                changed = value != m_source;
                m_source = value;
            } else {
                data = QByteArray(1, char(m_source));
            }
            break;
        }
    }
    if (changed)
        notifyChanged();
    return true;
}

// Recomputes both plug bits and keeps the other fourteen. With only the input plugged, 0x0303 is
// first cleared to 0x0003 and then becomes 0x0103. Answers that are not two bytes long are left
// alone.
void SimPresentFacet::amendUvcRead(int unit, int selector, QByteArray &data) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (unit != m_wordUnit || selector != kStatusSelector || data.size() != 2)
        return;
    quint16 word = qFromLittleEndian<quint16>(data.constData());
    word &= quint16(~(kInputPlugged | kOutputPlugged));
    if (m_input.plugged)
        word |= kInputPlugged;
    if (m_output.plugged)
        word |= kOutputPlugged;
    qToLittleEndian<quint16>(word, data.data());
}

bool SimPresentFacet::presentMode() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_presentMode;
}

int SimPresentFacet::source() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_source;
}

// Unlike a write through handleUvc, this takes the value without a range check and notifies even
// when nothing changed.
void SimPresentFacet::setSource(int value)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_source = value;
    }
    notifyChanged();
}

void SimPresentFacet::setInput(const Signal &signal)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_input = signal;
    }
    notifyChanged();
}

void SimPresentFacet::setOutput(const Signal &signal)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_output = signal;
    }
    notifyChanged();
}
