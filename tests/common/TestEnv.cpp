#include "TestEnv.h"

#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>

QTemporaryDir *TestEnv::s_home = nullptr;

void TestEnv::setUp()
{
    if (s_home)
        return;
    s_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/orbicon-test-XXXXXX"));
    if (!s_home->isValid()) {
        std::fprintf(stderr, "cannot create a temporary home\n");
        std::exit(2);
    }
    const QString root = s_home->path();
    QDir().mkpath(root + QStringLiteral("/Documents"));
    QDir().mkpath(root + QStringLiteral("/.config"));
    QDir().mkpath(root + QStringLiteral("/run"));
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/.config")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/run")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/.cache")));
    qunsetenv("XDG_DOCUMENTS_DIR");
    // Programs the tests start announce themselves on loopback only.
    qputenv("ORBICON_DISCOVERY_BROADCAST", "127.255.255.255");
    // Nothing a test starts reaches the machine's system bus (logind).
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + root + QStringLiteral("/run/no-system-bus")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ORBICON_PLATFORM"))
        qputenv("ORBICON_PLATFORM", "sim");
    Platform::install();
    std::atexit([] { delete s_home; s_home = nullptr; });
}

QString TestEnv::home() { return s_home ? s_home->path() : QString(); }

QString TestEnv::documents() { return home() + QStringLiteral("/Documents"); }

QString TestEnv::binDir()
{
    const QString fromEnv = qEnvironmentVariable("ORBICON_BIN_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
}

QString TestEnv::program(const QString &name) { return binDir() + QLatin1Char('/') + name; }

QByteArray TestEnv::simDevicesJson()
{
    QFile file(qEnvironmentVariable("ORBICON_SIM_DEVICES"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
