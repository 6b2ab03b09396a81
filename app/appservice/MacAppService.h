#pragma once

#include <QObject>
#include <QString>

// The desktop services the application asks for by one facade. Each unit
// makes its own facade; all of them forward to the one MacAppServiceOC,
// whose detector reports reach the facades handed to the starting calls.
class MacAppService : public QObject
{
    Q_OBJECT
public:
    explicit MacAppService(QObject *parent = nullptr);

    // True: standard error goes to the rotating files of the log folder,
    // re-chosen every second. False does nothing.
    void redirectLogToTxt(bool enable);
    // False hides every window of the application, true shows them again.
    static void showApplication(bool show);
    // The Option key is the Alt modifier here.
    static bool isOptionKeyPressed();
    // Keeps the session from idling while the application runs.
    static void disableAppNap();
    static void requestMediaPermissions();
    static void showTestWindows();
    // Adds or removes Orbicon from the programs started with the session.
    static void setLoginItem(bool add);
    // Percent of one CPU since the previous call; -1 on failure.
    static float getCPULoading();
    // The application that opens the address; empty when none does.
    static QString defaultBrowserName(const QString &url);
    static bool isOSVersionAtLeast(int major, int minor, int patch);
    // The reports reach the given facade's signals.
    static void startDetectingBlackApps(MacAppService *facade);
    static void startDetectingSleepWake(MacAppService *facade);
    // receiver's onUpdateNetStateChanged() slot is called on each network change.
    static void startListeningNetwork(QObject *receiver);

signals:
    void updateBlackApps(bool runningBlackApps, QString runningBlackAppsName);
    void updateSleepWakeState(bool isWake);
    void notifyNetStateChanged();

public slots:
    void onUpdateNetStateChanged();
};
