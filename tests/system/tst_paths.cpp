/*
 * Checks which folders the program's paths resolve to and that the private ones are closed to
 * others. Expected paths are built by hand from the test home or the executable's folder and
 * compared with what Paths returns. Permissions are read back with stat, so the folder on disk is
 * judged and not just a return value.
 */
#include "TestMain.h"

#include "system/Paths.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

class TestPaths : public QObject
{
    Q_OBJECT
private slots:
    void everythingLivesUnderTheTestHome()
    {
        const QString home = TestEnv::home();
        QCOMPARE(Paths::documentsDir(), home + "/Documents");
        QCOMPARE(Paths::sharedPreferencesDir(), home + "/.config/ZoltOrbicon");
        QCOMPARE(Paths::runtimeDir(), home + "/run/orbicon");
        QCOMPARE(Paths::serviceSocketPath("com.Zolt.VirtualCamera.ZoltXPCService"),
                 home + "/run/orbicon/com.Zolt.VirtualCamera.ZoltXPCService");
    }

    void privateFoldersAreOwnerOnly()
    {
        for (const QString &dir : {Paths::sharedPreferencesDir(), Paths::runtimeDir()}) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
            // The mask drops the file type bits that st_mode also carries; 0700 leaves group and
            // others nothing.
            QCOMPARE(int(st.st_mode & 0777), 0700);
        }
    }

    void privateFolderIsTightenedWhenLoose()
    {
        const QString dir = TestEnv::home() + "/loose";
        QVERIFY(QDir().mkpath(dir));
        ::chmod(QFile::encodeName(dir).constData(), 0777);
        // The folder already exists with mode 0777, so creating it privately is not enough: its
        // mode has to be narrowed.
        QVERIFY(Paths::ensurePrivateDir(dir));
        struct stat st {};
        ::stat(QFile::encodeName(dir).constData(), &st);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void aFileInThePlaceOfAFolderIsRefused()
    {
        const QString path = TestEnv::home() + "/notadir";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(!Paths::ensurePrivateDir(path));
    }

    void resourcesSitBesideTheExecutableFolder()
    {
        const QString exeDir = QCoreApplication::applicationDirPath();
        QCOMPARE(Paths::executableDir(), exeDir);
        QCOMPARE(Paths::resourcesDir(), QFileInfo(exeDir + "/../Resources").absoluteFilePath());
    }

    void runtimeFallsBackToTmpPerUser()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        const QString dir = Paths::runtimeDir();
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // the variable unset for later tests.
        qputenv("XDG_RUNTIME_DIR", saved);
        QCOMPARE(dir, QStringLiteral("/tmp/orbicon-%1").arg(::geteuid()));
        QVERIFY(QFileInfo(dir).isDir());
    }
};

ORBICON_TEST_MAIN(TestPaths)
#include "tst_paths.moc"
