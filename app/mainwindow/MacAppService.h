#pragma once

#include <QObject>
#include <QString>

class QTimer;

// The desktop services the shell asks for by one facade. This holds what the
// main window and start-up use so far; the detectors behind updateBlackApps
// and updateSleepWakeState report through it once they exist.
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
    // The Option key of the Parts is the Alt modifier here.
    static bool isOptionKeyPressed();
    // Nothing to do on this platform: no application nap, no media
    // permission gate, no developer windows yet.
    static void disableAppNap() {}
    static void requestMediaPermissions() {}
    static void showTestWindows();

signals:
    void updateBlackApps(bool runningBlackApps, QString runningBlackAppsName);
    void updateSleepWakeState(bool isWake);

private:
    QTimer *logTimer = nullptr;
};
