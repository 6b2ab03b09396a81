#pragma once

#include "MicrophoneSink.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A microphone sink that records what a protocol did, one line per act:
// "send <bytes>", "text <message>", "preset <channel> <status>",
// "ptz <x> <y> <z> <area> <unit>", "voicestop", "tracking <n>",
// "timer <ms>", "connected <0|1>", "enabled <n>", "drop",
// "listen <group>:<port>", "unlisten".
class RecordingSink : public MicrophoneSink
{
public:
    void send(const QByteArray &bytes) override { acts << QStringLiteral("send ") + QString::fromUtf8(bytes); }
    void sendText(const QString &message) override { acts << QStringLiteral("text ") + message; }
    void reportPreset(int channel, const QString &status) override
    {
        acts << QStringLiteral("preset %1 %2").arg(channel).arg(status);
    }
    void reportPosition(int x, int y, int z, int area, int unit) override
    {
        acts << QStringLiteral("ptz %1 %2 %3 %4 %5").arg(x).arg(y).arg(z).arg(area).arg(unit);
    }
    void reportVoiceStop() override { acts << QStringLiteral("voicestop"); }
    void reportTracking(int value) override { acts << QStringLiteral("tracking %1").arg(value); }
    void startRequestTimer(int ms) override { acts << QStringLiteral("timer %1").arg(ms); }
    bool isConnected() const override { return connected; }
    void setConnected(bool value) override
    {
        connected = value;
        acts << QStringLiteral("connected %1").arg(int(value));
    }
    int enabled() const override { return enabledValue; }
    void setEnabled(int value) override
    {
        enabledValue = value;
        acts << QStringLiteral("enabled %1").arg(value);
    }
    void dropConnection() override { acts << QStringLiteral("drop"); }
    bool noticeListenerRunning() const override { return listening; }
    void startNoticeListener(const QString &group, int port) override
    {
        listening = true;
        acts << QStringLiteral("listen %1:%2").arg(group).arg(port);
    }
    void stopNoticeListener() override
    {
        listening = false;
        acts << QStringLiteral("unlisten");
    }

    // The acts that start with a prefix ("preset", "send", ...).
    QStringList only(const QString &prefix) const
    {
        QStringList out;
        for (const QString &a : acts)
            if (a.startsWith(prefix))
                out << a;
        return out;
    }
    QStringList take()
    {
        const QStringList out = acts;
        acts.clear();
        return out;
    }

    QStringList acts;
    bool connected = false;
    int enabledValue = 1;
    bool listening = false;
};
