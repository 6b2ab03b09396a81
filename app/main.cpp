// The Orbicon application: log handler, command line, single instance,
// signals, then the main window (which builds everything else) and the
// event loop.
#include "MacAppService.h"
#include "MainWindow.h"
#include "MessageHandler.h"
#include "Platform.h"
#include "SignalHandling.h"
#include "SingleInstance.h"
#include "StartupOptions.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "WebPage.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QIcon>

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
    Platform::install();
    // The handler only makes the last folder level; on a fresh home the
    // first lines of the run would be lost without the rest.
    QDir().mkpath(logFolderPath());

    const StartupOptions options = StartupOptions::parse(argc, argv);
    if (options.remoteLogSet)
        setRemoteLogAddress(options.remoteLogAddress);
    if (options.extUpdated)
        StartupOptions::writeRebootMarker();

    QApplication app(argc, argv);

    SingleInstance instance;
    if (!instance.tryAcquire()) {
        qDebug("This is not the first instance");
        if (options.openWebPage)
            openWebPage();
        return 0;
    }
    qDebug("This is the only instance");

    MacAppService::requestMediaPermissions();

    SignalHandling signalHandling;
    QObject::connect(&signalHandling, &SignalHandling::terminationRequested, &app, [&instance](int signal) {
        qDebug("sighandler: %d", signal);
        instance.release();
        switchRtspOff();
        if (UVCZirPtr camera = getUVCZirInstance(255))
            camera->notifyPluginExit();
        // The regular way out, so the clean-up after the loop runs too.
        QCoreApplication::quit();
    });
    signalHandling.install();

    app.setWindowIcon(QIcon(QCoreApplication::applicationDirPath() + QStringLiteral("/images/appIcon.png")));

    auto *window = new MainWindow(nullptr, !options.showWindow);
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    if (!options.showWindow) {
        window->hide();
        if (options.openWebPage)
            openWebPage();
    } else {
        window->show();
    }

    const int result = app.exec();

    closeLogFiles();
    switchRtspOff();
    delete window;
    instance.release();
    return result;
}
