#include "Platform.h"
#include "SharedLog.h"
#include "XPCClientManager.h"
#include "XPCServerDelegate.h"
#include "xpc/XpcListener.h"

#include <QCoreApplication>
#include <QDebug>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

namespace {

int s_signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char c = 1;
    (void)!::write(s_signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char **argv)
{
    Platform::install();
    QCoreApplication app(argc, argv);
    XPCServerDelegate delegate;
    qDebug("%s - ZoltXPCService start run.", "main");

    std::unique_ptr<XpcListener> listener = XpcListener::forService(XPCClientManager::serviceName());
    if (!listener) {
        qDebug("%s - cannot listen on %s (another relay runs?)", "main", qPrintable(XPCClientManager::serviceName()));
        return 1;
    }
    listener->setAcceptHandler(
        [&delegate](const std::shared_ptr<XpcConnection> &connection) { return delegate.shouldAcceptNewConnection(connection); });
    listener->resume();

    // Another process may delete the shared log when it grows too large;
    // keep writing into the file that is there, not into the removed one.
    QTimer logCheck;
    QObject::connect(&logCheck, &QTimer::timeout, [] { reopenSharedLogIfRemoved(); });
    logCheck.start(1000);

    // A stop request releases the bridge, which tells every client that the
    // relay goes away before the process ends.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            listener->invalidate();
            if (auto bridge = delegate.bridge()) {
                bridge->announceServerDisconnect();
            }
            app.quit();
        });
        std::signal(SIGTERM, onTerminate);
        std::signal(SIGINT, onTerminate);
    }
    const int status = app.exec();
    delegate.waitUntilDelivered(2000);
    std::fflush(stderr);
    // End without running the destructors of objects other threads still use.
    ::_exit(status);
}
