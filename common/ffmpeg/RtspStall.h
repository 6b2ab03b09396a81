#pragma once

#include "system/Paths.h"

#include <QSettings>
#include <QString>

#include <atomic>
#include <chrono>

// A camera that stops sending without closing its connection makes every
// read time out and try again for ever. After this long without a picture
// the readers treat the source as ended, so the owners' reconnect runs:
// tevo_setting_info.ini, [SETTING] rtspStallSeconds, default 10.
namespace RtspStall {

constexpr int kDefaultSeconds = 10;

inline QString settingFile()
{
    return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/tevo_setting_info.ini");
}

// The limit in milliseconds; a missing, unreadable or non-positive value is the default.
inline qint64 limitMs()
{
    bool ok = false;
    const int seconds =
        QSettings(settingFile(), QSettings::IniFormat).value(QStringLiteral("SETTING/rtspStallSeconds")).toInt(&ok);
    return qint64(ok && seconds > 0 ? seconds : kDefaultSeconds) * 1000;
}

inline qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When the last picture came; read by the reader's interrupt callback too.
class Watch
{
public:
    void start(qint64 limit)
    {
        m_limit = limit;
        m_last = nowMs();
        m_armed = true;
    }
    void stop() { m_armed = false; }
    void picture() { m_last = nowMs(); }
    bool stalled() const { return m_armed && nowMs() - m_last.load() > m_limit.load(); }
    qint64 limit() const { return m_limit; }

private:
    std::atomic<qint64> m_limit {qint64(kDefaultSeconds) * 1000};
    std::atomic<qint64> m_last {0};
    std::atomic<bool> m_armed {false};
};

} // namespace RtspStall
