#pragma once

#include "RtspBufferStore.h"
#include "TickThread.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <mutex>

class RtspStream;
class XPCClientManager;

// The RTSP assistant: watches the shared virtual-camera settings, pulls the
// configured RTSP streams and sends their pictures through the relay as
// "ZoltRTSPAssistant". One RTSP source ("rtsp_enable") or the RTSP sources
// of the smart-director layout; smart director wins when both are on.
//
// Threads: the settings timer (1 s) and the frame timer (60 Hz) run on
// threads of their own; the read loops call setCurRtspBuffer and the
// multi-stream completions from theirs. Each tick decides the mode and acts
// on it under m_modeMutex; the mode state itself is under m_stateMutex,
// curBuf under m_frameMutex, rtspBuffers under m_buffersMutex; no lock is held
// while a call goes to the relay.
class Assistant
{
public:
    enum Mode { ModeNone = -1, ModeSingle = 0, ModeSmartDirector = 1 };

    // The single stream's latest picture.
    struct RtspBuffer
    {
        QByteArray data;
        int width = 0;
        int height = 0;
        int lineSizeY = 0;
        int lineSizeUV = 0;
        int bufferSize = 0;
    };

    static QString clientName(); // "ZoltRTSPAssistant"
    // VirtualZirSettings.plist in the shared preferences folder.
    static QString settingsPath();

    Assistant(RtspStream *stream, XPCClientManager *relay, const QString &settingsPath);
    // Stops the timers and the stream's read loops, tells the relay it leaves.
    ~Assistant();
    Assistant(const Assistant &) = delete;
    Assistant &operator=(const Assistant &) = delete;

    // Registers with the relay and starts both timers.
    void initAssistant();
    void stopTimers();

    Mode stateCheckFor(QVariantMap *settings, bool *enable);
    void openOneRtspStreamWithSettings(const QVariantMap &settings, bool enable);
    void handleRTSPStream();
    void openSmartDirectStreamsWithSettings(const QVariantMap &settings, bool enable);
    bool onRTSPOpenSuccessForURL(const QString &url);
    void handleSmartDirectorStreams();
    void setCurRtspBuffer(const unsigned char *data, int width, int height, int lineSizeY, int lineSizeUV, int size);

    // The shared log redirect; present for the helper processes' common
    // start-up, the assistant keeps its log on standard error.
    static void redirectLogToDocuments();

    bool enableRTSP() const;

private:
    void settingsTick();
    void frameTick();
    void clearCurRtspBuffer();

    RtspStream *const m_stream;
    XPCClientManager *const m_relay;
    const QString m_settingsPath;

    TickThread m_timerDispatchSource;
    TickThread m_updateFromOrbiconTimer;

    mutable std::mutex m_frameMutex;
    RtspBuffer m_curBuf;

    // Held from reading the mode state to writing it, across the stream's
    // open and close: the two ticks decide one after the other.
    std::mutex m_modeMutex;
    mutable std::mutex m_stateMutex;
    bool m_enableRTSP = false;
    QString m_rtspUrl;
    QStringList m_rtspURLs;

    std::mutex m_buffersMutex;
    QHash<QString, RtspBufferStore> m_rtspBuffers;
};
