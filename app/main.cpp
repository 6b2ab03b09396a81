// The Orbicon application: log handler, command line, single instance,
// signals, then the main window (which builds everything else) and the
// event loop.
#include "Agent.h"
#include "GuiStallMeter.h"
#include "AuthorizationObserver.h"
#include "BigData.h"
#include "LogCategories.h"
#include "MacAppService.h"
#include "MainWindow.h"
#include "MessageHandler.h"
#include "MeteredApplication.h"
#include "Platform.h"
#include "ProcessLifetime.h"
#include "SignalHandling.h"
#include "SingleInstance.h"
#include "StartupOptions.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "WebController.h"
#include "WebDebugLog.h"
#include "WebPage.h"
#include "system/SystemExtensionManager.h"
#include "capture/DalPlugIns.h"
#include "cmio/CmioDispatch.h"
#include "xpc/XpcThreads.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QIcon>

#include <algorithm>

#include <sys/resource.h>

namespace {

// Tells the camera back end that no RTSP source runs any more, so that the
// assistant stops sending frames.
void switchRtspOff()
{
    if (UVCZirPtr camera = getUVCZirInstance(255))
        camera->setRtspStream(false, QString());
}

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(messageHandler);
    // Lines go to a writer thread; whatever way main is left, the queue is
    // written out first.
    startLogWriter();
    struct LogWriterScope
    {
        ~LogWriterScope() { stopLogWriter(); }
    } logWriterScope;
    // The handler only makes the last folder level; on a fresh home the
    // first lines of the run (the platform's among them) would be lost
    // without the rest.
    QDir().mkpath(logFolderPath());
    Platform::install();
    // Clients waiting for their request head each hold a descriptor:
    // the usual soft limit of 1024 would run out long before the web server's room.
    rlimit files {};
    const rlim_t wantedFiles = 8192;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < wantedFiles) {
        files.rlim_cur = std::min(wantedFiles, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    WebDebugLog::apply();

    const StartupOptions options = StartupOptions::parse(argc, argv);
    if (options.remoteLogSet)
        setRemoteLogAddress(options.remoteLogAddress);
    if (options.extUpdated)
        StartupOptions::writeRebootMarker();

    MeteredApplication app(argc, argv);
    // Made before the lifetime owner, so that it outlives every scope the
    // clean-up opens; it reports before the log closes.
    const std::unique_ptr<GuiStallMeter> stallMeter = GuiStallMeter::fromEnvironment(lcShell);
    // Owns what the process sets up and ends it in reverse order, before
    // the application object goes.
    ProcessLifetime lifetime;

    SingleInstance *instance = lifetime.adopt(std::make_unique<SingleInstance>());
    if (!instance->tryAcquire()) {
        qCDebug(lcShell, "This is not the first instance");
        if (options.openWebPage)
            openWebPage();
        return 0;
    }
    qCDebug(lcShell, "This is the only instance");
    lifetime.atEnd([instance] { instance->release(); });

    MacAppService::requestMediaPermissions();
    // Runs late, after the window: the camera extension this run started ends with it.
    lifetime.atEnd([] {
        if (SystemExtensionManager *extensions = SystemExtensionManager::shared())
            extensions->applicationWillTerminate();
    });
    // No assistant of an earlier run keeps sending frames.
    AuthorizationObserver::unloadRTSPAssistant();

    SignalHandling *signalHandling = lifetime.adopt(std::make_unique<SignalHandling>());
    QObject::connect(signalHandling, &SignalHandling::terminationRequested, &app, [instance](int signal) {
        qCDebug(lcShell, "sighandler: %d", signal);
        instance->release();
        switchRtspOff();
        if (UVCZirPtr camera = getUVCZirInstance(255))
            camera->notifyPluginExit();
        // The regular way out, so the clean-up after the loop runs too.
        QCoreApplication::quit();
    });
    signalHandling->install();

    app.setWindowIcon(QIcon(QCoreApplication::applicationDirPath() + QStringLiteral("/images/appIcon.png")));

    // The usage statistics outlive every sender: the window, the hub and the
    // web server's threads.
    BigData *bigData = lifetime.adopt(std::make_unique<BigData>());
    WebController::setUsageReceiver(bigData, [](QObject *receiver) {
        return static_cast<BigData *>(receiver)->collectEnable() != 0;
    });
    lifetime.atEnd([] { WebController::setUsageReceiver(nullptr); });

    MainWindow *window = lifetime.adopt(std::make_unique<MainWindow>(nullptr, !options.showWindow));
    // Before the window goes: the web server and the PTZ thread, then the
    // relay connections' threads, whose handlers reach the window's objects.
    lifetime.atEnd([] { XpcThreads::joinAll(); });
    // The camera plug-ins capture loaded: their streams and timer threads end first.
    lifetime.atEnd([] {
        DalPlugIns::instance()->shutdown();
        Cmio::stopAllTimers();
    });
    lifetime.atEnd([window] {
        if (Agent *agent = window->agent())
            agent->shutdown();
    });
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    if (!options.showWindow) {
        window->hide();
        if (options.openWebPage)
            openWebPage();
    } else {
        window->show();
    }

    const int result = signalHandling->exec();
    if (stallMeter)
        stallMeter->stop();

    stopLogWriter();
    closeLogFiles();
    switchRtspOff();
    return result;
}
