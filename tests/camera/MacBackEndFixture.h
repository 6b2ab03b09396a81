#pragma once

// Worlds and probes of the per-device back end tests: one entry per device,
// the HID facet of a device, and a sleeper that counts the pauses of the
// HID retry loops instead of waiting.

#include "HidRetrySleeper.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace MacBackEndFixture {

// One camera of the maker with the maker's control table.
inline QByteArray camera(const char *productId, const char *name, const char *serial, const char *location,
                         const char *extra = "", const char *profile = "maker")
{
    return QStringLiteral(R"({"vendorId":"0x34a1","productId":"%1","serialNumber":"%2","name":"%3",
        "locationId":"%4","uvc":{"profile":"%5"}%6})")
        .arg(QLatin1String(productId), QLatin1String(serial), QLatin1String(name), QLatin1String(location),
             QLatin1String(profile), QLatin1String(extra))
        .toUtf8();
}

// A device of the maker with a HID interface only.
inline QByteArray hidOnly(const char *productId, const char *name, const char *serial, const char *location)
{
    return QStringLiteral(R"({"vendorId":"0x34a1","productId":"%1","serialNumber":"%2","name":"%3","locationId":"%4"})")
        .arg(QLatin1String(productId), QLatin1String(serial), QLatin1String(name), QLatin1String(location))
        .toUtf8();
}

inline QByteArray world(const QList<QByteArray> &devices)
{
    QByteArray json = "[";
    for (int i = 0; i < devices.size(); ++i)
        json += (i ? "," : "") + devices.at(i);
    return json + "]";
}

inline SimDevicePtr deviceBySerial(const QString &serial)
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices())
        if (d->serialNumber() == serial)
            return d;
    return nullptr;
}

inline SimHidFacet *hidOf(const QString &serial)
{
    SimDevicePtr d = deviceBySerial(serial);
    return d ? d->facet<SimHidFacet>() : nullptr;
}

inline SimUvcFacet *uvcBySerial(const QString &serial)
{
    SimDevicePtr d = deviceBySerial(serial);
    return d ? d->facet<SimUvcFacet>() : nullptr;
}

// The units of the logged UVC requests, in order.
inline QList<int> unitsOf(const QList<SimUvcFacet::LoggedRequest> &log)
{
    QList<int> units;
    for (const SimUvcFacet::LoggedRequest &r : log)
        units << r.unit();
    return units;
}

inline QByteArray hex(const QByteArray &bytes) { return bytes.toHex(' '); }

// A report of a given size that starts with the given bytes.
inline QByteArray report(const QByteArray &head, int size = 64)
{
    QByteArray r(size, '\0');
    r.replace(0, head.size(), head);
    return r;
}

// Counts the pauses per length; never waits.
class CountingSleeper
{
public:
    CountingSleeper()
    {
        HidRetrySleeper::set([this](unsigned us) {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_pauses[us];
        });
    }
    ~CountingSleeper() { HidRetrySleeper::set(HidRetrySleeper::Function()); }
    CountingSleeper(const CountingSleeper &) = delete;
    CountingSleeper &operator=(const CountingSleeper &) = delete;

    // "<count>x<microseconds>" per pause length, e.g. "100x200".
    QString text() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        QStringList parts;
        for (const auto &p : m_pauses)
            parts << QStringLiteral("%1x%2").arg(p.second).arg(p.first);
        return parts.join(QLatin1Char(' '));
    }

private:
    mutable std::mutex m_lock;
    std::map<unsigned, int> m_pauses;
};

// Collects the debug messages written while it lives. A hook sees each
// message after it was stored, outside the lock, so it may log itself.
class MessageLog
{
public:
    using Hook = std::function<void(const QString &message)>;

    explicit MessageLog(Hook hook = Hook()) : m_hook(std::move(hook))
    {
        current() = this;
        m_previous = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QStringList messages() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }
    // The position of the first message that starts with the text, or -1.
    int indexOf(const QString &start) const
    {
        const QStringList all = messages();
        for (int i = 0; i < all.size(); ++i)
            if (all.at(i).startsWith(start))
                return i;
        return -1;
    }

private:
    static MessageLog *&current()
    {
        static MessageLog *log = nullptr;
        return log;
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        MessageLog *log = current();
        if (!log)
            return;
        {
            std::lock_guard<std::mutex> guard(log->m_lock);
            log->m_messages << message;
        }
        if (log->m_hook)
            log->m_hook(message);
    }

    mutable std::mutex m_lock;
    QStringList m_messages;
    Hook m_hook;
    QtMessageHandler m_previous = nullptr;
};

} // namespace MacBackEndFixture
