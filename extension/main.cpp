// OrbiconExtension: publishes the virtual camera to video applications.
// Started without arguments; ends on SIGTERM.
#include "Extension_ProviderSource.h"
#include "LogCategories.h"
#include "Platform.h"
#include "ProcessLifetime.h"
#include "SignalHandling.h"
#include "XPCClientManager.h"
#include "cmio/CMIOExtensionProvider.h"

#include <QCoreApplication>

#include <exception>

int main(int argc, char **argv)
{
    Platform::install();
    QCoreApplication app(argc, argv);
    try {
        // Ends, in this order: the service (its clients' threads call the
        // sources), the provider with its device and timer, the relay's
        // last words.
        ProcessLifetime lifetime;
        lifetime.atEnd([] { XPCClientManager::sharedInstance()->waitUntilSent(2000); });
        Extension_ProviderSource *source = lifetime.adopt(std::make_unique<Extension_ProviderSource>());
        QString error;
        if (!CMIOExtensionProvider::startServiceWithProvider(source->provider(), &error)) {
            qCCritical(lcExtension, "%s", qPrintable(error));
            return 1;
        }
        lifetime.atEnd([] { CMIOExtensionProvider::stopService(); });
        SignalHandling signalHandling;
        QObject::connect(&signalHandling, &SignalHandling::terminationRequested, &app,
                         [](int) { QCoreApplication::quit(); });
        signalHandling.install();
        const int rc = signalHandling.exec();
        lifetime.end();
        return rc;
    } catch (const std::exception &e) {
        qCCritical(lcExtension, "%s", e.what());
        return 1;
    }
}
