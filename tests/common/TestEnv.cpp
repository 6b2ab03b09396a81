/*
 * Prepares a test process and runs its test object. setUp() installs crash reporting, makes a
 * temporary home and points the environment at it, then installs the platform; child processes
 * inherit that environment by default, so programs a test starts share the same home. exec() runs
 * the test framework in steps, with a message handler put in front of the framework's own for the
 * length of the run.
 */
#include "TestEnv.h"

#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

QTemporaryDir *TestEnv::s_home = nullptr;

namespace {

void writeText(const char *text)
{
    // Plain write(), since stdio is not safe to use in a signal handler; null is skipped because
    // no test function may be running.
    if (text)
        (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

// A test that dies says where: the test function and the stack, so a crash
// seen once under load leaves more than "Subprocess aborted".
void reportCrash(int signal)
{
    writeText("\n*** test process got signal ");
    writeText(strsignal(signal));
    writeText(" in ");
    writeText(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag()) {
        writeText("(");
        writeText(tag);
        writeText(")");
    }
    writeText("\n");
    void *frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    // With the default action back, the raised signal ends the process, so the parent sees the
    // original signal and not a normal exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void reportTermination()
{
    writeText("\n*** std::terminate");
    if (std::type_info *type = abi::__cxa_current_exception_type()) {
        writeText(" with an exception of type ");
        writeText(type->name());
        // Rethrowing is how the handler gets at the exception's what(); a type not derived from
        // std::exception falls to the empty catch and leaves just its type name.
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception &e) {
            writeText(": ");
            writeText(e.what());
        } catch (...) {
        }
    }
    writeText("\n");
    // Raises SIGABRT, so reportCrash() adds the test function and the stack.
    std::abort();
}

void installCrashReport()
{
    std::set_terminate(reportTermination);
    struct sigaction action {};
    action.sa_handler = reportCrash;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND makes a second fault of the same kind inside the handler end the process
    // instead of looping; SA_NODEFER leaves the signal unblocked, so the raise() there takes
    // effect at once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        sigaction(signal, &action, nullptr);
}

} // namespace

void TestEnv::setUp()
{
    if (s_home)
        return;
    installCrashReport();
    s_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/orbicon-test-XXXXXX"));
    if (!s_home->isValid()) {
        std::fprintf(stderr, "cannot create a temporary home\n");
        std::exit(2);
    }
    const QString root = s_home->path();
    QDir().mkpath(root + QStringLiteral("/Documents"));
    QDir().mkpath(root + QStringLiteral("/.config"));
    QDir().mkpath(root + QStringLiteral("/run"));
    // The XDG rules ask for a runtime folder open to its owner alone.
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/.config")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/run")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/.cache")));
    qunsetenv("XDG_DOCUMENTS_DIR");
    // The video relay lets the tests' stand-ins for the application register
    // as it: the relay test client, and the test itself.
    {
        // With the variable unset and the test at /b/tests/foo, the list becomes
        // RelayTestClient,/b/tests/foo. The path comes from /proc because no application object
        // exists yet; an entry already in the list is not added twice.
        QByteArray programs = qgetenv("ORBICON_VIDEO_RELAY_APPLICATION");
        const QByteArray self = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
        if (programs.isEmpty())
            programs = "RelayTestClient";
        if (!self.isEmpty() && !programs.split(',').contains(self))
            programs += ',' + self;
        qputenv("ORBICON_VIDEO_RELAY_APPLICATION", programs);
    }
    // Programs the tests start announce themselves on loopback only.
    qputenv("ORBICON_DISCOVERY_BROADCAST", "127.255.255.255");
    // Nothing a test starts reaches the machine's system bus (logind).
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + root + QStringLiteral("/run/no-system-bus")));
    // A value set by the caller wins, here and for ORBICON_PLATFORM below.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ORBICON_PLATFORM"))
        qputenv("ORBICON_PLATFORM", "sim");
    Platform::install();
    // Deleting the QTemporaryDir removes the folder. A process killed by a signal skips this and
    // leaves its folder behind.
    std::atexit([] { delete s_home; s_home = nullptr; });
}

QString TestEnv::home() { return s_home ? s_home->path() : QString(); }

QString TestEnv::documents() { return home() + QStringLiteral("/Documents"); }

QString TestEnv::binDir()
{
    const QString fromEnv = qEnvironmentVariable("ORBICON_BIN_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // Needs the application object: for a test in /b/tests the result is /b/bin.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
}

QString TestEnv::program(const QString &name) { return binDir() + QLatin1Char('/') + name; }

QByteArray TestEnv::simDevicesJson()
{
    QFile file(qEnvironmentVariable("ORBICON_SIM_DEVICES"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

// Null until exec() has stored the previous handler, which happens just after threadAwareHandler()
// is installed; hence the check before the call.
QtMessageHandler s_testHandler = nullptr;
QMutex s_threadLinesLock;

void threadAwareHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QCoreApplication *app = QCoreApplication::instance();
    const bool testThread = !app || QThread::currentThread() == app->thread();
    // Warnings and worse go to the framework from any thread; debug and info lines do so from the
    // test's thread, or while no application object exists.
    if (testThread || (type != QtDebugMsg && type != QtInfoMsg)) {
        if (s_testHandler)
            s_testHandler(type, context, message);
        return;
    }
    const QByteArray line = (type == QtDebugMsg ? QByteArrayLiteral("QDEBUG : (thread) ") : QByteArrayLiteral("QINFO  : (thread) "))
                            + message.toLocal8Bit() + '\n';
    QMutexLocker lock(&s_threadLinesLock);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

} // namespace

int TestEnv::exec(QObject *testObject, int argc, char **argv)
{
    QTest::qInit(testObject, argc, argv);
    // The framework's own handler is in place now; lines of other threads
    // pass around it.
    s_testHandler = qInstallMessageHandler(threadAwareHandler);
    const int result = QTest::qRun();
    qInstallMessageHandler(s_testHandler);
    QTest::qCleanup();
    return result;
}

bool TestEnv::ownNetwork() { return qgetenv("ORBICON_TEST_NETNS") == "1"; }
