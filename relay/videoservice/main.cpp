#include "LogCategories.h"
#include "Platform.h"
#include "ProcessLifetime.h"
#include "SharedLog.h"
#include "SignalHandling.h"
#include "xpc/XpcListener.h"
#include "xpc/XpcThreads.h"
#include "XPCClientManager.h"
#include "XPCServerDelegate.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <cstdio>

namespace {
const int kLastWordsMs = 2000;
const int kLogCheckMs = 1000;
} // namespace

int main(int argc, char **argv)
{
    Platform::install();
    QCoreApplication app(argc, argv);
    // Ends, in this order: the connection threads, the listener, the
    // delegate with the bridge; then the application object.
    ProcessLifetime lifetime;
    XPCServerDelegate *delegate = lifetime.adopt(std::make_unique<XPCServerDelegate>(
        XPCServerDelegate::defaultApplicationPrograms(QCoreApplication::applicationDirPath())));
    qCDebug(lcRelay, "%s - ZoltXPCService start run.", "main");

    XpcListener *listener = lifetime.adopt(XpcListener::forService(XPCClientManager::serviceName()));
    if (!listener) {
        qCDebug(lcRelay, "%s - cannot listen on %s (another relay runs?)", "main", qPrintable(XPCClientManager::serviceName()));
        return 1;
    }
    lifetime.atEnd([] { XpcThreads::joinAll(); });
    listener->setAcceptHandler(
        [delegate](const std::shared_ptr<XpcConnection> &connection) { return delegate->shouldAcceptNewConnection(connection); });
    listener->resume();

    // Another process may delete the shared log when it grows too large;
    // keep writing into the file that is there, not into the removed one.
    QTimer logCheck;
    // The size cap is kept while writing too, not only when a client connects.
    QObject::connect(&logCheck, &QTimer::timeout, [] {
        if (!enforceSharedLogCap())
            reopenSharedLogIfRemoved();
    });
    logCheck.start(kLogCheckMs);

    // A stop request releases the bridge, which tells every client that the
    // relay goes away before the process ends.
    SignalHandling signalHandling;
    QObject::connect(&signalHandling, &SignalHandling::terminationRequested, &app, [listener, delegate](int) {
        listener->invalidate();
        if (auto bridge = delegate->bridge())
            bridge->announceServerDisconnect();
        QCoreApplication::quit();
    });
    signalHandling.install();

    const int status = signalHandling.exec();
    delegate->waitUntilDelivered(kLastWordsMs);
    std::fflush(stderr);
    return status;
}
