#pragma once

// Fuzz targets of the microphone protocols. A target is written once with
// ORBICON_FUZZ_TARGET: under -DORBICON_FUZZ=ON it is a libFuzzer entry
// point; in a normal build it registers with the seed replay test.
//
// An input is a sequence of reads separated by the byte 0x01.

#include "FuzzRegistry.h"
#include "RecordingSink.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace FuzzHarness {

inline void quiet()
{
    static const bool once = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("orbicon.*=false"));
        return true;
    }();
    Q_UNUSED(once)
}

inline QList<QByteArray> reads(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)).split('\x01');
}

// A sink that checks what a protocol reports: channels 1 to 8 only, the
// statuses "SoundStart" and "SoundEnd" only (Shure may send an empty one),
// speakerphone units 1 to 4. Nothing is kept, so long inputs stay small.
class CheckingSink : public RecordingSink
{
public:
    explicit CheckingSink(bool emptyStatusAllowed = false) : m_emptyStatus(emptyStatusAllowed) {}

    void send(const QByteArray &) override {}
    void sendText(const QString &) override {}
    void reportPreset(int channel, const QString &status) override
    {
        ++reports;
        if (channel < 1 || channel > 8)
            onViolation()(QStringLiteral("channel %1").arg(channel));
        if (status != QLatin1String("SoundStart") && status != QLatin1String("SoundEnd")
            && !(m_emptyStatus && status.isEmpty()))
            onViolation()(QStringLiteral("status \"%1\"").arg(status));
    }
    void reportPosition(int, int, int, int, int unit) override
    {
        ++reports;
        if (unit < 1 || unit > 4)
            onViolation()(QStringLiteral("unit %1").arg(unit));
    }
    void reportVoiceStop() override { ++reports; }
    void reportTracking(int) override { ++reports; }
    void startRequestTimer(int ms) override
    {
        if (ms <= 0)
            onViolation()(QStringLiteral("timer %1").arg(ms));
    }
    void setConnected(bool value) override { connected = value; }
    void setEnabled(int value) override { enabledValue = value; }
    void dropConnection() override {}
    void startNoticeListener(const QString &, int) override { listening = true; }
    void stopNoticeListener() override { listening = false; }

    int reports = 0;

private:
    const bool m_emptyStatus;
};

} // namespace FuzzHarness

