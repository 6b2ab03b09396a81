/*
 * Does the work behind the application's desktop calls. Simple queries go straight to
 * ProcessServices, while a media permission starts a longer chain: a grant leads to
 * registerVideoXPCService() or registerAudioXPCService(), whose loop retries registration on its
 * own thread and then posts the follow-up work to the main thread. m_loopMutex guards the stop
 * flag, the retry pause and the thread list, and m_loopWake cuts waits short when
 * stopRegistrations() is called. The play-through process ids have a mutex of their own.
 */
#include "MacAppServiceOC.h"

#include "AppBundle.h"
#include "AuthorizationObserver.h"
#include "CameraExtensionDelegate.h"
#include "CheckAuthViewController.h"
#include "HostWindow.h"
#include "LogCategories.h"
#include "LogManager.h"
#include "PlistReader.h"
#include "TestFeatureViewController.h"
#include "XPCClientManager.h"
#include "XPCWrapper.h"
#include "system/ProcessServices.h"
#include "system/ServiceRegistry.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <plist/plist.h>

namespace {

constexpr int kRegistryMajor = 13;
constexpr int kRelaunchDelayMs = 500;
const QString kClientName = QStringLiteral("Orbicon");

// The dictionary of a property list file as XML; an empty dictionary when
// the file is missing or holds no dictionary. False when it cannot be written.
bool settingsAsXml(const QString &path, QByteArray *xml)
{
    QByteArray data;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    // Stays null when the file is missing, empty or cannot be parsed, so these cases all take the
    // branch that makes a new dictionary.
    plist_t root = nullptr;
    if (!data.isEmpty())
        plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        if (root)
            plist_free(root);
        root = plist_new_dict();
    }
    char *out = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &out, &length);
    plist_free(root);
    if (!out)
        return false;
    *xml = QByteArray(out, int(length));
    // The XML buffer was allocated by the plist library and belongs to the caller; it is released
    // after the QByteArray has taken its own copy.
    free(out);
    return true;
}

} // namespace

MacAppServiceOC *MacAppServiceOC::shared()
{
    // Made with the first facade on the GUI thread; ended with the process.
    static MacAppServiceOC *service = new MacAppServiceOC;
    return service;
}

MacAppServiceOC::MacAppServiceOC()
    : QObject(nullptr)
{
    m_quit = [] { QCoreApplication::quit(); };
    // Quitting may reach stopRegistrations() twice, here and through the post routine. The second
    // call finds an empty thread list and has nothing to join.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &MacAppServiceOC::stopRegistrations);
    // Also when the application object goes without a quit (tests, errors).
    qAddPostRoutine([] { MacAppServiceOC::shared()->stopRegistrations(); });
}

MacAppServiceOC::~MacAppServiceOC()
{
    stopRegistrations();
}

// ------------------------------------------------------------ loops

void MacAppServiceOC::setRegistrationRetryMs(int ms)
{
    std::lock_guard<std::mutex> g(m_loopMutex);
    m_retryMs = ms;
}

void MacAppServiceOC::setQuitHandler(std::function<void()> quit)
{
    m_quit = std::move(quit);
}

bool MacAppServiceOC::registrationsRunning() const
{
    return m_running.load() > 0;
}

// Takes the threads out under the lock but joins them without it, because a loop needs the same
// mutex to see m_stopping and end; joining with the lock held would deadlock. The flag is cleared
// afterwards so that loops can be started again. Must not be called from a loop thread, which
// would then join itself.
void MacAppServiceOC::stopRegistrations()
{
    std::vector<std::thread> loops;
    {
        std::lock_guard<std::mutex> g(m_loopMutex);
        m_stopping = true;
        loops.swap(m_loops);
    }
    m_loopWake.notify_all();
    for (std::thread &loop : loops)
        loop.join();
    std::lock_guard<std::mutex> g(m_loopMutex);
    m_stopping = false;
}

void MacAppServiceOC::startLoop(std::function<void()> body)
{
    std::lock_guard<std::mutex> g(m_loopMutex);
    // Counted before the thread exists, so registrationsRunning() is already true when startLoop()
    // returns. A finished thread stays in m_loops until stopRegistrations() joins it.
    ++m_running;
    m_loops.emplace_back([this, body = std::move(body)] {
        body();
        --m_running;
    });
}

// Tries at once, then pauses m_retryMs after each failure: with 1000 ms and an attempt that fails
// twice, the third try comes a little over two seconds after the first. The attempt runs without
// the lock, so a slow one does not block stopRegistrations() from setting the flag, though the
// join still waits for it to return.
bool MacAppServiceOC::retryUntil(const std::function<bool()> &attempt)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_loopMutex);
            if (m_stopping)
                return false;
        }
        if (attempt())
            return true;
        std::unique_lock<std::mutex> l(m_loopMutex);
        // The predicate ends the pause early on a stop and ignores spurious wake-ups; it also
        // catches a stop that was signalled before this wait began.
        m_loopWake.wait_for(l, std::chrono::milliseconds(m_retryMs), [this] { return m_stopping; });
        if (m_stopping)
            return false;
    }
}

// Returns before the work has run; the queued call is executed later by the event loop of the
// thread this object lives on.
void MacAppServiceOC::onMain(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// For loop threads only: on the main thread the wait would block the very event loop that has to
// run the work. The flag is shared because a stop can end the wait while the work is still queued,
// and the lambda may then run after this function's locals are gone.
bool MacAppServiceOC::onMainAndWait(std::function<void()> work)
{
    // Not a blocking queued call: quitting joins this thread from the main one.
    auto done = std::make_shared<bool>(false);
    onMain([this, done, work = std::move(work)] {
        work();
        // The flag is set under the mutex the waiter uses, so the change cannot slip in between
        // its check and its sleep. The work itself runs before the lock is taken.
        std::lock_guard<std::mutex> g(m_loopMutex);
        *done = true;
        m_loopWake.notify_all();
    });
    std::unique_lock<std::mutex> l(m_loopMutex);
    m_loopWake.wait(l, [this, done] { return *done || m_stopping; });
    return *done;
}

// --------------------------------------------------------- operations

void MacAppServiceOC::showApplication(bool show)
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (!window->isWindow() || window->windowType() == Qt::Desktop)
            continue;
        if (!show) {
            // Remembers which windows were visible, so that showing the application again does not
            // open those that were already hidden.
            window->setProperty("orbiconHidden", window->isVisible());
            window->hide();
        } else if (window->property("orbiconHidden").toBool()) {
            // Nothing was hidden before: nothing to bring back.
            window->setProperty("orbiconHidden", false);
            window->show();
            window->raise();
            window->activateWindow();
        }
    }
}

bool MacAppServiceOC::setLoginItem(bool add)
{
    return ProcessServices::shared()->setLoginItem(add, AppBundle::program(QStringLiteral("Orbicon")));
}

float MacAppServiceOC::getCPULoading()
{
    return ProcessServices::shared()->cpuLoad();
}

void MacAppServiceOC::disableAppNap()
{
    ProcessServices::shared()->beginActivity(QStringLiteral("Not sleepy and don't want to nap"));
}

QString MacAppServiceOC::defaultBrowserName(const QString &url)
{
    return ProcessServices::shared()->defaultBrowserName(url);
}

bool MacAppServiceOC::isOSVersionAtLeast(int major, int minor, int patch)
{
    const OsVersion v = ProcessServices::shared()->systemVersion();
    if (v.major != major)
        return v.major > major;
    if (v.minor != minor)
        return v.minor > minor;
    return v.patch >= patch;
}

bool MacAppServiceOC::isOptionKeyPressed()
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
}

void MacAppServiceOC::redirectLogToTxt(bool enable)
{
    // The timer doubles as the mark that redirection is on, so a second call neither initialises
    // the log again nor adds another timer.
    if (!enable || m_logTimer)
        return;
    LogManager::initialize();
    qCDebug(lcShell, "[%s] set log to documents: %d", "redirectLogToTxt", 1);
    m_logTimer = new QTimer(this);
    m_logTimer->setInterval(1000);
    connect(m_logTimer, &QTimer::timeout, this, [] { LogManager::redirectLogToDocuments(); });
    m_logTimer->start();
}

namespace {

// One medium's road: its log texts and what a grant starts.
struct MediaPermission
{
    MediaType type;
    const char *medium; // "Camera", "Microphone"
    void (MacAppServiceOC::*registerRelay)();
};

// A permission already granted goes on to registration at once; an undecided one asks first and
// registers only after a grant. Other states, such as a refusal, end here without a message.
void requestPermission(MacAppServiceOC *service, const MediaPermission &permission)
{
    ProcessServices *services = ProcessServices::shared();
    switch (services->mediaAuthorization(permission.type)) {
    case MediaAuthorization::Authorized:
        qCDebug(lcShell, "%s permission already granted", permission.medium);
        (service->*permission.registerRelay)();
        break;
    case MediaAuthorization::NotDetermined:
        // The permission is captured by value because the answer may come after this function has
        // returned, when the caller's temporary no longer exists.
        services->requestMediaAccess(permission.type, [service, permission](bool granted) {
            qCDebug(lcShell, "%s permission %s", permission.medium, granted ? "granted" : "denied");
            if (granted)
                (service->*permission.registerRelay)();
        });
        break;
    default:
        break;
    }
}

} // namespace

void MacAppServiceOC::requestMediaPermissions()
{
    requestPermission(this, {MediaType::Video, "Camera", &MacAppServiceOC::registerVideoXPCService});
    requestPermission(this, {MediaType::Audio, "Microphone", &MacAppServiceOC::registerAudioXPCService});
}

// Creates and shows widgets, so it has to run on the GUI thread; the video loop gets here through
// onMainAndWait().
void MacAppServiceOC::openApprovalPanel()
{
    // Where registering needs nobody's approval the panel has nothing to ask.
    if (!ServiceRegistry::shared()->asksForApproval())
        return;
    CheckAuthViewController *panel = CheckAuthViewController::shared();
    if (panel->panelIsOpening())
        return;
    // A closed panel checks nothing: ask now what is approved.
    panel->startListeningXPCServiceStatus();
    if (panel->isAuthAllApproved())
        return;
    // The invalid QSize() means that no minimum size is set.
    HostWindow::open(panel, QStringLiteral("Orbicon 2"), QSize(500, 300), QSize(), HostWindow::StatusLevel);
}

void MacAppServiceOC::showTestWindows()
{
    onMain([this] {
        TestFeatureViewController *window = TestFeatureViewController::shared();
        if (!window->panelIsOpening())
            HostWindow::open(window, QStringLiteral("Test Feature App"), QSize(500, 500), QSize(500, 500),
                             HostWindow::Normal);
        if (isOSVersionAtLeast(kRegistryMajor, 0, 0))
            openApprovalPanel();
    });
}

// Runs in three steps: the approval panel is opened on the main thread, registration is retried
// until it succeeds, and the client and extension are then set up on the main thread. The panel
// comes first so that the user can give the approval while the loop keeps trying. A stop during
// the first two steps ends the loop without the setup.
void MacAppServiceOC::registerVideoXPCService()
{
    if (!isOSVersionAtLeast(kRegistryMajor, 0, 0) || !XPCWrapper::sharedInstance()->isUserEnableVirtualInstall())
        return;
    startLoop([this] {
        if (!onMainAndWait([this] { openApprovalPanel(); }))
            return;
        if (!retryUntil([] { return XPCClientManager::sharedInstance()->registerSMAppService(); }))
            return;
        qCDebug(lcShell, "%s serviceStatus: Enabled, can install for camera extension",
                "registerVideoXPCService_block_invoke");
        onMain([this] {
            // The handler is installed before activateCameraExtension() runs, so even a quick
            // result finds it. A non-zero result relaunches the application after 500 ms; zero
            // leaves it running.
            CameraExtensionDelegate::sharedInstance()->setOnRequestFinishedBlock([this](int versionResult) {
                if (versionResult != 0)
                    QTimer::singleShot(kRelaunchDelayMs, this, [this] { relaunchForExtensionUpdate(); });
            });
            XPCClientManager *client = XPCClientManager::sharedInstance();
            client->setBundleName(kClientName);
            client->registerClient();
            CameraExtensionDelegate::sharedInstance()->activateCameraExtension();
            sendVirtualSettingToExtension();
            AuthorizationObserver::sharedInstance()->startListeningRTSPAssistantState();
        });
    });
}

// Follows the same pattern as the video side but registers through XPCWrapper and opens no
// approval panel itself.
void MacAppServiceOC::registerAudioXPCService()
{
    if (!isOSVersionAtLeast(kRegistryMajor, 0, 0) || !XPCWrapper::sharedInstance()->isUserEnableVirtualInstall())
        return;
    startLoop([this] {
        if (!retryUntil([] { return XPCWrapper::sharedInstance()->registerSMAppService(); }))
            return;
        qCDebug(lcShell, "%s serviceStatus: Enabled, can install for camera extension",
                "registerAudioXPCService_block_invoke");
        onMain([this] { startAudioPlayThroughApp(); });
    });
}

void MacAppServiceOC::sendVirtualSettingToExtension()
{
    const QString path = AppBundle::sharedSettingsPath();
    QByteArray xml;
    if (!settingsAsXml(path, &xml)) {
        qCDebug(lcShell, "%s Error converting NSDictionary to NSData: %s", "sendVirtualSettingToExtension",
                "cannot write the property list");
        return;
    }
    // The message is the path, an equals sign and the XML in Base64. With path /s/p and the two
    // bytes "ab" it would be /s/p=YWI=, which shows that the last equals sign can be Base64
    // padding and not the separator.
    const QString message = path + QLatin1Char('=') + QString::fromLatin1(xml.toBase64());
    // The settings hold the stored RTSP address: only where they went and how much.
    qCDebug(lcShell, "%s - first update virtual settings: %s (%d bytes)", "sendVirtualSettingToExtension",
            qPrintable(path), int(xml.size()));
    XPCClientManager::sharedInstance()->broadcastMessage(message);
}

// The detached shell outlives this process and sleeps two seconds, which gives the old instance
// time to quit; exec then replaces the shell with the new one. The program path needs no escaping
// for spaces or quotes.
void MacAppServiceOC::relaunchForExtensionUpdate()
{
    // The path is the shell's $0, never part of the command text.
    ProcessServices::shared()->startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("sleep 2; exec \"$0\" -extupdated"), AppBundle::program(QStringLiteral("Orbicon"))});
    if (m_quit)
        m_quit();
}

QString MacAppServiceOC::playThroughPath()
{
    return AppBundle::program(QStringLiteral("ZoltAudioSyncPlayThrough"));
}

void MacAppServiceOC::startAudioPlayThroughApp()
{
    // Registration happens even when the play-through program turns out to be absent; the file
    // check below only decides whether a process is started.
    XPCWrapper::sharedInstance()->registerToXPC();
    const QString path = playThroughPath();
    if (!QFileInfo::exists(path)) {
        qCDebug(lcShell, "File path not found: %s", qPrintable(path));
        return;
    }
    startPlayThroughProcess();
}

qint64 MacAppServiceOC::startPlayThroughProcess()
{
    const qint64 pid = ProcessServices::shared()->startDetached(playThroughPath(), {QStringLiteral("/bin/bash")});
    // A failed start is not remembered, so stopAudioPlayThroughApp() does not get an invalid pid
    // to terminate.
    if (pid > 0) {
        std::lock_guard<std::mutex> g(m_playThroughMutex);
        m_playThroughPids.push_back(pid);
    }
    return pid;
}

void MacAppServiceOC::stopAudioPlayThroughApp()
{
    std::vector<qint64> pids;
    {
        // Swapping empties the shared list in one step: a second stop does not handle the same
        // pids again, and terminate() runs without holding the mutex.
        std::lock_guard<std::mutex> g(m_playThroughMutex);
        pids.swap(m_playThroughPids);
    }
    // terminate() leaves a process alone that no longer runs the program.
    for (qint64 pid : pids)
        ProcessServices::shared()->terminate(pid, playThroughPath());
}
