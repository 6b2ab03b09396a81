/*
 * Builds the main window around the camera hub and ties it to the tray icon, the language, the
 * data overlay and the warnings. The hub drives the placement: its startup and full-screen signals
 * merely set flags, which onOpenLiveCamera reads when it sizes and places the window. A close by
 * the user hides the application while the tray icon is visible, and the tray's Quit ends it. The
 * camera notice and the warning about other applications are each held back after being shown,
 * until user activity or a change of application state allows them again.
 */
#include "MainWindow.h"
#include "LogCategories.h"

#include "Agent.h"
#include "BigData.h"
#include "HubFirmwareDialog.h"
#include "IniSettings.h"
#include "MacAppService.h"
#include "PlistReader.h"
#include "UiDataForm.h"
#include "UiCMSManager.h"
#include "UVCZirRegistry.h"
#include "WebPage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopWidget>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <cstdio>

namespace {
const int kNormalWidth = 500;
const int kNormalHeight = 720;
// On a large screen the normal 500 x 720 becomes 675 x 972.
const double kLargeFactor = 1.35;
// Qt's default maximum size, which stands for no limit; adjustForLargeScreen must not scale it.
const int kWidgetSizeMax = 16777215;

// Tries the widget's own screen, then the primary one, then a fixed size, so the placing
// arithmetic has a real width and height even with no screen.
QRect screenGeometryOf(const QWidget *widget)
{
    QScreen *screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
}
} // namespace

// Hands on a factory rather than an agent, because the agent may only be made at the end of the
// other constructor, once the hub and tray exist.
MainWindow::MainWindow(QWidget *parent, bool background)
    : MainWindow(parent, background, [] { return new Agent(nullptr); })
{
}

MainWindow::MainWindow(QWidget *parent, bool backgroundMode, AgentFactory makeAgent)
    : QMainWindow(parent)
    , background(backgroundMode)
{
    m_appService = new MacAppService(this);
    m_appService->redirectLogToTxt(true);

    m_translator = new QTranslator(this);
    setupUi();
    // -1 stands for the system's language and country. This has to come before createTrayIcon,
    // which fetches its translated menu texts just once.
    onLoadLanguage(-1, -1);

    UVCZirRegistry::instance()->backgroundMode = background;

    m_hub = new MainWindowHub(this, background);
    m_dataForm = new UiDataForm(this);
    m_dataForm->hide();
    connect(this, &MainWindow::changePosition, m_dataForm, &UiDataForm::onChangePosition);
    connect(m_dataForm, &UiDataForm::keyPressed, this, &MainWindow::onKeyProcedure);
    connect(m_hub, &MainWindowHub::setCoordinate, m_dataForm, &UiDataForm::onSetCoordinate);
    connect(m_hub, &MainWindowHub::setPTZNotify, m_dataForm, &UiDataForm::onSetPTZ);
    connectFirmwareDialog();
    // Walks all widgets that exist now, so the hub and the data form must be built before it.
    // Widgets made later, such as the tray menu, are not scaled.
    adjustForLargeScreen();

    centralWidgetLayout->insertWidget(0, m_hub);
    // Connected before the startup view is set up, so that a signal the hub sends from there
    // already finds its slot.
    connectHub();
    if (!background)
        m_hub->initStartupView();
    m_hub->reportCameraSettings();

    installEventFilter(this);
    // No global hot key carries F1, so the overlay also answers Control+F1
    // pressed in this window.
    auto *overlayKey = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_F1), this);
    overlayKey->setContext(Qt::WindowShortcut);
    connect(overlayKey, &QShortcut::activated, this, &MainWindow::toggleDataForm);

    // Both signals reach the hub through connectHub and carry the index onLoadLanguage chose;
    // largeScreen was set by adjustForLargeScreen.
    if (UVCZirRegistry::instance()->largeScreen)
        emit resetStyleSheet(languageIndex);
    emit signalLanguage(languageIndex);

    createTrayIcon();

    blackAppsRunning = false;
    blackAppsNames.clear();
    blackAppsWarningArmed = true;

    connect(m_appService, &MacAppService::updateBlackApps, this, &MainWindow::onUpdateBlackApps);
    connect(m_appService, &MacAppService::updateSleepWakeState, this, &MainWindow::onUpdateSleepWakeState);
    MacAppService::startDetectingBlackApps(m_appService);
    MacAppService::startDetectingSleepWake(m_appService);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MainWindow::onApplicationStateChanged);
    MacAppService::disableAppNap();

    // Kept for the life of the process; the destructor leaves it alone.
    m_agent = makeAgent();

    // The program-start page view, delivered once.
    BigData *bigData = BigData::instance();
    // The link exists just around this one emit, so a later sendCommand does not reach BigData
    // through it.
    const QMetaObject::Connection link = connect(this, &MainWindow::sendCommand, bigData, &BigData::receiveCommand);
    emit sendCommand(BigData::Program_start, -1, -1, -1, -1, -1, -1, -1);
    disconnect(link);
}

// QObject would delete these children anyway, but only after this class's own members are gone.
// Deleting them here lets the hub go first, while the window is still whole, and the cleared
// pointers let the slots that test them see that an object has gone.
MainWindow::~MainWindow()
{
    delete m_hub;
    m_hub = nullptr;
    delete m_trayIcon;
    m_trayIcon = nullptr;
    delete m_dataForm;
    m_dataForm = nullptr;
    delete m_translator;
    m_translator = nullptr;
}

void MainWindow::connectFirmwareDialog()
{
    installHubFirmwareDialog(m_hub, background);
}

void MainWindow::connectHub()
{
    connect(m_hub, &MainWindowHub::openLiveCamera, this, &MainWindow::onOpenLiveCamera);
    // Made by its own method because this link is cut and made again during the run, unlike the
    // others here.
    connectVideoUsedNotice();
    connect(m_hub, &MainWindowHub::NotifyRemoteAccess, this, &MainWindow::onRemoteAccess);
    connect(this, &MainWindow::disableCamera, m_hub, &MainWindowHub::onWindowClose);
    connect(this, &MainWindow::resetStyleSheet, m_hub, &MainWindowHub::onResetStyleSheet);
    connect(this, &MainWindow::signalLanguage, m_hub, &MainWindowHub::onSignalLanguage);
    connect(this, &MainWindow::changePosition, m_hub, &MainWindowHub::onChangePosition);
    connect(this, &MainWindow::refreshRemoteControlBackground, m_hub,
            &MainWindowHub::onRefreshRemoteControlBackground);
    connect(m_hub, &MainWindowHub::openLiveStartup, this, &MainWindow::onOpenLiveStartup);
    connect(m_hub, &MainWindowHub::openLiveFullScreen, this, &MainWindow::onOpenLiveFullScreen);
    connect(m_hub, &MainWindowHub::changeLanguage, this, &MainWindow::onLoadLanguage);
    connect(m_hub, &MainWindowHub::restoreFromTray, this, &MainWindow::onRestoreFromTray);
    connect(m_hub, &MainWindowHub::remoteISP, this, &MainWindow::onRemoteISP);
}

void MainWindow::setupUi()
{
    // adjustForLargeScreen knows the main window by this name and skips it; under another name the
    // window would be scaled twice.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MainWindow"));
    resize(kNormalWidth, kNormalHeight);
    setWindowTitle(QStringLiteral("Zolt Orbicon"));
    centralArea = new QWidget(this);
    centralArea->setObjectName(QStringLiteral("centralWidget"));
    centralWidgetLayout = new QVBoxLayout(centralArea);
    centralWidgetLayout->setObjectName(QStringLiteral("centralWidgetLayout"));
    centralWidgetLayout->setSpacing(6);
    centralWidgetLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(centralArea);
}

// ------------------------------------------------------------- languages

MainWindow::LanguageChoice MainWindow::languageFor(QLocale::Language language, QLocale::Country country)
{
    if (language == QLocale::Japanese)
        return {1, QStringLiteral("Japanese")};
    if (language == QLocale::Chinese && country == QLocale::China)
        return {2, QStringLiteral("Simplified Chinese")};
    if (language == QLocale::Chinese && country == QLocale::Taiwan)
        return {3, QStringLiteral("Traditional Chinese")};
    // Everything else is English, including Chinese with a country other than China or Taiwan,
    // such as Hong Kong.
    return {0, QStringLiteral("English")};
}

QString MainWindow::translationPath(const QString &fileName)
{
    // Resolved from the executable's folder, not the working directory, so it does not matter
    // where the program is started from.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/language/") + fileName
           + QStringLiteral(".qm");
}

bool MainWindow::isLargeHighDensityScreen()
{
    // Both tests must hold: a scale above 1 on a narrower primary screen is not large, nor is a
    // wide screen at scale 1. Without a primary screen the answer is no.
    const QScreen *primary = QGuiApplication::primaryScreen();
    return getUiScaleFactor() > 1.0f && primary && primary->geometry().width() >= 1920;
}

void MainWindow::onLoadLanguage(int lanIndex, int country)
{
    const QLocale system = QLocale::system();
    // Each -1 is replaced on its own, so a caller can fix the language and leave the country to
    // the system.
    const auto language = lanIndex == -1 ? system.language() : QLocale::Language(lanIndex);
    const auto where = country == -1 ? system.country() : QLocale::Country(country);
    const LanguageChoice choice = languageFor(language, where);
    languageIndex = choice.index;

    // Japanese gets its font on every screen, the other languages only on a large one. Otherwise
    // the style sheet stays as it was.
    if (choice.index == 1)
        setStyleSheet(QStringLiteral("font-family: MS UI Gothic;"));
    else if (isLargeHighDensityScreen())
        setStyleSheet(choice.index == 0 ? QStringLiteral("font-family: Arial;")
                                        : QStringLiteral("font-family: MS UI Gothic;"));

    const QString path = translationPath(choice.fileName);
    // When the file is missing, the translator keeps what it had loaded before; with nothing
    // loaded, the source texts are shown.
    if (QFile::exists(path) && m_translator->load(path))
        QCoreApplication::installTranslator(m_translator);
}

// ----------------------------------------------------------- large screens

void MainWindow::adjustForLargeScreen()
{
    const float scale = getUiScaleFactor();
    if (!isLargeHighDensityScreen())
        return;
    // Read again by the constructor and by onOpenLiveCamera, which must size the window by the
    // same factor.
    UVCZirRegistry::instance()->largeScreen = true;
    resize(int(width() * kLargeFactor), int(height() * kLargeFactor));
    const int screenWidth = screenGeometryOf(this).width();

    const auto widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == QLatin1String("MainWindow"))
            continue;
        if (scale != 1.0f) {
            QFont font = widget->font();
            // The new size is used only when it is smaller. At scale 2, 10 points give 9.79, cut
            // to 9, which is set; at scale 1.5 they give 13 and the font is left alone. Fonts set
            // in pixels have a point size of -1 and are skipped.
            const int size = int(font.pointSizeF() * 1.45 * kLargeFactor / scale);
            if (font.pointSizeF() > 0 && size < font.pointSizeF()) {
                font.setPointSize(size);
                widget->setFont(font);
            }
        }
        const QRect g = widget->geometry();
        const int w = int(g.width() * kLargeFactor);
        const int h = int(g.height() * kLargeFactor);
        // A window of its own is centred across the screen by the main window's width and keeps
        // its height on the screen: (1920 - 675) / 2 puts it at 622. A child's position lies
        // within its parent, so it is scaled along with the size.
        if (widget->isWindow())
            widget->setGeometry((screenWidth - width()) / 2, g.y(), w, h);
        else
            widget->setGeometry(int(g.x() * kLargeFactor), int(g.y() * kLargeFactor), w, h);
        widget->setMinimumSize(int(widget->minimumWidth() * kLargeFactor),
                               int(widget->minimumHeight() * kLargeFactor));
        // A set limit grows with the widget, 200 becoming 270; the default one stays, as it means
        // no limit.
        const int maxW = widget->maximumWidth();
        const int maxH = widget->maximumHeight();
        widget->setMaximumSize(maxW < kWidgetSizeMax ? int(maxW * kLargeFactor) : maxW,
                               maxH < kWidgetSizeMax ? int(maxH * kLargeFactor) : maxH);
    }
}

// -------------------------------------------------------------------- tray

void MainWindow::createTrayIcon()
{
    // The Debug entry and its separator are made here but not added to the menu; onMenuAboutToShow
    // puts them in and takes them out.
    m_debugAction = new QAction(QStringLiteral("Debug"), this);
    connect(m_debugAction, &QAction::triggered, this, &MainWindow::onDebugAction);
    m_separatorAction = new QAction(this);
    m_separatorAction->setSeparator(true);
    m_restoreAction = new QAction(tr("Restore"), this);
    connect(m_restoreAction, &QAction::triggered, this, &MainWindow::onRestoreAction);
    m_quitAction = new QAction(tr("Quit"), this);
    connect(m_quitAction, &QAction::triggered, this, &MainWindow::onCloseApp);

    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(m_restoreAction);
    m_trayMenu->addAction(m_quitAction);
    connect(m_trayMenu, &QMenu::aboutToShow, this, &MainWindow::onMenuAboutToShow);

    QIcon icon(QStringLiteral(":/images/bin/images/appIcon.png"));
    // An image that was not found gives an icon without sizes; the style's computer icon then
    // keeps the tray entry visible.
    if (icon.availableSizes().isEmpty())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    m_trayIcon = new QSystemTrayIcon(icon, this);
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onTrayActivated);
    connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &MainWindow::onTrayMessageClicked);
    m_trayIcon->setVisible(true);
}

void MainWindow::onMenuAboutToShow()
{
    // Decided afresh at each opening, so a changed setting or a held Option key counts without a
    // restart.
    const QString plist = IniSettings::folderPath() + QStringLiteral("/VirtualZirSettings.plist");
    const bool debugEnabled = PlistReader::boolValue(plist, {QStringLiteral("debug_enable")});
    const bool present = m_trayMenu->actions().contains(m_debugAction);
    if (debugEnabled && MacAppService::isOptionKeyPressed()) {
        if (!present) {
            m_trayMenu->addAction(m_separatorAction);
            m_trayMenu->addAction(m_debugAction);
        }
    } else {
        // Removing an action the menu does not hold does nothing, so no test is needed here.
        m_trayMenu->removeAction(m_separatorAction);
        m_trayMenu->removeAction(m_debugAction);
    }
}

void MainWindow::onDebugAction()
{
    std::printf("[%s] \n", "onDebugAction");
    std::fflush(stdout);
    MacAppService::showTestWindows();
}

void MainWindow::onRestoreAction()
{
    // Restoring from the tray opens the web page; this window itself is not shown.
    openWebPage();
}

void MainWindow::onCloseApp()
{
    QCoreApplication::quit();
}

void MainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    // A double click hides a visible window and stops its camera view. With the window hidden it
    // opens the web page instead and allows the camera notice again.
    if (isVisible()) {
        hide();
        if (m_hub->isCameraViewOn())
            emit disableCamera();
    } else {
        emit refreshRemoteControlBackground();
        onRestoreAction();
        connectVideoUsedNotice();
    }
}

void MainWindow::connectVideoUsedNotice()
{
    // This is called from several places and often while the link still exists. The unique
    // connection keeps one link, so one signal never shows two messages; Qt supports that for
    // member functions, not for lambdas.
    connect(m_hub, &MainWindowHub::NotifyVideoUsedbyOthers, this, &MainWindow::onVideoUsedbyOthers,
            Qt::UniqueConnection);
}

// Uses the tray icon without a test, so callers check it first. The signal tells listeners of the
// message even where the desktop does not display it.
void MainWindow::showTrayMessage(const QString &title, const QString &text, int msecs)
{
    m_trayIcon->showMessage(title, text, QSystemTrayIcon::Information, msecs);
    emit trayMessageShown(title, text);
}

void MainWindow::onVideoUsedbyOthers()
{
    // With the window active the notice is skipped but the link stays, so the next signal can
    // still show it.
    if (isActiveWindow() || !m_trayIcon)
        return;
    showTrayMessage(QStringLiteral("Tevo"), QStringLiteral("Control camera by launching Orbicon."), 5000);
    // Once until the user comes back to the application.
    disconnect(m_hub, &MainWindowHub::NotifyVideoUsedbyOthers, this, &MainWindow::onVideoUsedbyOthers);
}

void MainWindow::onTrayMessageClicked()
{
    // A click on any tray message counts as the user coming back and allows the camera notice
    // again.
    connectVideoUsedNotice();
}

void MainWindow::onRemoteAccess()
{
    if (m_trayIcon)
        showTrayMessage(tr("Orbicon"), tr("Remotely access Orbicon now!"), 30000);
}

void MainWindow::onRemoteISP(int running)
{
    // Any value but 0 counts as running, and Quit stays disabled until a 0 arrives.
    remoteIspRunning = running != 0;
    m_quitAction->setEnabled(!remoteIspRunning);
    // The tray menu cannot be seen on every desktop: the log says what it offers.
    qCDebug(lcShell, "onRemoteISP: %d, Quit %s", running, m_quitAction->isEnabled() ? "enabled" : "disabled");
}

void MainWindow::onRestoreFromTray()
{
    if (isActiveWindow())
        return;
    // The detour through the minimised state also passes through changeEvent, which hides the
    // hub's full-screen controls on the way.
    showMinimized();
    activateWindow();
    showNormal();
}

void MainWindow::showFromDock()
{
}

// ---------------------------------------------------------------- keys

void MainWindow::onKeyProcedure(int key, bool pressed)
{
    // The data form passes its keys on one at a time, so the state of Control has to be remembered
    // until F1 comes. The shortcut made in the constructor covers the main window.
    if (key == Qt::Key_Control)
        controlHeld = pressed;
    else if (key == Qt::Key_F1 && pressed && controlHeld)
        toggleDataForm();
}

void MainWindow::toggleDataForm()
{
    if (!m_dataForm)
        return;
    m_dataForm->setVisible(!m_dataForm->isVisible());
    // Each opening starts from the same place; where the user had moved the form is not kept.
    if (m_dataForm->isVisible())
        m_dataForm->move(100, 100);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Escape closes the overlay and leaves full screen, but is not consumed: the event goes on to
    // its usual handling.
    if (watched == this && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (m_dataForm && m_dataForm->isVisible())
            m_dataForm->hide();
        m_hub->leaveFullScreen();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ------------------------------------------------------- placing the window

void MainWindow::onOpenLiveStartup(bool isStartup)
{
    // Nothing moves yet; the next onOpenLiveCamera reads the flag and centres the window.
    startup = isStartup;
}

void MainWindow::onOpenLiveFullScreen(bool enabled, int height)
{
    Q_UNUSED(height)
    fullScreen = enabled;
    // Full screen left the window at the screen's corner, so the next onOpenLiveCamera has to
    // centre it instead of keeping that position.
    if (!enabled)
        startup = true;
}

void MainWindow::onOpenLiveCamera(bool enabled, int cameraHeight)
{
    const bool large = UVCZirRegistry::instance()->largeScreen;
    int w = large ? int(kNormalWidth * kLargeFactor) : kNormalWidth;
    int h = large ? int(kNormalHeight * kLargeFactor) : kNormalHeight;
    const QRect screen = screenGeometryOf(this);
    int x = pos().x();
    int y = pos().y();
    if (startup) {
        // Centred on the window's own screen: 500 x 720 on 1920 x 1080 at the origin goes to 710,
        // 180. The screen's offset counts when it is not the first one.
        x = screen.x() + (screen.width() - w) / 2;
        y = screen.y() + (screen.height() - h) / 2;
    }
    // Sent before full screen replaces x and y, so the listeners get the normal position here.
    emit changePosition(x, y);

    if (fullScreen) {
        // Changing the flags hides a window in Qt, so it has to be shown again, except in
        // background mode, where it stays hidden.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        if (!background)
            show();
        raise();
        x = screen.x();
        y = screen.y();
        w = screen.width();
        h = screen.height();
    } else {
        // Cleared after one placement, so that later calls keep the position the user has moved
        // the window to.
        startup = false;
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                       | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        if (!background)
            show();
    }
    // Without the camera view its share of the height goes: 720 less a camera height of 400 leaves
    // 320.
    if (!enabled)
        h -= cameraHeight;
    setGeometry(x, y, w, h);
    // Stops the user from resizing the window. The limits of an earlier call can still hold
    // setGeometry to the old size, so this must follow it to bring in the new one.
    setFixedSize(w, h);
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    emit changePosition(x(), y());
}

// ------------------------------------------------------------- warnings

void MainWindow::onUpdateBlackApps(bool runningBlackApps, QString runningBlackAppsName)
{
    // Stored even when no warning is due now, because changeEvent looks at it when the window
    // becomes active later.
    blackAppsRunning = runningBlackApps;
    blackAppsNames = runningBlackAppsName;
    if (blackAppsRunning && isActiveWindow() && blackAppsWarningArmed)
        QTimer::singleShot(200, this, &MainWindow::showBlackAppsWarning);
}

void MainWindow::showBlackAppsWarning()
{
    // Tested again because the applications may have ended or the window lost its focus in the 200
    // ms wait. It also stops a second timer, started by another activation, from repeating a
    // warning already given.
    if (!blackAppsRunning || !isActiveWindow() || !blackAppsWarningArmed)
        return;
    // The single arg call fills both places marked %1 with the names.
    QMessageBox::warning(this, tr("Warning"),
                         tr("The device may be in use by %1. Please close %1 and try again.").arg(blackAppsNames),
                         QMessageBox::Ok);
    blackAppsWarningArmed = false;
}

void MainWindow::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Leaving the application arms the warning again, so it comes at most once for each stay in
    // it.
    if (state != Qt::ApplicationActive)
        blackAppsWarningArmed = true;
}

void MainWindow::onUpdateSleepWakeState(bool isWake)
{
    qCDebug(lcShell, "onUpdateSleepWakeState: %s", isWake ? "true" : "false");
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closed first, so showApplication finds the form hidden and does not bring it back with the
    // other windows.
    if (m_dataForm)
        m_dataForm->close();
    // Only a close from the window system, such as the title bar button, turns into hiding. A
    // close() made by the program is not spontaneous and goes through to the base class, as does
    // any close without a visible tray icon, which would leave no way back.
    if (m_trayIcon && m_trayIcon->isVisible() && event->spontaneous() && isVisible()) {
        QMessageBox::information(this, tr("Systray"),
                                 tr("The program will keep running in the system tray.<br>To terminate the "
                                    "program, choose <b>Quit</b> in the context&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                                    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                                    "&nbsp;&nbsp;&nbsp;<br>menu of the system tray entry."),
                                 QMessageBox::Ok);
        event->ignore();
        MacAppService::showApplication(false);
        if (m_hub->isCameraViewOn())
            emit disableCamera();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        // Catches applications reported while the window was inactive, when onUpdateBlackApps had
        // to stay quiet.
        if (blackAppsRunning && isActiveWindow() && blackAppsWarningArmed)
            QTimer::singleShot(200, this, &MainWindow::showBlackAppsWarning);
    } else if (event->type() == QEvent::WindowStateChange) {
        // An active window whose state changes shows that the user is back, so the camera notice
        // may come again.
        if (isActiveWindow())
            connectVideoUsedNotice();
        if (isMinimized())
            m_hub->hideFullScreenControls();
    }
    event->accept();
}
