#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

// What the kernel tests ask of the guest they run in (scripts/kernel-test.sh
// boots it and sets ORBICON_KERNEL_GUEST): loaded modules, device nodes,
// sysfs entries. Test thread only.
class KernelGuest
{
public:
    // Empty inside the test guest, else why the kernel tests cannot run.
    static QString skipReason()
    {
        if (qEnvironmentVariable("ORBICON_KERNEL_GUEST") != QLatin1String("1"))
            return QStringLiteral("runs only in the kernel test guest (scripts/kernel-test.sh)");
        if (::geteuid() != 0)
            return QStringLiteral("needs root in the guest");
        return QString();
    }

    static bool moduleLoaded(const QString &name)
    {
        QString sysName = name;
        sysName.replace(QLatin1Char('-'), QLatin1Char('_'));
        // A module of its own has a refcount; a built-in one only parameters.
        return QFileInfo::exists(QStringLiteral("/sys/module/%1/refcnt").arg(sysName));
    }

    // Runs a program of the guest (absolute path) and answers its exit code,
    // -1 when it did not run; output goes to *output when given.
    static int run(const QString &program, const QStringList &args, QByteArray *output = nullptr,
                   int timeoutMs = 60000)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForStarted(timeoutMs) || !p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(5000);
            return -1;
        }
        if (output)
            *output = p.readAll();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    static bool isCharDevice(const QString &path)
    {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
    }

    static QByteArray readSysfs(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll().trimmed();
    }

    // /dev nodes of a class (video4linux, hidraw, ...) whose sysfs "name"
    // reads `name`; every node of the class when name is empty.
    static QStringList classNodes(const QString &cls, const QString &name = QString())
    {
        QStringList nodes;
        const QDir dir(QStringLiteral("/sys/class/") + cls);
        for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (!name.isEmpty()
                && QString::fromUtf8(readSysfs(dir.filePath(entry) + QStringLiteral("/name"))) != name)
                continue;
            nodes << QStringLiteral("/dev/") + entry;
        }
        return nodes;
    }
};
