#include "Assistant.h"
#include "AssistantLog.h"
#include "Platform.h"
#include "ProcessLifetime.h"
#include "RtspStream.h"
#include "SignalHandling.h"
#include "XPCClientManager.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

namespace {
constexpr int kUnknownExceptionStatus = 44;
constexpr int kLastWordsMs = 2000;
} // namespace

int main(int argc, char **argv)
{
    Platform::install();
    QCoreApplication app(argc, argv);
    try {
        qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s Start Zolt Assistant.", "main");
        // Ends, in this order: the assistant (its timers, the read loops,
        // then the leave message), the wait for that message to be written.
        ProcessLifetime lifetime;
        XPCClientManager *relay = XPCClientManager::sharedInstance();
        lifetime.atEnd([relay] { relay->waitUntilSent(kLastWordsMs); });
        // Before any set-up: a SIGTERM that comes while the assistant
        // starts still ends it through the event loop, not by the default
        // action.
        SignalHandling signalHandling;
        QObject::connect(&signalHandling, &SignalHandling::terminationRequested, &app,
                         [](int) { QCoreApplication::quit(); });
        signalHandling.install();

        Assistant *assistant = lifetime.adopt(
            std::make_unique<Assistant>(RtspStream::sharedInstance(), relay, Assistant::settingsPath()));
        assistant->initAssistant();

        qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s Run in loop", "main");
        const int status = signalHandling.exec();
        lifetime.end();
        std::fflush(stderr);
        return status;
    } catch (...) {
        qCDebug(lcAssistant, "Zolt VirtualZir Assistant: %s Terminated by an an unknown exception", "main");
        std::fflush(stderr);
        return kUnknownExceptionStatus;
    }
}
