#pragma once

// Starts the real Orbicon program with a home of its own on the simulated
// device world and talks to its web server on the application's port.
#include "GuiStallCheck.h"
#include "SharedPortLock.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtNumeric>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace AppProcess {

constexpr quint16 kPort = 36680;
// Upper bounds for waits on events; a loaded machine may need most of them.
constexpr int kConnectMs = 10000;
constexpr int kReplySilenceMs = 30000;
constexpr int kServingMs = 120000;
constexpr int kExitMs = 60000;
constexpr int kPollMs = 200;
// Other build trees' process tests run one after another, a few at most.
constexpr int kPortLockWaitMs = 300000;
// The application's line when another program already holds its port.
const char kBindFailure[] = "Cannot bind on port";

// One GET on 127.0.0.1:36680; the status line and body, or empty texts when
// nothing answers.
struct Reply
{
    QByteArray status;
    QByteArray headers;
    QByteArray body;
};

// A chunked body's bytes.
inline QByteArray unchunked(const QByteArray &body)
{
    QByteArray plain;
    int pos = 0;
    for (;;) {
        const int lineEnd = body.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return plain;
        bool ok = false;
        const int size = body.mid(pos, lineEnd - pos).trimmed().toInt(&ok, 16);
        if (!ok || size == 0)
            return plain;
        plain += body.mid(lineEnd + 2, size);
        pos = lineEnd + 2 + size + 2;
    }
}

// The answer on a connected socket whose request went; read until the
// program closes or falls silent. No status when no head came.
inline Reply readReply(QTcpSocket &socket)
{
    Reply reply;
    QByteArray all;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kReplySilenceMs))
        all += socket.readAll();
    all += socket.readAll();
    const int end = all.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    reply.status = all.left(all.indexOf("\r\n"));
    reply.headers = all.left(end).toLower();
    reply.body = all.mid(end + 4);
    if (reply.headers.contains("transfer-encoding: chunked"))
        reply.body = unchunked(reply.body);
    return reply;
}

// One request's head (method, path, further header lines) and body.
inline Reply send(const QByteArray &method, const QByteArray &path, const QByteArray &headers = QByteArray(),
                  const QByteArray &body = QByteArray())
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, kPort);
    if (!socket.waitForConnected(kConnectMs))
        return Reply();
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: localhost:36680\r\nConnection: close\r\n" + headers
                 + (body.isEmpty() ? QByteArray() : "Content-Length: " + QByteArray::number(body.size()) + "\r\n")
                 + "\r\n" + body);
    return readReply(socket);
}

inline Reply get(const QByteArray &path) { return send("GET", path); }

// The page's firmware upload: the file as the form's "fwFile" part beside
// the "filename" field.
inline Reply uploadFirmware(const QByteArray &fileName, const QByteArray &bytes)
{
    const QByteArray body = "--bnd\r\nContent-Disposition: form-data; name=\"filename\"\r\n\r\n" + fileName
                            + "\r\n--bnd\r\nContent-Disposition: form-data; name=\"fwFile\"; filename=\"" + fileName
                            + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--bnd--\r\n";
    return send("POST", "/update?action=fwmanualupdate", "Content-Type: multipart/form-data; boundary=bnd\r\n", body);
}

inline QJsonObject json(const Reply &r) { return QJsonDocument::fromJson(r.body).object(); }

inline bool resultTrue(const Reply &r) { return json(r).value("Result").toBool(); }

// The page's camera list as the program serves it now.
inline QJsonArray cameraList() { return json(get("/list?action=getlist")).value("List").toArray(); }

// Opens the page's session, as the page does before its other requests.
inline bool openSession() { return resultTrue(get("/list?action=checksession&session=0123456789abcdef")); }

// Inodes of the listening TCP sockets (IPv4 and IPv6, any address) on the
// port, from the kernel's tables. Looking must not bind the port even for a
// moment: a probe that does makes another program's start fail.
inline QSet<QByteArray> listeningSockets()
{
    constexpr int kLocalAddress = 1;
    constexpr int kState = 3;
    constexpr int kInode = 9;
    const QByteArray kListen = "0A";
    QSet<QByteArray> inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() <= kInode || fields.at(kState) != kListen)
                continue;
            const QByteArray local = fields.at(kLocalAddress);
            bool ok = false;
            const uint port = local.mid(local.lastIndexOf(':') + 1).toUInt(&ok, 16);
            if (ok && port == kPort)
                inodes.insert(fields.at(kInode));
        }
    }
    return inodes;
}

inline bool portIsFree()
{
    return listeningSockets().isEmpty();
}

// Why a process test cannot have the application's port (empty: it has it):
// another build tree's tests kept it, or another program holds it.
inline QString portSkipReason(SharedPortLock &portLock)
{
    if (!portLock.acquire(kPortLockWaitMs))
        return QStringLiteral("the process tests of another build tree kept port 36680 too long");
    if (!portIsFree())
        return QStringLiteral("port 36680 on 127.0.0.1 is already in use (a running Orbicon?)");
    return QString();
}

// Whether the process has one of the port's listening sockets open.
inline bool holdsPort(qint64 pid, const QSet<QByteArray> &sockets)
{
    const QString fdDir = QString("/proc/%1/fd").arg(pid);
    const QStringList fds = QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        char target[64] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fdDir + '/' + fd).constData(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const QByteArray link(target, int(n));
        if (link.startsWith("socket:[") && sockets.contains(link.mid(8, link.size() - 9)))
            return true;
    }
    return false;
}

// The processes that listen on the port.
inline QList<qint64> portHolders()
{
    QList<qint64> pids;
    const QSet<QByteArray> sockets = listeningSockets();
    if (sockets.isEmpty())
        return pids;
    for (const QString &name : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (ok && holdsPort(pid, sockets))
            pids << pid;
    }
    return pids;
}

// Whether a process started in this home (its HOME) listens on the port.
inline bool portHeldFromHome(const QString &home)
{
    const QByteArray entry = "HOME=" + QFile::encodeName(home);
    for (qint64 pid : portHolders()) {
        QFile environ(QString("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(entry))
            return true;
    }
    return false;
}

inline QByteArray docrootFile(const QString &name)
{
    QFile file(TestEnv::binDir() + "/../Resources/etc/docroot/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program left running by a failed check must not keep the port.
struct ProcessEnder
{
    void operator()(QProcess *process) const
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(kExitMs);
        }
        delete process;
    }
};

// A home of its own for the program, and a stand-in for the desktop's page
// opener that only notes what it was asked to open. As scripts/run.sh does,
// the virtual camera's plug-in is linked into the camera plug-in folder of
// its data home, so the program sees the world a user sees.
class ChildHome
{
public:
    ChildHome()
        : dir(TestEnv::home() + "/child-XXXXXX")
    {
        QDir root(dir.path());
        root.mkpath(dalFolder());
        QFile::link(TestEnv::program("ZoltVirtualZir.so"), dalFolder() + "/ZoltVirtualZir.so");
        root.mkpath("Documents");
        root.mkpath(".config");
        root.mkpath("run");
        QFile::setPermissions(dir.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        root.mkpath("fakebin");
        QFile opener(dir.path() + "/fakebin/xdg-open");
        opener.open(QIODevice::WriteOnly);
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/opened.txt\"\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Every run in this home has ended: its GUI-thread stalls are in the log.
    ~ChildHome() { GuiStall::check(appLog()); }
    ChildHome(const ChildHome &) = delete;
    ChildHome &operator=(const ChildHome &) = delete;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.path() + "/.config");
        env.insert("XDG_RUNTIME_DIR", dir.path() + "/run");
        env.insert("XDG_DATA_HOME", dir.path() + "/.local/share");
        env.insert("XDG_CACHE_HOME", dir.path() + "/.cache");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ORBICON_PLATFORM", "sim");
        env.insert(GuiStall::kMeterVariable, "1");
        env.insert("PATH", dir.path() + "/fakebin:/usr/bin:/bin");
        env.remove("ORBICON_SIM_DEVICES");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        return env;
    }

    std::unique_ptr<QProcess, ProcessEnder> start(const QStringList &arguments) const
    {
        bindFailuresBefore = appLog().count(kBindFailure);
        std::unique_ptr<QProcess, ProcessEnder> process(new QProcess);
        process->setProcessEnvironment(environment());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(program.isEmpty() ? TestEnv::program("Orbicon") : program, arguments);
        return process;
    }

    QString path() const { return dir.path(); }
    // The folder whose camera plug-ins capture discovery loads.
    QString dalFolder() const { return dir.path() + "/.local/share/ZoltOrbicon/DAL"; }
    QString documents() const { return dir.path() + "/Documents"; }
    // Further variables for the program's environment.
    QProcessEnvironment extra;
    // The program started; the build's Orbicon unless set (a bundle's copy).
    QString program;
    QString lockFile() const { return dir.path() + "/run/orbicon/Orbicon.lock"; }

    // The simulated world the program attaches, from a JSON file.
    void useDevices(const QString &file) { extra.insert("ORBICON_SIM_DEVICES", file); }

    // The simulated world written into this home; false when it could not be.
    bool writeDevices(const QByteArray &world)
    {
        const QString file = dir.path() + "/devices.json";
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(world) != world.size())
            return false;
        useDevices(file);
        return true;
    }

    // The state file the simulated world writes while the program runs.
    QString useStateFile()
    {
        const QString file = dir.path() + "/state.json";
        extra.insert("ORBICON_SIM_STATE", file);
        return file;
    }

    // What the stand-in opener was asked to open, one line per start.
    QStringList opened() const
    {
        QFile file(dir.path() + "/fakebin/opened.txt");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The application log of every run in this home, in file order.
    QString appLog() const
    {
        QString text;
        for (int i = 0; i < 4; ++i) {
            QFile file(documents() + QString("/Zolt/Zolt_Tevo/log/TevoLog_%1.txt").arg(i));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

    // Whether the program started last could not bind its port.
    bool bindFailed() const { return appLog().count(kBindFailure) > bindFailuresBefore; }

private:
    QTemporaryDir dir;
    mutable int bindFailuresBefore = 0;
};

// Orbicon in a bundle folder of its own beside the build's resources, with
// the virtual camera chosen at installation: it registers with a relay the
// test runs and finds no audio helpers or camera extension of its own to
// start. The folder is in the build tree, so the program is a hard link
// (it finds its bundle by its own path).
class VirtualCameraBundle
{
public:
    explicit VirtualCameraBundle(ChildHome &home)
        : dir(QCoreApplication::applicationDirPath() + "/vcam-bundle-XXXXXX")
    {
        const QString program = dir.path() + "/bin/Orbicon";
        made = dir.isValid() && QDir().mkpath(dir.path() + "/bin")
               && QFile::link(QDir::cleanPath(TestEnv::binDir() + "/../Resources"), dir.path() + "/Resources")
               && ::link(QFile::encodeName(TestEnv::program("Orbicon")).constData(), QFile::encodeName(program).constData()) == 0
               && QDir().mkpath(home.documents() + "/Zolt/Zolt_Tevo");
        QFile choice(home.documents() + "/Zolt/Zolt_Tevo/VirtualZirSettings.plist");
        made = made && choice.open(QIODevice::WriteOnly)
               && choice.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                               "<key>virtual_installed</key><true/></dict></plist>\n") > 0;
        home.program = program;
        home.extra.insert("LD_LIBRARY_PATH", TestEnv::binDir());
        // The relay the test runs sits outside the bundle, so it is told
        // which program is the application.
        const QString others = qEnvironmentVariable("ORBICON_VIDEO_RELAY_APPLICATION");
        home.extra.insert("ORBICON_VIDEO_RELAY_APPLICATION", others.isEmpty() ? program : others + "," + program);
    }
    bool isMade() const { return made; }

private:
    QTemporaryDir dir;
    bool made = false;
};

enum class Serving { Yes, PortTaken, Ended, TimedOut };

// Waits (with a generous deadline) until the program itself listens on the
// port and serves the page, it ends, or it reports that another program
// holds the port. A page from another program on the port does not count.
inline Serving waitUntilServing(QProcess &process, const ChildHome &home, Reply *reply = nullptr)
{
    QElapsedTimer deadline;
    deadline.start();
    while (deadline.elapsed() < kServingMs) {
        if (process.state() == QProcess::NotRunning)
            return Serving::Ended;
        if (home.bindFailed())
            return Serving::PortTaken;
        if (holdsPort(process.processId(), listeningSockets())) {
            const Reply r = get("/index.html");
            if (r.status.contains(" 200")) {
                if (reply)
                    *reply = r;
                return Serving::Yes;
            }
        }
        QTest::qWait(kPollMs);
    }
    return Serving::TimedOut;
}

inline QByteArray describe(Serving serving, QProcess &process)
{
    const QByteArray what = serving == Serving::Ended ? "the program ended before serving: "
                                                      : "the program serves no page in time: ";
    return what + process.readAll();
}

// Signals the running program; false when it already ended. A process that
// ended has the id 0, and kill(0, ...) would hit the test's own process group.
inline bool sendSignal(QProcess &process, int signal)
{
    const qint64 pid = process.processId();
    return process.state() == QProcess::Running && pid > 0 && ::kill(pid_t(pid), signal) == 0;
}

inline void terminate(QProcess &process)
{
    if (!sendSignal(process, SIGTERM))
        return;
    if (!process.waitForFinished(kExitMs)) {
        process.kill();
        process.waitForFinished(kExitMs);
    }
}

// Ends a helper program of a test: asked first, then killed.
inline void endHelper(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kExitMs))
        process.kill();
    process.waitForFinished();
}

// The virtual-camera relay beside the program, in its home; ended on every
// way out of the test.
class VideoRelay
{
public:
    explicit VideoRelay(const ChildHome &home, const QString &errorFile = QProcess::nullDevice())
        : m_service(home.path() + "/run/orbicon/com.Zolt.VirtualCamera.ZoltXPCService")
    {
        m_process.setProcessEnvironment(home.environment());
        m_process.setStandardErrorFile(errorFile);
        m_process.start(TestEnv::program("ZoltXPCService"), QStringList());
    }
    ~VideoRelay() { endHelper(m_process); }
    // Started, and its service is there for clients.
    bool waitUntilServing()
    {
        if (!m_process.waitForStarted())
            return false;
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(m_service) && t.elapsed() < kServingMs)
            QTest::qWait(20);
        return QFile::exists(m_service);
    }

private:
    QProcess m_process;
    const QString m_service;
};

// A camera of the maker in a simulated world that shows one colour
// ("Y Cb Cr").
inline QJsonObject oneColourCamera(const char *serial, const char *location, const QByteArray &ycc)
{
    QJsonArray colour;
    for (const QByteArray &v : ycc.split(' '))
        colour.append(v.toInt());
    return QJsonObject {{"vendorId", "0x34a1"},
                        {"productId", "0x0102"},
                        {"serialNumber", serial},
                        {"modelName", "OPT47"},
                        {"name", "Zolt OPT47"},
                        {"locationId", location},
                        {"uvc", QJsonObject {{"profile", "maker"}, {"xuBase", 1}}},
                        {"hid", QJsonObject {{"options", QJsonObject {{"sys_keystone_en", 0}}}}},
                        {"firmware", QJsonObject {{"version", "1.0.12"}}},
                        {"video", QJsonObject {{"solidYCbCr", colour}}}};
}

// Cameras A and B of the maker, each one colour ("Y Cb Cr"), and the further
// devices `more`.
inline QByteArray twoCameraWorld(const char *serialA, const QByteArray &a, const char *serialB, const QByteArray &b,
                                 const QJsonArray &more = {})
{
    QJsonArray devices {oneColourCamera(serialA, "0x14100000", a), oneColourCamera(serialB, "0x14200000", b)};
    for (const QJsonValue &device : more)
        devices.append(device);
    return QJsonDocument(QJsonObject {{"devices", devices}}).toJson();
}

// The page's request that starts the smart director on two cameras.
inline QByteArray smartDirectorOf(const char *serialA, const char *serialB)
{
    return QByteArray("/video?action=startsd&device1=") + serialA + "%2C%2C&device2=" + serialB + "%2C%2C";
}

// Whether any device of a simulated world's state file (ORBICON_SIM_STATE)
// reports a streaming video source.
inline bool anyStreaming(const QJsonValue &v)
{
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (o.value("streaming").toBool())
            return true;
        for (const QJsonValue &child : o)
            if (anyStreaming(child))
                return true;
    } else if (v.isArray()) {
        for (const QJsonValue &child : v.toArray())
            if (anyStreaming(child))
                return true;
    }
    return false;
}

inline bool streaming(const QString &stateFile)
{
    QFile file(stateFile);
    return file.open(QIODevice::ReadOnly) && anyStreaming(QJsonDocument::fromJson(file.readAll()).object());
}

// The devices of the world's state file; empty while it is missing or half
// written.
inline QJsonArray stateDevices(const QString &stateFile)
{
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonArray();
    return QJsonDocument::fromJson(file.readAll()).object().value("devices").toArray();
}

// A device's section of the world's state file; null while the file is
// missing or half written.
inline QJsonObject deviceState(const QString &stateFile, const QString &serial)
{
    for (const QJsonValue &d : stateDevices(stateFile)) {
        if (d.toObject().value("serialNumber").toString() == serial)
            return d.toObject();
    }
    return QJsonObject();
}

// The first value of `type` that `pick` takes from a facet of a device in the
// world's state file (of the device `serial` unless that is empty);
// undefined when there is none.
template<typename Pick>
QJsonValue facetValue(const QString &stateFile, const QString &serial, QJsonValue::Type type, Pick pick)
{
    for (const QJsonValue &device : stateDevices(stateFile)) {
        const QJsonObject facets = device.toObject();
        if (!serial.isEmpty() && facets["serialNumber"].toString() != serial)
            continue;
        for (const QString &key : facets.keys()) {
            const QJsonValue value = pick(facets[key].toObject());
            if (value.type() == type)
                return value;
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

// The first simulated camera's tilt position in the world's state file; NaN
// when the file or the value is missing.
inline double tiltOf(const QString &stateFile)
{
    const QJsonValue tilt = facetValue(stateFile, QString(), QJsonValue::Double,
                                       [](const QJsonObject &facet) -> QJsonValue { return facet["position"].toObject()["tilt"]; });
    return tilt.isDouble() ? tilt.toDouble() : qQNaN();
}

} // namespace AppProcess

// Fails unless the program serves its page; skips when another program (a
// running Orbicon, a test of another build tree) took the shared port first.
// In a network namespace of its own nothing else can: a taken port fails.
#define ORBICON_VERIFY_SERVING(process, home, reply)                                                     \
    do {                                                                                                 \
        const AppProcess::Serving serving_ = AppProcess::waitUntilServing(process, home, reply);        \
        if (serving_ == AppProcess::Serving::PortTaken && TestEnv::ownNetwork())                         \
            QFAIL("port 36680 is taken in the test's own network");                                     \
        if (serving_ == AppProcess::Serving::PortTaken)                                                  \
            QSKIP("another program took port 36680 before the application could");                     \
        QVERIFY2(serving_ == AppProcess::Serving::Yes, AppProcess::describe(serving_, process).constData()); \
    } while (false)
