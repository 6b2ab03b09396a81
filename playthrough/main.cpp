/*
 * Runs the play-through process: relay events come in on a reader thread, become signals of the
 * wrapper and are acted on in the main thread's event loop, while audio chunks go the other way to
 * the relay. Everything is wired before registration, and the end is a teardown by hand followed
 * by _exit.
 */
#include "AudioPlayThroughQtWrapper.h"
#include "AudioPlayThroughWrapper.h"
#include "PlayThroughLog.h"
#include "Platform.h"
#include "XPCDelegater.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    Platform::install();
    QCoreApplication app(argc, argv); // takes no options
    AudioPlayThroughWrapper::State state;
    AudioPlayThroughWrapper::install(&state);

    XPCDelegater *xpc = XPCDelegater::sharedInstance();
    AudioPlayThroughQtWrapper wrapper;
    wrapper.setChunkHandler([xpc](QByteArray chunk) { xpc->broadcastAudioBuffer(chunk); });

    // Each relay event becomes one queued signal: every decision runs here.
    xpc->handlers.onReceiveStartPlayThrough = [&wrapper] {
        qCDebug(lcPlayThrough, "[%s] onReceiveStartPlayThrough", "main");
        emit wrapper.Activate();
    };
    xpc->handlers.onReceiveStopPlayThrough = [&wrapper] {
        qCDebug(lcPlayThrough, "[%s] onReceiveStopPlayThrough", "main");
        emit wrapper.Deactivate(true);
    };
    xpc->handlers.onReceiveRemovedZoltDevcie = [&wrapper](const QString &name) {
        qCDebug(lcPlayThrough, "[%s] onReceiveRemovedZoltDevcie: %s", "main", qPrintable(name));
        emit wrapper.ReceiveDeviceRemoved(name);
    };
    xpc->handlers.onReceiveAddedZoltDevice = [&wrapper](const QString &name) {
        qCDebug(lcPlayThrough, "[%s] onReceiveAddedZoltDevice: %s", "main", qPrintable(name));
        emit wrapper.SetNewOutputDevice(name);
    };
    xpc->handlers.onReceiveSetPlaySoundsDevice = [&wrapper](const QString &uid) { emit wrapper.SetPlaySoundsDevice(uid); };
    xpc->handlers.onReceiveMicrophoneData = [&wrapper](const QByteArray &bytes) { emit wrapper.ReceiveMicrophoneData(bytes); };
    // Comes last, since events may arrive as soon as the client is registered and the handlers are
    // read without a lock.
    xpc->registerToXPC();

    const int status = app.exec();
    // Done by hand because _exit runs no destructors: Deactivate comes first, then the engine is
    // released.
    AudioPlayThroughWrapper::Deactivate();
    state.engine.reset();
    // _exit does not flush stdio, so buffered output would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    // The relay link's reader threads may still be in a callback into the
    // wrapper: leave without running destructors under them.
    ::_exit(status);
}
