#pragma once

#include <QWidget>

class UiCMSManager;

// Takes the camera hub's place in the main window until the hub joins the
// build: it has the hub's signals and slots that the window connects, and
// builds the command executor the hub owns, so the window, the agent side
// and the web server start as they will with the hub.
class CameraHubStandIn : public QWidget
{
    Q_OBJECT
public:
    CameraHubStandIn(QWidget *parent, bool background);

    bool cameraViewOn() const { return false; }
    void initStartupView() {}
    void leaveFullScreen() {}
    void hideFullScreenControls() {}

signals:
    void openLiveCamera(bool enabled, int cameraHeight);
    void NotifyVideoUsedbyOthers();
    void NotifyRemoteAccess();
    void openLiveStartup(bool isStartup);
    void openLiveFullScreen(bool enabled, int height);
    void changeLanguage(int lanIndex, int country);
    void restoreFromTray();
    void remoteISP(int running);
    void setCoordinate(int x, int y, int w, int h);
    void setPTZNotify(float pan, float tilt, float zoom);

public slots:
    void onWindowClose() {}
    void onResetStyleSheet(int) {}
    void onSignalLanguage(int) {}
    void onChangePosition(int, int) {}
    void onRefreshRemoteControlBackground() {}

private:
    UiCMSManager *executor = nullptr;
};
