// Start-up of the application against a minimal Qt HTTP server, in one run:
// the time from starting the program to the first complete answer on its web
// port, and its resident memory then and one second later. The two programs
// take turns; a warm-up run of each is not counted. Prints the medians, the
// ratios and the targets (at most 3x the server's time, 2x its memory).
//
//   bench_startup [--runs N] [--orbicon PATH] [--port P]
//
// The application's port is 36680: stop any Orbicon first, or run the bench
// in a network namespace of its own (unshare -rn sh -c 'ip link set lo up; ...').
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Run
{
    double ms = -1;
    double rssAtAnswerMb = -1;
    double rssSettledMb = -1;
};

double rssMb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// One complete HTTP answer to GET path, or false.
bool answers(quint16 port, const QByteArray &path)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(50))
        return false;
    s.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nConnection: close\r\n\r\n");
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        if (!s.waitForReadyRead(100) && s.state() != QAbstractSocket::ConnectedState)
            break;
        got += s.readAll();
        const int head = got.indexOf("\r\n\r\n");
        if (got.startsWith("HTTP/1.") && head > 0) {
            const int at = got.toLower().indexOf("content-length:");
            if (at < 0 || at > head)
                return true;
            const int length = got.mid(at + 15, got.indexOf("\r\n", at) - at - 15).trimmed().toInt();
            if (got.size() >= head + 4 + length)
                return true;
        }
    }
    return false;
}

Run runOnce(const QString &program, const QStringList &args, const QProcessEnvironment &env, quint16 port,
            const QByteArray &path)
{
    Run r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return r;
    while (t.elapsed() < 20000 && p.state() == QProcess::Running) {
        if (answers(port, path)) {
            r.ms = double(t.nsecsElapsed()) / 1e6;
            r.rssAtAnswerMb = rssMb(p.processId());
            QThread::msleep(1000);
            r.rssSettledMb = rssMb(p.processId());
            break;
        }
        QThread::usleep(500);
    }
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    return r;
}

double median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&args](const char *name, const QString &fallback) {
        const int at = args.indexOf(QLatin1String(name));
        return at > 0 ? args.value(at + 1, fallback) : fallback;
    };
    const int runs = std::max(1, option("--runs", QStringLiteral("10")).toInt());
    const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    const QString orbicon = option("--orbicon", bin + QStringLiteral("/Orbicon"));
    const QString server = bin + QStringLiteral("/minimal_http_server");
    const quint16 serverPort = quint16(option("--port", QStringLiteral("36681")).toUInt());
    const quint16 appPort = 36680;
    if (answers(appPort, "/") || answers(serverPort, "/")) {
        std::fprintf(stderr, "bench_startup: port %u or %u already answers: stop that program first\n", appPort,
                     serverPort);
        return 2;
    }

    // One home for every run, made by the warm-up: the start of a user who
    // has run the application before.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    QDir(home.path()).mkpath(QStringLiteral("run"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORBICON_PLATFORM"), QStringLiteral("sim"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const auto app1 = [&] { return runOnce(orbicon, {QStringLiteral("-noweb")}, env, appPort, "/index.html"); };
    const auto ref1 = [&] { return runOnce(server, {QString::number(serverPort)}, env, serverPort, "/"); };
    app1();
    ref1();
    std::vector<double> appMs, refMs, appRss, refRss, appSettled, refSettled;
    for (int i = 0; i < runs; ++i) {
        const Run a = app1();
        const Run b = ref1();
        appMs.push_back(a.ms);
        refMs.push_back(b.ms);
        appRss.push_back(a.rssAtAnswerMb);
        refRss.push_back(b.rssAtAnswerMb);
        appSettled.push_back(a.rssSettledMb);
        refSettled.push_back(b.rssSettledMb);
    }
    const double am = median(appMs), rm = median(refMs);
    const double ar = median(appSettled), rr = median(refSettled);
    std::printf("%-34s %12s %12s %8s %s\n", "median of runs", "Orbicon", "minimal Qt", "ratio", "target");
    std::printf("%-34s %12d %12d\n", "runs", runs, runs);
    const bool timeMet = am > 0 && rm > 0 && am / rm <= 3.0;
    const bool memoryMet = ar > 0 && rr > 0 && ar / rr <= 2.0;
    std::printf("%-34s %12.1f %12.1f %7.2fx %s\n", "start to first answer, ms", am, rm, am / rm,
                timeMet ? "met (3x)" : "MISSED (3x)");
    std::printf("%-34s %12.1f %12.1f %7.2fx\n", "resident at first answer, MB", median(appRss), median(refRss),
                median(appRss) / median(refRss));
    std::printf("%-34s %12.1f %12.1f %7.2fx %s\n", "resident 1 s later, MB", ar, rr, ar / rr,
                memoryMet ? "met (2x)" : "MISSED (2x)");
    return am > 0 && rm > 0 ? 0 : 1;
}
