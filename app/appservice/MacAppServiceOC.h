#pragma once

#include <QObject>

#include <functional>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class QTimer;

// The process-wide worker behind every MacAppService facade: it talks to the
// system stand-ins, runs the two daemon-registration loops and turns the
// detectors' reports into signals. Lives on the GUI thread from the first
// facade to the end of the process; the loops run on threads of their own,
// end when the application quits and are joined then.
class MacAppServiceOC : public QObject
{
    Q_OBJECT
public:
    static MacAppServiceOC *shared();

    void showApplication(bool show);
    bool setLoginItem(bool add);
    float getCPULoading();
    void disableAppNap();
    QString defaultBrowserName(const QString &url);
    bool isOSVersionAtLeast(int major, int minor, int patch);
    void requestMediaPermissions();
    bool isOptionKeyPressed();
    void redirectLogToTxt(bool enable);
    void showTestWindows();
    // Opens the approval panel unless it is open or everything is approved.
    void openApprovalPanel();

    void registerVideoXPCService();
    void registerAudioXPCService();
    void sendVirtualSettingToExtension();
    void relaunchForExtensionUpdate();
    void startAudioPlayThroughApp();
    // Starts the play-through program (argument "/bin/bash") and remembers it; its pid or -1.
    qint64 startPlayThroughProcess();
    // Stops the play-through processes this process started that still run.
    void stopAudioPlayThroughApp();

    // The registration loops' pause between tries (1000 ms).
    void setRegistrationRetryMs(int ms);
    // Ends the registration loops and waits for them.
    void stopRegistrations();
    // Whether a registration loop still runs.
    bool registrationsRunning() const;
    // What relaunchForExtensionUpdate does after starting the new instance
    // (quits the application); tests put their own.
    void setQuitHandler(std::function<void()> quit);

    // Reports of the detectors.
    void reportBlackApps(bool running, const QString &names) { emit updateBlackApps(running, names); }
    void reportSleepWakeState(bool isWake) { emit updateSleepWakeState(isWake); }
    void reportNetStateChanged() { emit updateNetStateChanged(); }

    // The play-through program beside Orbicon.
    static QString playThroughPath();

signals:
    void updateBlackApps(bool runningBlackApps, QString runningBlackAppsName);
    void updateSleepWakeState(bool isWake);
    void updateNetStateChanged();

private:
    MacAppServiceOC();
    ~MacAppServiceOC() override;
    // Runs work on a registration thread until it answers true or the loops end.
    bool retryUntil(const std::function<bool()> &attempt);
    void startLoop(std::function<void()> body);
    void onMain(std::function<void()> work);
    // From a loop: runs work on the main thread and waits for it; false when the loops end first.
    bool onMainAndWait(std::function<void()> work);

    QTimer *m_logTimer = nullptr;
    std::function<void()> m_quit;

    mutable std::mutex m_loopMutex;
    std::condition_variable m_loopWake;
    bool m_stopping = false;
    int m_retryMs = 1000;
    std::vector<std::thread> m_loops;
    std::atomic<int> m_running {0};

    std::mutex m_playThroughMutex;
    std::vector<qint64> m_playThroughPids;
};
