// What the GUI thread's waits cost the web API: requests per second (closed
// loop, 8 connections kept alive) against the real `Orbicon -noweb` on the
// simulated world, measured twice in the same run: with nothing else
// running, then while a package install (the AI package road: check,
// download, signature, 7za), a firmware update of the simulated camera and a
// QUIC bridge restart every second run. Two targets: getmode, a round trip
// through the GUI thread, and getappstate, which the web server's threads
// answer from the bridge's state. getmode's busy load runs first, with the
// package install and the restarts only: while firmware is written the
// bridge answers it "UPDATING" without asking the GUI thread. The firmware
// update starts before getappstate's busy load. For each target it prints
// both rates with their p50/p99 and the ratio busy/idle (goal: 0.8 or more);
// then what the busy phase got done and the GUI thread's stalls from the
// program's log (ORBICON_STALL_METER=1).
//
//   bench_guistall [seconds per phase, default 10]
//
// Timed from outside, idle against busy in turn:
//   farm-bench -n 3 --timeout 600 -- build/bench/bench_guistall 10
#include "LoadClient.h"

#include "AppPackages.h"
#include "AppProcessFixture.h"
#include "FirmwarePackages.h"
#include "GuiStallCheck.h"
#include "LoopbackHttpServer.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace AppProcess;

namespace {

const QString kOldFirmware = QStringLiteral("1.0.1040.1");
const QString kNewFirmware = QStringLiteral("1.0.1042.1");
const QByteArray kFirmwareConfig = "/USBZir/check4Update/TevoUpdate.cfg";
const QByteArray kFirmwarePackage = "/pkg/OPT47_1.0.1042.1.zip";
const QByteArray kAiConfig = "/Orbicon/check4Update/UpdateAI.cfg";
const QByteArray kAiPackage = "/pkg/OrbiconAIPackage.7z";
constexpr int kAiFiles = 400;
constexpr int kAiFileBytes = 64 * 1024;
constexpr int kConnections = 8;
constexpr int kRestartEveryMs = 1000;

QByteArray worldJson(int reprogramMs)
{
    const QJsonObject camera {
        {"vendorId", "0x34a1"},
        {"productId", 0x0102},
        {"serialNumber", "47000010"},
        {"modelName", "OPT47"},
        {"name", "Zolt OPT47"},
        {"uvc", QJsonObject {{"profile", "maker"}}},
        {"firmware", QJsonObject {{"version", kOldFirmware}, {"reprogramMs", reprogramMs}, {"rebootMs", 2500}}},
    };
    return QJsonDocument(QJsonObject {{"devices", QJsonArray {camera}}}).toJson();
}

// An installation beside the build's programs (hard links) whose resources
// carry the key the package road checks signatures with.
bool makePrefix(const QString &root, const AppPackages::SigningKey &key)
{
    const QString bin = TestEnv::binDir();
    const QString resources = QDir::cleanPath(bin + "/../Resources");
    if (!QDir().mkpath(root + "/bin") || !QDir().mkpath(root + "/Resources/etc"))
        return false;
    QDirIterator programs(bin, QDir::Files);
    while (programs.hasNext()) {
        const QString path = programs.next();
        if (programs.fileName().startsWith("tst_") || programs.fileName().startsWith("bench_"))
            continue;
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(root + "/bin/" + programs.fileName()).constData()) != 0)
            return false;
    }
    for (const QString &entry : QDir(resources).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (entry != "etc" && !QFile::link(resources + "/" + entry, root + "/Resources/" + entry))
            return false;
    for (const QString &entry : QDir(resources + "/etc").entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (!QFile::link(resources + "/etc/" + entry, root + "/Resources/etc/" + entry))
            return false;
    return key.installInto(root);
}

// The AI package: many members, so that listing and unpacking take a while.
QByteArray aiPackage(const QTemporaryDir &work)
{
    const QString source = work.filePath("ai-src");
    QDir().mkpath(source + "/models");
    for (int i = 0; i < kAiFiles; ++i) {
        QByteArray bytes(kAiFileBytes, '\0');
        for (int j = 0; j < bytes.size(); ++j)
            bytes[j] = char((i * 131 + j * 7919) >> 3);
        if (!AppPackages::writeFile(source + QString("/models/part%1.bin").arg(i), bytes))
            return QByteArray();
    }
    if (!AppPackages::writeFile(source + "/AIVersion.ini", "[VERSION]\nAIPACKAGE=9.9.9\n"))
        return QByteArray();
    QProcess archiver;
    archiver.setWorkingDirectory(source);
    archiver.start("/usr/bin/7za", {"a", "-mx1", work.filePath("ai.7z"), "."});
    if (!archiver.waitForFinished(300000) || archiver.exitCode() != 0)
        return QByteArray();
    return AppPackages::readFile(work.filePath("ai.7z"));
}

// The download host on a thread of its own: the bench's own thread blocks
// in its loads.
class HostThread
{
public:
    HostThread()
    {
        context.moveToThread(&thread);
        thread.start();
        onHost([this] { listening = host->listen(); });
    }
    ~HostThread()
    {
        onHost([this] { host.reset(); });
        thread.quit();
        thread.wait();
    }
    void setFile(const QByteArray &path, const QByteArray &bytes)
    {
        onHost([this, path, bytes] { host->setFile(QString::fromLatin1(path), bytes); });
    }
    QString url(const QByteArray &path)
    {
        QString text;
        onHost([this, path, &text] { text = host->url(QString::fromLatin1(path)).toString(); });
        return text;
    }
    int requestsTo(const QByteArray &path)
    {
        int n = 0;
        onHost([this, path, &n] { n = host->requestsTo(path).size(); });
        return n;
    }

    bool listening = false;

private:
    template<typename F>
    void onHost(F f)
    {
        QMetaObject::invokeMethod(&context, [this, f] {
            if (!host)
                host = std::make_unique<LoopbackHttpServer>();
            f();
        }, Qt::BlockingQueuedConnection);
    }

    QThread thread;
    QObject context;
    std::unique_ptr<LoopbackHttpServer> host;
};

const char *const kTargets[] = {"/list?action=getmode", "/list?action=getappstate"};

LoadResult load(const char *target, double seconds)
{
    LoadSpec spec;
    spec.port = kPort;
    spec.target = target;
    spec.connections = kConnections;
    spec.keepAlive = true;
    spec.seconds = seconds;
    return runLoad(spec);
}

QString field(const QByteArray &path, const char *name)
{
    return json(get(path)).value(QLatin1String(name)).toVariant().toString();
}

} // namespace

int main(int argc, char **argv)
{
    TestEnv::setUp();
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 10.0;

    // The process tests of every build tree take turns on the port; so does this.
    const int lock = ::open(QFile::encodeName(QDir::tempPath() + "/orbicon-tests-port-36680.lock").constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        std::fprintf(stderr, "cannot take the port lock\n");
        return 1;
    }
    if (!portIsFree()) {
        std::fprintf(stderr, "port %d is in use\n", kPort);
        return 1;
    }

    QTemporaryDir work;
    AppPackages::SigningKey key;
    // Beside build/bin, so that the programs can be hard links.
    QTemporaryDir prefix(QCoreApplication::applicationDirPath() + "/guistall-prefix-XXXXXX");
    if (!key.isValid() || !prefix.isValid() || !makePrefix(prefix.path(), key)) {
        std::fprintf(stderr, "cannot make the installation beside the build\n");
        return 1;
    }

    HostThread host;
    if (!host.listening) {
        std::fprintf(stderr, "the download host does not listen\n");
        return 1;
    }
    const QByteArray firmware =
        FirmwarePackages::zipOf(kNewFirmware + ".dat", FirmwarePackages::image(QStringLiteral("OPT47"), kNewFirmware));
    const QByteArray ai = aiPackage(work);
    if (firmware.isEmpty() || ai.isEmpty()) {
        std::fprintf(stderr, "cannot make the packages (zip, 7za)\n");
        return 1;
    }
    host.setFile(kFirmwarePackage, firmware);
    host.setFile(kFirmwareConfig, FirmwarePackages::configSection(QStringLiteral("Q7N0E"), kNewFirmware,
                                                                  host.url(kFirmwarePackage),
                                                                  FirmwarePackages::crcText(firmware)));
    host.setFile(kAiPackage, ai);
    host.setFile(kAiPackage + ".sig", key.sign(ai));
    host.setFile(kAiConfig, "App_Version=\"0.0.0\"\nAI_Version=\"9.9.9\"\nAI_Path=\"" + host.url(kAiPackage).toLatin1()
                                + "\"\nAI_Number=\"" + QByteArray::number(kAiFiles + 2) + "\"\n");

    ChildHome home;
    // Written while the last busy load runs.
    if (!home.writeDevices(worldJson(int(seconds * 1000 * 3 / 2)))) {
        std::fprintf(stderr, "cannot write the world\n");
        return 1;
    }
    QDir().mkpath(home.documents() + "/Zolt/Zolt_Tevo");
    {
        QSettings ini(home.documents() + "/Zolt/Zolt_Tevo/tevo_setting_info.ini", QSettings::IniFormat);
        ini.setValue("SETTING/downloadHost", host.url("/"));
    }
    home.program = prefix.path() + "/bin/Orbicon";
    home.extra.insert("LD_LIBRARY_PATH", TestEnv::binDir());
    home.extra.remove("QT_LOGGING_RULES");
    auto orbicon = home.start({"-noweb"});
    if (waitUntilServing(*orbicon, home) != Serving::Yes) {
        std::fprintf(stderr, "Orbicon does not serve on port %d\n", kPort);
        return 1;
    }
    openSession();

    std::printf("web API under the GUI thread's waits: %d connections kept alive, %.1f s per target and phase,"
                " same run\n", kConnections, seconds);
    QList<LoadResult> idle, busy;
    for (const char *target : kTargets)
        idle << load(target, seconds);

    // The busy phase: the package install started once, the bridge
    // restarted every second until the loads end; the firmware update
    // between the two loads.
    std::atomic<bool> loading {true};
    std::mutex pause;
    std::condition_variable done;
    int restarts = 0;
    QString fwStart, kscStart;
    std::thread driver([&] {
        kscStart = field("/update?action=kscstartupdate", "Result");
        for (;;) {
            get("/list?action=startvc&name=HALO80&ip=127.0.0.1");
            ++restarts;
            std::unique_lock<std::mutex> lock(pause);
            if (done.wait_for(lock, std::chrono::milliseconds(kRestartEveryMs), [&] { return !loading.load(); }))
                break;
        }
    });
    busy << load(kTargets[0], seconds);
    fwStart = field("/update?action=fwautoupdate", "Result");
    busy << load(kTargets[1], seconds);
    {
        std::lock_guard<std::mutex> lock(pause);
        loading = false;
    }
    done.notify_all();
    driver.join();

    const QString fwStatus = QString::fromUtf8(get("/update?action=getstatus").body).simplified();
    const QString kscStatus = QString::fromUtf8(get("/update?action=getkscstatus").body).simplified();
    get("/list?action=stopvc&name=HALO80");
    terminate(*orbicon);

    std::printf("%-26s %-6s | %9s %8s %8s | %6s | %s\n", "target", "phase", "req/s", "p50 ms", "p99 ms", "ratio",
                "errors");
    for (int i = 0; i < idle.size(); ++i) {
        const double ratio = idle[i].requestsPerSecond() > 0 ? busy[i].requestsPerSecond() / idle[i].requestsPerSecond() : 0;
        for (const bool isBusy : {false, true}) {
            const LoadResult &r = isBusy ? busy[i] : idle[i];
            std::printf("%-26s %-6s | %9.0f %8.3f %8.3f | %6s | %llu\n", kTargets[i], isBusy ? "busy" : "idle",
                        r.requestsPerSecond(), r.p50Ms, r.p99Ms, isBusy ? qPrintable(QString::number(ratio, 'f', 2)) : "",
                        static_cast<unsigned long long>(r.errors));
        }
    }
    std::printf("ratio busy/idle: goal 0.80 or more\n");
    std::printf("busy phase: firmware update started %s, package install started %s, %d bridge restarts;"
                " package downloads %d\n",
                qPrintable(fwStart), qPrintable(kscStart), restarts, host.requestsTo(kAiPackage));
    std::printf("  firmware status: %s\n  package status: %s\n", qPrintable(fwStatus), qPrintable(kscStatus));
    QList<GuiStall::Line> stalls = GuiStall::lines(home.appLog());
    std::sort(stalls.begin(), stalls.end(), [](const GuiStall::Line &a, const GuiStall::Line &b) { return a.ms > b.ms; });
    std::printf("GUI thread stalls the program logged (longest first):\n");
    int shown = 0;
    for (const GuiStall::Line &line : stalls) {
        if (line.closing || ++shown > 12)
            continue;
        std::printf("  %6lld ms, blocked %6lld ms%s  %s\n", line.ms, line.blockedMs, line.allowed ? " (allowed)" : "",
                    qPrintable(line.during));
    }
    if (shown == 0)
        std::printf("  none\n");
    if (qEnvironmentVariableIsSet("ORBICON_BENCH_LOG"))
        std::printf("%s\n", qPrintable(home.appLog()));
    return 0;
}
