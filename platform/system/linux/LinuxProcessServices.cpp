/*
 * Answers questions about this process and its session from /proc, XDG files and tools, and
 * logind. CPU load is a difference between two samples, so cpuLoad keeps the previous one under
 * m_mutex. The process table and terminate both identify a program through executableOf, which
 * reads the kernel's link for the pid. The idle inhibitor arrives after beginActivity has returned
 * and is stored in a shared block with its own mutex.
 */
#include "LinuxProcessServices.h"

#include <QDBusConnection>
#include <QDebug>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Milliseconds; bounds both the wait for a helper program and the D-Bus call to logind.
constexpr int kHelperWaitMs = 5000;
// Fields 14 and 15 of a stat line, counted after the command's closing parenthesis.
constexpr int kUtimeAfterName = 11;
constexpr int kStimeAfterName = 12;

// A desktop entry's Exec value for one program without arguments.
QString quotedExec(const QString &program)
{
    // Inside double quotes a desktop entry needs a backslash before these four characters:
    // /opt/a$b becomes "/opt/a\$b".
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Blocks the caller while the helper runs. A missing program, a timeout, a crash and a nonzero
// exit code all give an empty string, just as empty output does.
QString runHelper(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return QString();
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(kHelperWaitMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        // After a timeout the helper is still running; it is killed and waited for so that the
        // QProcess is not destroyed with a live child.
        process.kill();
        process.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

// Sums over the threads that exist now. A thread that ends takes its ticks out of the sum, so a
// later total can be smaller than an earlier one. ok becomes true once at least one thread could
// be read.
qint64 LinuxProcessServices::threadTicks(bool *ok)
{
    *ok = false;
    qint64 total = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // the thread ended meanwhile
        const QByteArray line = stat.readAll();
        // The command name may itself contain spaces and parentheses, so only the last ')' marks
        // its end.
        const int close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        // Skipping ") " puts field 3, the state, at index 0; field 14 is therefore at index 11.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() <= kStimeAfterName)
            continue;
        total += fields.at(kUtimeAfterName).toLongLong() + fields.at(kStimeAfterName).toLongLong();
        *ok = true;
    }
    return total;
}

float LinuxProcessServices::cpuLoad()
{
    bool ok = false;
    const qint64 ticks = threadTicks(&ok);
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (!ok || hz <= 0)
        return -1;
    std::lock_guard<std::mutex> g(m_mutex);
    double wallSeconds = 0;
    qint64 usedTicks = 0;
    // The first call has no earlier sample to subtract. If it fails below, m_sampled stays false
    // and the next call starts from here again.
    if (!m_sampled) {
        // Since the process started: its start time from /proc/self/stat.
        QFile self(QStringLiteral("/proc/self/stat"));
        QFile uptime(QStringLiteral("/proc/uptime"));
        if (!self.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = self.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        constexpr int kStartTimeAfterName = 19;
        if (fields.size() <= kStartTimeAfterName)
            return -1;
        const double started = fields.at(kStartTimeAfterName).toDouble() / double(hz);
        // The first number of /proc/uptime is seconds since boot, the same origin as the start
        // time, so the difference is the process's age.
        wallSeconds = uptime.readAll().split(' ').value(0).toDouble() - started;
        usedTicks = ticks;
    } else {
        wallSeconds = m_lastSample.nsecsElapsed() / 1e9;
        // Clamped because the total shrinks when threads end between two calls.
        usedTicks = qMax<qint64>(0, ticks - m_lastTicks);
    }
    m_sampled = true;
    m_lastTicks = ticks;
    m_lastSample.start();
    // With no measurable time between samples the division below has no meaning.
    if (wallSeconds <= 0)
        return 0;
    // 50 ticks at 100 Hz are 0.5 s of CPU; over 2 s of wall time that is 25. Several busy threads
    // can push the result above 100.
    return float(double(usedTicks) / double(hz) / wallSeconds * 100.0);
}

QString LinuxProcessServices::loginItemPath()
{
    // An empty variable counts as unset.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/Orbicon.desktop");
}

bool LinuxProcessServices::setLoginItem(bool add, const QString &programPath)
{
    const QString path = loginItemPath();
    const QString exec = QStringLiteral("Exec=") + quotedExec(programPath);
    if (!add) {
        QFile existing(path);
        // An entry that cannot be opened counts as already removed.
        if (!existing.open(QIODevice::ReadOnly))
            return true;
        // The whole Exec line is compared, so the text must match what the adding branch writes,
        // quoting included. An entry for another program stays, and the call still returns true.
        const QStringList lines = QString::fromUtf8(existing.readAll()).split(QLatin1Char('\n'));
        existing.close();
        // Only the entry that starts this program goes.
        return !lines.contains(exec) || QFile::remove(path);
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the entry on commit, so a failed write
    // leaves the old entry intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Orbicon\n") + exec
                          + QStringLiteral("\nHidden=false\nX-GNOME-Autostart-enabled=true\n");
    file.write(entry.toUtf8());
    // commit also reports an earlier write error, which is why the result of write is not checked.
    return file.commit();
}

QString LinuxProcessServices::desktopEntryName(const QString &desktopFile)
{
    const QString found = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFile);
    if (!found.isEmpty()) {
        QFile file(found);
        if (file.open(QIODevice::ReadOnly)) {
            // Other groups, such as desktop actions, have a Name= of their own; only the main
            // group's counts. Translated keys like Name[de]= do not match the prefix.
            bool inEntry = false;
            for (const QByteArray &raw : file.readAll().split('\n')) {
                const QByteArray line = raw.trimmed();
                if (line.startsWith('['))
                    inEntry = line == "[Desktop Entry]";
                else if (inEntry && line.startsWith("Name="))
                    return QString::fromUtf8(line.mid(5)).trimmed();
            }
        }
    }
    // Without a readable entry or name the file name serves: firefox.desktop gives firefox.
    QString name = desktopFile;
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    return name;
}

// Blocks while the helper runs. An address without a scheme, such as example.com, gives an empty
// name at once.
QString LinuxProcessServices::defaultBrowserName(const QString &url)
{
    const QString scheme = QUrl(url).scheme().toLower();
    if (scheme.isEmpty())
        return QString();
    // Web addresses use the desktop's browser setting; others go by their scheme's handler, so
    // mailto: asks for x-scheme-handler/mailto.
    const QString desktopFile = (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        ? runHelper(QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-web-browser")})
        : runHelper(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                 QStringLiteral("x-scheme-handler/") + scheme});
    if (desktopFile.isEmpty())
        return QString();
    return desktopEntryName(desktopFile);
}

LinuxProcessServices::LinuxProcessServices() = default;

LinuxProcessServices::LinuxProcessServices(const QDBusConnection &bus)
    : m_bus(bus)
{
}

// True means only that the request was sent. A refusal by logind is logged later, and
// holdsInhibitor tells whether the inhibitor was obtained.
bool LinuxProcessServices::beginActivity(const QString &reason)
{
    QDBusConnection bus = m_bus ? *m_bus : QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qDebug("[system] beginActivity: no system bus, the session may idle");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Orbicon") << reason << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kHelperWaitMs));
    // The lambda captures this pointer and not the object, so the answer has a valid place to go
    // even after the services object is destroyed.
    std::shared_ptr<Inhibitor> inhibitor = m_inhibitor;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, inhibitor] {
        // Deletion is deferred because the watcher is still emitting the signal that runs this
        // lambda.
        watcher->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError()) {
            qDebug("[system] beginActivity: %s", qPrintable(reply.error().message()));
            return;
        }
        std::lock_guard<std::mutex> g(inhibitor->mutex);
        // The inhibitor lasts while its descriptor stays open.
        inhibitor->descriptor = reply.value();
    });
    return true;
}

bool LinuxProcessServices::holdsInhibitor() const
{
    std::lock_guard<std::mutex> g(m_inhibitor->mutex);
    return m_inhibitor->descriptor.isValid();
}

MediaAuthorization LinuxProcessServices::mediaAuthorization(MediaType)
{
    return MediaAuthorization::Authorized;
}

// The answer is called on the calling thread before this method returns, so the caller must not
// hold a lock that its callback takes.
void LinuxProcessServices::requestMediaAccess(MediaType, std::function<void(bool)> answer)
{
    if (answer)
        answer(true);
}

OsVersion LinuxProcessServices::systemVersion()
{
    return OsVersion {13, 0, 0};
}

bool LinuxProcessServices::openSystemSettings(const QString &url)
{
    qDebug("[system] system settings are not opened on this desktop: %s", qPrintable(url));
    return true;
}

// When the file was replaced or removed on disk, the kernel's link ends in " (deleted)", and that
// suffix is part of the result.
QString LinuxProcessServices::executableOf(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

QList<ProcessEntry> LinuxProcessServices::processes()
{
    QList<ProcessEntry> out;
    const uid_t me = ::getuid();
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool ok = false;
        // Process folders have numeric names; entries such as "sys" fail the conversion and are
        // skipped.
        const qint64 pid = name.toLongLong(&ok);
        if (!ok)
            continue;
        struct stat st {};
        // The folder's owner identifies the process's user. A process may end between the listing
        // and this call, in which case stat fails and it is left out.
        if (::stat(QFile::encodeName(QStringLiteral("/proc/") + name).constData(), &st) != 0 || st.st_uid != me)
            continue;
        const QString exe = executableOf(pid);
        if (!exe.isEmpty())
            out << ProcessEntry {pid, exe};
    }
    // The folder listing sorts by name, which puts "10" before "9"; callers are promised numeric
    // order.
    std::sort(out.begin(), out.end(), [](const ProcessEntry &a, const ProcessEntry &b) { return a.pid < b.pid; });
    return out;
}

qint64 LinuxProcessServices::startDetached(const QString &program, const QStringList &arguments)
{
    // A relative path is refused, so the working directory and PATH play no part in what gets
    // started.
    if (!QFileInfo(program).isAbsolute() || !QFileInfo(program).isExecutable())
        return -1;
    // Helpers keep their own logs; they read nothing and write nothing to our streams.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    qint64 pid = -1;
    // The detached child does not belong to the QProcess, so it keeps running when the local
    // object goes out of scope.
    if (!process.startDetached(&pid))
        return -1;
    return pid;
}

bool LinuxProcessServices::terminate(qint64 pid, const QString &executablePath)
{
    // kill treats zero and negative ids as process groups or as every process it may signal, and
    // -1 is what startDetached returns on failure.
    if (pid <= 0)
        return false;
    // The kernel names the executable by its resolved path.
    const QString running = executableOf(pid);
    // Empty when the path no longer exists; then only an exact match with the kernel's text
    // counts. The check guards against a pid that was reused by another program.
    const QString canonical = QFileInfo(executablePath).canonicalFilePath();
    if (running != executablePath && (canonical.isEmpty() || running != canonical))
        return false;
    // True means the signal was sent; the process may still be running and can take its time to
    // end.
    return ::kill(pid_t(pid), SIGTERM) == 0;
}
