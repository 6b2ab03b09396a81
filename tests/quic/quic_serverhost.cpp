// Runs the bridge in server mode for the tests: options name its settings,
// standard input ends it as the mode says.

#include "zoltQUIC.h"

#include <QCommandLineParser>
#include <QCoreApplication>

// The process lives as long as the bridge thread: main turns options into settings, starts the
// thread and waits in the event loop. An option that is not given leaves its setting's default in
// place.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption cert("cert", "certificate file", "file");
    const QCommandLineOption key("key", "key file", "file");
    const QCommandLineOption password("password", "key password", "text");
    const QCommandLineOption hash("cert-hash", "certificate thumbprint", "hex");
    const QCommandLineOption folder("cert-folder", "certificate folder", "folder");
    const QCommandLineOption idle("idle-ms", "idle timeout", "ms");
    const QCommandLineOption bare("bare", "no credentials at all");
    const QCommandLineOption listen("listen", "address or interface to listen on", "where");
    parser.addOptions({cert, key, password, hash, folder, idle, bare, listen});
    parser.process(app);

    ZoltQuicServerSettings settings;
    // Comes first because it replaces the whole struct; the options below can still fill single
    // fields afterwards.
    if (parser.isSet(bare))
        settings = ZoltQuicServerSettings {QString(), QString(), QString(), QString(), QString(), QString()};
    if (parser.isSet(cert))
        settings.certFile = parser.value(cert);
    if (parser.isSet(key))
        settings.keyFile = parser.value(key);
    if (parser.isSet(password))
        settings.keyPassword = parser.value(password);
    if (parser.isSet(hash))
        settings.certHash = parser.value(hash);
    if (parser.isSet(folder))
        settings.certFolder = parser.value(folder);
    if (parser.isSet(listen))
        settings.listen = parser.value(listen);
    ZoltQuicWaits waits;
    // toInt() gives 0 for text that is not a number.
    if (parser.isSet(idle))
        waits.idleTimeoutMs = parser.value(idle).toInt();

    zoltQUIC quic;
    quic.setServerMode(true);
    quic.setServerSettings(settings);
    quic.setWaits(waits);
    // Connected before start() so that a thread ending at once is not missed. The signal comes
    // from the worker thread, so quit is queued and still takes effect if it was posted before
    // exec().
    QObject::connect(&quic, &QThread::finished, &app, &QCoreApplication::quit);
    quic.start();
    return app.exec();
}
