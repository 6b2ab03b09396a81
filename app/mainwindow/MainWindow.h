#pragma once

#include "MainWindowHub.h"
#include "UiScale.h"

#include <QLocale>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <QVariant>

#include <functional>

class Agent;
class MacAppService;
class QAction;
class QMenu;
class QTranslator;
class QVBoxLayout;
class UiDataForm;

// The application's only top-level window. It normally stays hidden (the
// application is driven from the web page) and lives in the tray, whose menu
// opens the page or quits. It owns the camera hub and makes the agent side's
// root.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    using AgentFactory = std::function<Agent *()>;

    MainWindow(QWidget *parent, bool background);
    // Makes the agent side with the given factory (tests).
    MainWindow(QWidget *parent, bool background, AgentFactory makeAgent);
    ~MainWindow() override;

    // The translation chosen for a language and country.
    struct LanguageChoice
    {
        int index; // 0 English, 1 Japanese, 2 Simplified Chinese, 3 Traditional Chinese
        QString fileName;
    };
    static LanguageChoice languageFor(QLocale::Language language, QLocale::Country country);
    // The translation file of a name: <app dir>/../Resources/language/<name>.qm
    static QString translationPath(const QString &fileName);
    // Logical DPI / 96 above 1 on a primary screen of at least 1920 pixels.
    static bool isLargeHighDensityScreen();

    int languageIndex = 0;

    MainWindowHub *hub() const { return m_hub; }
    Agent *agent() const { return m_agent; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QMenu *trayMenu() const { return m_trayMenu; }
    QAction *quitAction() const { return m_quitAction; }
    QAction *debugAction() const { return m_debugAction; }
    MacAppService *appService() const { return m_appService; }
    UiDataForm *dataForm() const { return m_dataForm; }

signals:
    void disableCamera();
    void restoreWidget();
    void resetStyleSheet(int language);
    void signalLanguage(int language);
    void changePosition(int x, int y);
    void refreshRemoteControlBackground();
    void sendCommand(int commane, QVariant data1 = QVariant(), QVariant data2 = QVariant(),
                     QVariant data3 = QVariant(), QVariant data4 = QVariant(), QVariant data5 = QVariant(),
                     QVariant data6 = QVariant(), QVariant data7 = QVariant());
    // Every tray balloon, as it is shown (the tray may not be visible).
    void trayMessageShown(QString title, QString text);

public slots:
    void onOpenLiveCamera(bool enabled, int cameraHeight);
    void onOpenLiveStartup(bool isStartup);
    void onOpenLiveFullScreen(bool enabled, int height);
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void onVideoUsedbyOthers();
    void onTrayMessageClicked();
    void onRestoreAction();
    void onKeyProcedure(int key, bool pressed);
    void onLoadLanguage(int lanIndex = -1, int country = -1);
    void onRestoreFromTray();
    void onRemoteAccess();
    void onCloseApp();
    void onRemoteISP(int running);
    void onMenuAboutToShow();
    void onDebugAction();
    void showFromDock();
    void onUpdateBlackApps(bool runningBlackApps, QString runningBlackAppsName);
    void onUpdateSleepWakeState(bool isWake);
    void showBlackAppsWarning();
    void onApplicationStateChanged(Qt::ApplicationState state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setupUi();
    void adjustForLargeScreen();
    void createTrayIcon();
    void connectVideoUsedNotice();
    void showTrayMessage(const QString &title, const QString &text, int msecs);
    void connectHub();
    void connectFirmwareDialog();
    void toggleDataForm();

    QWidget *centralArea = nullptr;
    QVBoxLayout *centralWidgetLayout = nullptr;
    MainWindowHub *m_hub = nullptr;
    UiDataForm *m_dataForm = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_trayMenu = nullptr;
    QAction *m_debugAction = nullptr;
    QAction *m_separatorAction = nullptr;
    QAction *m_restoreAction = nullptr;
    QAction *m_quitAction = nullptr;
    QTranslator *m_translator = nullptr;
    MacAppService *m_appService = nullptr;

    bool fullScreen = false;
    bool startup = false;
    bool background = false;
    bool remoteIspRunning = false;
    bool controlHeld = false;

    bool blackAppsRunning = false;
    QString blackAppsNames;
    bool blackAppsWarningArmed = true;

    Agent *m_agent = nullptr;
};
