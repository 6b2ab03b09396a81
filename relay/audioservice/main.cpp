/*
 * Runs the relay process: it listens on the service name and passes each new connection to the
 * delegate. A termination request stops the listener and the event loop, after which the bridge is
 * released while the connection threads still run, so that the goodbyes can be written.
 */
#include "LogCategories.h"
#include "Platform.h"
#include "ProcessLifetime.h"
#include "PTH_XPCClientManager.h"
#include "PTH_XPCServerDelegate.h"
#include "SignalHandling.h"
#include "xpc/XpcListener.h"
#include "xpc/XpcThreads.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstdio>

namespace {
// Total time for all clients together, not for each.
const int kLastWordsMs = 2000;
} // namespace

int main(int argc, char **argv)
{
    Platform::install();
    QCoreApplication app(argc, argv);
    // Ends, in this order: the connection threads, the listener, the delegate.
    ProcessLifetime lifetime;
    PTH_XPCServerDelegate *delegate = lifetime.adopt(std::make_unique<PTH_XPCServerDelegate>(
        PTH_XPCServerDelegate::defaultAllowedPrograms(QCoreApplication::applicationDirPath())));

    XpcListener *listener = lifetime.adopt(XpcListener::forService(PTH_XPCClientManager::serviceName()));
    if (!listener) {
        qCDebug(lcRelay, "%s - cannot listen on %s (another relay runs?)", "main",
                qPrintable(PTH_XPCClientManager::serviceName()));
        return 1;
    }
    // Threads are joined first at the end because their handlers may still use the listener and
    // the delegate.
    lifetime.atEnd([] { XpcThreads::joinAll(); });
    listener->setAcceptHandler(
        [delegate](const std::shared_ptr<XpcConnection> &connection) { return delegate->shouldAcceptNewConnection(connection); });
    listener->resume();

    SignalHandling signalHandling;
    QObject::connect(&signalHandling, &SignalHandling::terminationRequested, &app, [listener](int) {
        // Invalidating before quitting keeps a late connection from creating a new bridge during
        // shutdown.
        listener->invalidate();
        QCoreApplication::quit();
    });
    signalHandling.install();

    const int status = signalHandling.exec();
    // Releasing the bridge tells every client that the relay goes away.
    delegate->releaseBridge(kLastWordsMs);
    std::fflush(stderr);
    return status;
}
