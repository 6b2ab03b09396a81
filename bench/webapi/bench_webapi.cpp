// Requests per second and latency of the local web API against a plain C++
// reference server, measured in the same run on loopback: the real
// `Orbicon -noweb` on the simulated world (port 36680, a home of its own) and
// bench_webapi_reference answering the same targets with the same bytes.
// For each target, 1, 8 and 64 connections, kept alive and closed after each
// request, it prints req/s and p50/p99 of both, their ratio, and the bytes
// the application's logs grew per 1,000 requests. Last it runs
// bench_ptzpress (press to the simulated camera's first request) and prints
// its figures.
//
//   bench_webapi [seconds per case, default 2]
//   bench_webapi --load PORT TARGET CONNECTIONS SECONDS [close]
//       only the load against a server already running (for a profiler)

#include "LoadClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
#include <vector>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr quint16 kAppPort = 36680;

// main sets the name and path; type and body are filled from the application's own reply, so that
// the reference can send the same.
struct Target
{
    QByteArray name;
    QByteArray path;
    QByteArray contentType;
    QByteArray body;
};

// A status of 0 means no usable reply: the connection failed or the headers never ended.
struct Reply
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Blocking GET over a fresh connection. It asks the server to close afterwards, since the end of
// the body is found by the connection ending or by 5 s of silence, not by a length header.
Reply fetch(quint16 port, const QByteArray &path)
{
    Reply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return reply;
    socket.write("GET " + path + " HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port)
                 + "\r\nConnection: close\r\n\r\n");
    QByteArray all;
    while (socket.waitForReadyRead(5000))
        all += socket.readAll();
    const int end = all.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    // Splitting at the line feed leaves a carriage return behind, which trimmed() removes from the
    // type. The second word of "HTTP/1.1 200 OK" gives 200; a malformed line gives 0, as value()
    // returns an empty array.
    const QList<QByteArray> lines = all.left(end).split('\n');
    reply.status = lines.value(0).split(' ').value(1).toInt();
    for (const QByteArray &line : lines)
        if (line.toLower().startsWith("content-type:"))
            reply.contentType = line.mid(13).trimmed();
    reply.body = all.mid(end + 4);
    return reply;
}

// Sums the files directly in the folder, without subfolders; a folder not yet created counts as 0.
// Each call lists the folder anew, so files added between two calls are counted.
qint64 logBytes(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        total += file.size();
    return total;
}

// Tests ready first and looks at the clock only between tests, so the wait can overrun ms by the
// length of one test, which for fetch includes its own timeouts.
bool waitFor(const std::function<bool()> &ready, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 6 && QByteArray(argv[1]) == "--load") {
        LoadSpec spec;
        spec.port = quint16(QByteArray(argv[2]).toUInt());
        spec.target = argv[3];
        spec.connections = QByteArray(argv[4]).toInt();
        spec.seconds = QByteArray(argv[5]).toDouble();
        spec.keepAlive = !(argc > 6 && QByteArray(argv[6]) == "close");
        const LoadResult r = runLoad(spec);
        std::printf("%.0f req/s, p50 %.3f ms, p99 %.3f ms, %llu errors\n", r.requestsPerSecond(), r.p50Ms, r.p99Ms,
                    static_cast<unsigned long long>(r.errors));
        return 0;
    }
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 2.0;
    const QString binDir = QCoreApplication::applicationDirPath() + "/../bin";
    const QString benchDir = QCoreApplication::applicationDirPath();

    // The process tests of every build tree take turns on the port; so does this.
    const int lock = ::open(QFile::encodeName(QDir::tempPath() + "/orbicon-tests-port-36680.lock").constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // flock blocks until the present holder lets go. The descriptor stays open until this process
    // ends, which holds the lock for the whole run; O_CLOEXEC keeps it out of the child processes,
    // where a survivor would go on holding the lock.
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        std::fprintf(stderr, "cannot take the port lock\n");
        return 1;
    }

    QTemporaryDir home;
    QDir(home.path()).mkpath("Documents");
    QDir(home.path()).mkpath(".config");
    QDir(home.path()).mkpath("run");
    QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ORBICON_PLATFORM", "sim");
    env.remove("ORBICON_SIM_DEVICES");
    env.remove("QT_LOGGING_RULES");
    // Declared after the temporary home, so on an early return it is destroyed first: QProcess
    // kills a child still running before the folder is deleted.
    QProcess orbicon;
    orbicon.setProcessEnvironment(env);
    orbicon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    orbicon.setStandardOutputFile(QProcess::nullDevice());
    orbicon.start(binDir + "/Orbicon", {"-noweb"});
    if (!waitFor([] { return fetch(kAppPort, "/index.html").status == 200; }, 60000)) {
        std::fprintf(stderr, "Orbicon does not serve on port %d\n", kAppPort);
        return 1;
    }

    QList<Target> targets = {{"getappstate", "/list?action=getappstate", {}, {}},
                             {"getlist", "/list?action=getlist", {}, {}},
                             {"static file", "/index.html", {}, {}}};
    QStringList referenceArgs;
    QTemporaryDir work;
    referenceArgs << work.path() + "/port";
    for (Target &t : targets) {
        const Reply r = fetch(kAppPort, t.path);
        if (r.status != 200) {
            std::fprintf(stderr, "%s answers %d\n", t.path.constData(), r.status);
            return 1;
        }
        t.contentType = r.contentType;
        t.body = r.body;
        const QString file = work.path() + "/" + QString::fromLatin1(t.name).replace(' ', '_');
        // Closed by its destructor at the end of each pass, so the bytes are written out before
        // the reference server starts and reads them.
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(t.body);
        // The server splits this at its first two bars, so the target and the file name must not
        // contain one, while the content type may.
        referenceArgs << QString::fromLatin1(t.path) + "|" + file + "|" + QString::fromLatin1(t.contentType);
    }
    QProcess reference;
    reference.setProcessChannelMode(QProcess::ForwardedChannels);
    reference.start(benchDir + "/bench_webapi_reference", referenceArgs);
    quint16 referencePort = 0;
    // The server binds a free port, then writes its number to the file. An absent or still empty
    // file leaves 0, so polling goes on; 0 also marks the timeout, so the result of waitFor is not
    // needed.
    waitFor([&] {
        QFile f(work.path() + "/port");
        if (f.open(QIODevice::ReadOnly))
            referencePort = quint16(f.readAll().trimmed().toUInt());
        return referencePort != 0;
    }, 10000);
    if (!referencePort || fetch(referencePort, targets.first().path).body != targets.first().body) {
        std::fprintf(stderr, "the reference server does not answer\n");
        return 1;
    }

    const QString logFolder = home.path() + "/Documents/Zolt/Zolt_Tevo/log";
    std::printf("web API against the reference server (cpp-httplib, TCP_NODELAY), %.1f s per case, same run\n", seconds);
    std::printf("%-12s %5s %-10s | %9s %7s %7s | %9s %7s %7s | %6s | %8s | %s\n", "target", "conns", "mode",
                "app req/s", "p50 ms", "p99 ms", "ref req/s", "p50 ms", "p99 ms", "ratio", "log B/1k", "errors app/ref");
    // The 18 cases with two loads each make 36 runs, so about 72 s at the default 2 s, plus the
    // pauses for the logs.
    for (const Target &t : targets) {
        for (const int connections : {1, 8, 64}) {
            for (const bool keepAlive : {true, false}) {
                LoadSpec spec;
                spec.target = t.path.toStdString();
                spec.connections = connections;
                spec.keepAlive = keepAlive;
                spec.seconds = seconds;
                spec.port = kAppPort;
                const qint64 before = logBytes(logFolder);
                const LoadResult a = runLoad(spec);
                QThread::msleep(200); // the log writer's last lines
                const qint64 grown = logBytes(logFolder) - before;
                spec.port = referencePort;
                const LoadResult r = runLoad(spec);
                // Above 1 the application is faster: 15,000 against 20,000 req/s gives 0.75x. If
                // the reference completed nothing, 0 stands in for a division by zero.
                const double ratio = r.requestsPerSecond() > 0 ? a.requestsPerSecond() / r.requestsPerSecond() : 0;
                // Growth of 5,000 bytes over 20,000 requests gives 250.0; lines the application
                // logs for other reasons in that time count too.
                const double perThousand = a.requests ? grown * 1000.0 / double(a.requests) : 0;
                std::printf("%-12s %5d %-10s | %9.0f %7.3f %7.3f | %9.0f %7.3f %7.3f | %5.2fx | %8.1f | %llu/%llu\n",
                            t.name.constData(), connections, keepAlive ? "keep-alive" : "close",
                            a.requestsPerSecond(), a.p50Ms, a.p99Ms, r.requestsPerSecond(), r.p50Ms, r.p99Ms, ratio,
                            perThousand, static_cast<unsigned long long>(a.errors),
                            static_cast<unsigned long long>(r.errors));
                // Shows each row at once even when the output goes to a pipe or file, where stdout
                // is buffered in blocks.
                std::fflush(stdout);
            }
        }
    }

    // The reference has nothing to save and is killed outright; the application is asked to exit
    // and gets 30 s before the kill.
    reference.kill();
    reference.waitForFinished(5000);
    orbicon.terminate();
    if (!orbicon.waitForFinished(30000))
        orbicon.kill();

    QProcess ptz;
    ptz.setProcessChannelMode(QProcess::MergedChannels);
    ptz.start(benchDir + "/bench_ptzpress", {"40"});
    ptz.waitForFinished(300000);
    // The channels are merged, so a result is found on either; whatever precedes "PTZ " in its
    // line is cut off.
    for (const QByteArray &line : ptz.readAll().split('\n'))
        if (line.contains("PTZ "))
            std::printf("%s\n", line.mid(line.indexOf("PTZ ")).constData());
    return 0;
}
