/*
 * Plays the key presses of a remote control into the device's HID facet as input reports. Scripted
 * presses come from fromJson() and immediate ones from press(), and both wait in m_script, sorted
 * by time. advanceTime() moves the clock, and both it and press() then call sendDue(), which sends
 * from the front until a press is not yet due or cannot be delivered. m_sendLock is taken before
 * m_lock, and m_lock is not held during a push.
 */
#include "SimRemoteFacet.h"

#include "SimHidFacet.h"
#include "sim/SimDevice.h"
#include "sim/SimWorld.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

const QString SimRemoteFacet::Key = QStringLiteral("remote");

std::unique_ptr<SimRemoteFacet> SimRemoteFacet::fromJson(const QJsonValue &config, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::unique_ptr<SimRemoteFacet>();
    };
    if (!config.isObject())
        return fail(QStringLiteral("not an object"));
    const QJsonObject o = config.toObject();
    auto f = std::make_unique<SimRemoteFacet>();
    f->m_interface = o.value(QStringLiteral("interface")).toInt(0);
    if (f->m_interface < 0)
        return fail(QStringLiteral("interface must not be negative"));
    for (const QJsonValue &v : o.value(QStringLiteral("keys")).toArray()) {
        const QJsonObject k = v.toObject();
        Press p;
        p.atMs = k.value(QStringLiteral("atMs")).toInt(-1);
        p.longKey = k.value(QStringLiteral("longKey")).toInt(0);
        p.key = k.value(QStringLiteral("key")).toInt(-1);
        // A missing atMs or key reads as -1 and is refused here, while a missing longKey counts as
        // 0.
        if (p.atMs < 0 || p.key < 0 || p.key > 0xFF || p.longKey < 0 || p.longKey > 0xFF)
            return fail(QStringLiteral("keys: each needs atMs and key, bytes 0 to 255"));
        f->m_script.append(p);
    }
    // sendDue() looks only at the first entry, so the list must be in time order. The stable sort
    // keeps presses with the same atMs in file order.
    std::stable_sort(f->m_script.begin(), f->m_script.end(),
                     [](const Press &a, const Press &b) { return a.atMs < b.atMs; });
    return f;
}

void SimRemoteFacet::registerWith(SimWorld *world)
{
    world->registerFacetType(Key, [](const QJsonValue &config, SimDevice &device) -> std::unique_ptr<SimFacet> {
        QString error;
        std::unique_ptr<SimRemoteFacet> f = fromJson(config, &error);
        if (!f)
            qWarning("[sim] device %s: remote: %s", qPrintable(device.uniqueId()), qPrintable(error));
        return f;
    });
}

// Only the low byte of each value is kept. Long key 1 with key 120 gives 07 01 78, followed by 29
// zero bytes.
QByteArray SimRemoteFacet::report(int longKey, int key)
{
    QByteArray b(kReportSize, '\0');
    b[0] = char(kReportId);
    b[1] = char(longKey);
    b[2] = char(key);
    return b;
}

QJsonValue SimRemoteFacet::state() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_pressed)
        return QJsonObject();
    return QJsonObject{{QStringLiteral("lastPressed"),
                        QJsonObject{{QStringLiteral("longKey"), m_last.longKey}, {QStringLiteral("key"), m_last.key}}}};
}

void SimRemoteFacet::advanceTime(int ms)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_elapsedMs += ms;
    }
    // Called after m_lock is released, because sendDue() takes it again.
    if (sendDue())
        notifyChanged();
}

void SimRemoteFacet::press(int longKey, int key)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Press p;
        p.atMs = m_elapsedMs;
        p.longKey = longKey;
        p.key = key;
        // After every press already due, before the later ones.
        int i = 0;
        // With 2500 ms elapsed and presses at 2000, 2500 and 3000, the new one goes to index 2,
        // ahead of the press at 3000.
        while (i < m_script.size() && m_script.at(i).atMs <= m_elapsedMs)
            ++i;
        m_script.insert(i, p);
    }
    if (sendDue())
        notifyChanged();
}

int SimRemoteFacet::pendingPresses() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_script.size();
}

bool SimRemoteFacet::sendDue()
{
    SimHidFacet *hid = device() ? device()->facet<SimHidFacet>() : nullptr;
    if (!hid)
        return false;
    // One sender at a time, so a press goes out once and in order.
    std::lock_guard<std::mutex> sending(m_sendLock);
    bool changed = false;
    for (;;) {
        Press next;
        int interfaceIndex = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_script.isEmpty() || m_script.first().atMs > m_elapsedMs)
                break;
            next = m_script.first();
            interfaceIndex = m_interface;
        }
        // Pushed outside the lock: the HID side may call back into the world.
        if (!hid->pushInputReport(interfaceIndex, report(next.longKey, next.key)))
            break;
        std::lock_guard<std::mutex> guard(m_lock);
        // Still the press just sent: press() inserts behind everything due, and m_sendLock keeps
        // other senders out.
        m_script.removeFirst();
        // Sending the same key twice leaves state() as it was, so only the first counts as a
        // change.
        changed = changed || !m_pressed || m_last.longKey != next.longKey || m_last.key != next.key;
        m_pressed = true;
        m_last = next;
    }
    return changed;
}
