#pragma once

#include "system/LaunchAgents.h"
#include "system/SystemTypes.h"

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// Reports camera and microphone permission states to an optional handler,
// and runs the RTSP assistant's watchdog: every 10 s the assistant's agent is
// unloaded while the smart director is off, and reloaded when it is on but
// the assistant does not run. GUI thread.
class AuthorizationObserver : public QObject
{
    Q_OBJECT
public:
    using AuthorizationChangedHandler = std::function<void(int videoStatus, int audioStatus)>;

    explicit AuthorizationObserver(QObject *parent = nullptr);
    static AuthorizationObserver *sharedInstance();
    static constexpr int kCheckMs = 10000;
    static constexpr int kReloadDelayMs = 2000;

    void startObserving();
    void checkAndRequestAccessForMediaType(MediaType type);
    void updateAuthorizationStatus();
    void setAuthorizationChangedHandler(AuthorizationChangedHandler handler) { m_handler = std::move(handler); }

    void startListeningRTSPAssistantState();
    // Whether a process of the user runs an executable whose path contains the text.
    static bool isProcessRunningWithName(const QString &name);
    // The executable path of the process; empty when it cannot be read.
    static QString getProcessNameForPID(qint64 pid);
    // "smart_director_enable" inside "smart_director_setting" of the shared settings.
    static bool isSmartDirectorEnable();
    // "rtsp_enable" of the shared settings: the single RTSP source is on.
    static bool isRtspEnable();

    // The assistant's agent: ZoltRTSPAssistant beside Orbicon.
    static LaunchAgentJob rtspAssistantJob();
    static void loadRTSPAssistant();
    static void unloadRTSPAssistant();

    QTimer *processCheckTimer() const { return m_processCheckTimer; }
    void setReloadDelayMs(int ms) { m_reloadDelayMs = ms; }

public slots:
    // One watchdog pass.
    void checkRTSPAssistant();

private:
    AuthorizationChangedHandler m_handler;
    QTimer *m_processCheckTimer = nullptr;
    int m_reloadDelayMs = kReloadDelayMs;
};
