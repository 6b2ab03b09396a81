/*
 * Builds the audio endpoints of a simulated device from its JSON configuration and holds them for
 * reading and changing. A factory registered with the world turns the configuration into a facet,
 * or logs a warning and yields null. From then on one mutex guards the endpoint list: readers get
 * copies, and changes are made in place under the lock. The change notification goes out after the
 * lock is released, so code that reacts to it can read the facet again.
 */
#include "SimAudioFacet.h"

#include "sim/SimDevice.h"
#include "sim/SimWorld.h"

#include <QJsonArray>
#include <QJsonObject>

const QString SimAudioFacet::Key = QStringLiteral("audio");

namespace {

// Returns false with the reason in why. A missing or null direction is valid and gets no channels,
// whereas an object that leaves out "channels" gets one.
bool readDirection(const QJsonValue &v, SimAudioFacet::Direction *d, QString *why)
{
    if (v.isUndefined() || v.isNull()) {
        d->channels = 0;
        return true;
    }
    if (!v.isObject()) {
        *why = QStringLiteral("a direction is not an object");
        return false;
    }
    const QJsonObject o = v.toObject();
    d->channels = o.value(QStringLiteral("channels")).toInt(1);
    d->volume = float(o.value(QStringLiteral("volume")).toDouble(0.5));
    d->mute = o.value(QStringLiteral("mute")).toBool(false);
    d->levelDb = o.value(QStringLiteral("level")).toDouble(-20);
    d->mainVolume = o.value(QStringLiteral("mainVolume")).toBool(true);
    // A null, like anything else that is not a number, becomes -1, the mark for a channel without
    // a control: [0.5, null] is stored as 0.5 and -1.
    for (const QJsonValue &c : o.value(QStringLiteral("channelVolumes")).toArray())
        d->channelVolumes.append(c.isDouble() ? float(c.toDouble()) : -1.0f);
    // The key's presence alone creates the control; a value that is not a number leaves it at 0.5.
    d->hasBalance = o.contains(QStringLiteral("balance"));
    d->balance = float(o.value(QStringLiteral("balance")).toDouble(0.5));
    // Zero channels pass the check and mean the same as leaving the direction out.
    if (d->channels < 0 || d->volume < 0 || d->volume > 1) {
        *why = QStringLiteral("channels or volume out of range");
        return false;
    }
    return true;
}

QJsonObject directionState(const SimAudioFacet::Direction &d)
{
    QJsonObject o;
    o.insert(QStringLiteral("volume"), double(d.volume));
    o.insert(QStringLiteral("mute"), d.mute);
    if (!d.channelVolumes.isEmpty()) {
        QJsonArray channels;
        // The negative marks turn back into null, so that an entry's position still tells its
        // channel.
        for (float v : d.channelVolumes)
            channels.append(v < 0 ? QJsonValue() : QJsonValue(double(v)));
        o.insert(QStringLiteral("channelVolumes"), channels);
    }
    if (d.hasBalance)
        o.insert(QStringLiteral("balance"), double(d.balance));
    return o;
}

} // namespace

// The location is written as hex padded to eight digits, so 0x1420 becomes 00001420.
QString SimAudioFacet::defaultUid(const SimDevice &device)
{
    return QStringLiteral("AppleUSBAudioEngine:Zolt:%1:%2:%3:1")
        .arg(device.name(), device.serialNumber())
        .arg(device.locationId(), 8, 16, QLatin1Char('0'));
}

// Returns null and fills error, if given, when the configuration cannot be used. One bad endpoint
// rejects the whole facet, including the endpoints already read.
std::unique_ptr<SimAudioFacet> SimAudioFacet::fromJson(const QJsonValue &config, const SimDevice &device, QString *error)
{
    auto facet = std::make_unique<SimAudioFacet>();
    if (config.isBool()) {
        Endpoint e;
        e.uid = defaultUid(device);
        e.name = device.name();
        e.input.channels = 1;
        e.output.channels = 2;
        facet->m_endpoints.append(e);
        return facet;
    }
    if (!config.isObject()) {
        if (error)
            *error = QStringLiteral("not an object");
        return nullptr;
    }
    // An object without an "endpoints" array is valid and gives a facet with no endpoints.
    const QJsonArray list = config.toObject().value(QStringLiteral("endpoints")).toArray();
    int n = 0;
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        Endpoint e;
        e.uid = o.value(QStringLiteral("uid")).toString();
        // The suffix keeps generated uids apart within one device: entry 0 gets the plain default,
        // entry 2 gets the default followed by ":2". The number counts entries that bring their
        // own uid as well.
        if (e.uid.isEmpty())
            e.uid = defaultUid(device) + (n ? QStringLiteral(":%1").arg(n) : QString());
        e.name = o.value(QStringLiteral("name")).toString(device.name());
        QString why;
        if (!readDirection(o.value(QStringLiteral("input")), &e.input, &why)
            || !readDirection(o.value(QStringLiteral("output")), &e.output, &why)) {
            if (error)
                *error = QStringLiteral("endpoint %1: %2").arg(n).arg(why);
            return nullptr;
        }
        e.hasVolume = o.value(QStringLiteral("hasVolume")).toBool(true);
        e.volumeSettable = o.value(QStringLiteral("volumeSettable")).toBool(true);
        e.hasMute = o.value(QStringLiteral("hasMute")).toBool(true);
        e.muteSettable = o.value(QStringLiteral("muteSettable")).toBool(true);
        e.readFails = o.value(QStringLiteral("readFails")).toBool(false);
        e.inputName = o.value(QStringLiteral("inputName")).toString();
        e.outputName = o.value(QStringLiteral("outputName")).toString();
        e.loopback = o.value(QStringLiteral("loopback")).toBool(false);
        facet->m_endpoints.append(e);
        ++n;
    }
    return facet;
}

void SimAudioFacet::registerWith(SimWorld *world)
{
    world->registerFacetType(Key, [](const QJsonValue &config, SimDevice &device) -> std::unique_ptr<SimFacet> {
        QString error;
        std::unique_ptr<SimAudioFacet> f = fromJson(config, device, &error);
        if (!f)
            qWarning("[sim] device %s: audio: %s", qPrintable(device.uniqueId()), qPrintable(error));
        return f;
    });
}

QJsonValue SimAudioFacet::state() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QJsonArray list;
    for (const Endpoint &e : m_endpoints) {
        QJsonObject o;
        o.insert(QStringLiteral("uid"), e.uid);
        if (e.input.channels)
            o.insert(QStringLiteral("input"), directionState(e.input));
        if (e.output.channels)
            o.insert(QStringLiteral("output"), directionState(e.output));
        list.append(o);
    }
    return list;
}

QList<SimAudioFacet::Endpoint> SimAudioFacet::endpoints() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_endpoints;
}

bool SimAudioFacet::endpoint(const QString &uid, Endpoint *out) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Endpoint &e : m_endpoints) {
        if (e.uid == uid) {
            *out = e;
            return true;
        }
    }
    return false;
}

// The change runs with the lock held, so it must not call back into this facet: the mutex is not
// recursive and would deadlock. If two endpoints share a uid, the first one is changed. The
// notification goes out for a found endpoint even when the change left its values as they were.
bool SimAudioFacet::update(const QString &uid, const std::function<void(Endpoint &)> &change)
{
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Endpoint &e : m_endpoints) {
            if (e.uid == uid) {
                change(e);
                found = true;
                break;
            }
        }
    }
    if (found)
        notifyChanged();
    return found;
}

void SimAudioFacet::addEndpoint(const Endpoint &e)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_endpoints.append(e);
    }
    notifyChanged();
}
