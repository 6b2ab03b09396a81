// The choice of access from other machines and the login key, as the file
// in the settings folder keeps them.
#include "TestMain.h"

#include "RemoteAccess.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// In Qt's permission bits 0x6000 is read and write for the owner, and 0x0077 is everything for
// group and others. A result of 0x6000 therefore means that nobody but the owner has access. The
// owner's execute bit is outside the mask.
int modeOf(const QString &file)
{
    // Owner, group and others (the user bits repeat the owner's).
    return int(QFile::permissions(file) & 0x6077);
}

} // namespace

class TestRemoteAccess : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString file() const { return dir.path() + "/prefs/WebAccess.ini"; }

private slots:
    // Runs after each test and each data row, so the next one starts without a settings file.
    void cleanup() { QFile::remove(file()); }

    void offWithAPrivateRandomKeyAtFirst()
    {
        RemoteAccess access(file());
        QVERIFY(!access.isEnabled());
        // Twenty letters and digits without I, O, l, 0 and 1, which are easily confused when a key
        // is typed from a screen.
        QVERIFY(QRegularExpression("^[A-HJ-NP-Za-km-z2-9]{20}$").match(access.loginKey()).hasMatch());
        // No setter has been called yet, so the constructor itself must have written the file with
        // the new key.
        QCOMPARE(modeOf(file()), 0x6000);
        // The same key after a restart.
        QCOMPARE(RemoteAccess(file()).loginKey(), access.loginKey());
        QVERIFY(RemoteAccess::defaultFile().endsWith("/ZoltOrbicon/WebAccess.ini"));
    }

    void keysDiffer()
    {
        QSet<QString> keys;
        for (int i = 0; i < 20; ++i) {
            // Without the removal each new object would read the stored key again and the set
            // would hold one entry.
            QFile::remove(file());
            keys.insert(RemoteAccess(file()).loginKey());
        }
        QCOMPARE(keys.size(), 20);
    }

    void choiceAndRenewedKeyAreKept()
    {
        QString renewed;
        {
            RemoteAccess access(file());
            const QString first = access.loginKey();
            QSignalSpy enabled(&access, &RemoteAccess::enabledChanged);
            QSignalSpy keys(&access, &RemoteAccess::keyChanged);
            QVERIFY(access.setEnabled(true));
            QVERIFY(access.setEnabled(true));
            QCOMPARE(enabled.size(), 1); // a choice made again changes nothing
            renewed = access.renewKey();
            QVERIFY(!renewed.isEmpty() && renewed != first);
            QCOMPARE(access.loginKey(), renewed);
            QCOMPARE(keys.size(), 1);
            QCOMPARE(keys.at(0).at(0).toString(), renewed);
        }
        // A second object after the first is gone, so both values can only come from the file.
        RemoteAccess again(file());
        QVERIFY(again.isEnabled());
        QCOMPARE(again.loginKey(), renewed);
        QCOMPARE(modeOf(file()), 0x6000);
        QVERIFY(again.setEnabled(false));
        QVERIFY(!RemoteAccess(file()).isEnabled());
    }

    // A file others could read, or a key someone wrote by hand that is
    // short or guessable, is not trusted as it stands.
    void aWeakOrExposedKeyIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("short") << QByteArray("[network]\naccess=true\nloginKey=abc\n");
        QTest::newRow("empty") << QByteArray("[network]\naccess=true\nloginKey=\n");
        // The percent sign is not in the key alphabet, so this key is refused for its characters.
        QTest::newRow("foreign characters") << QByteArray("[network]\naccess=true\nloginKey=AAAAAAAAAAAAAAAAAAA%\n");
    }
    void aWeakOrExposedKeyIsReplaced()
    {
        QFETCH(QByteArray, content);
        QVERIFY(QDir().mkpath(dir.path() + "/prefs"));
        QFile out(file());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        // Adds read access for others, which modeOf() would give as 0x6004. Loading must bring it
        // back to 0x6000 and keep the stored access choice while the key is replaced.
        QVERIFY(QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        RemoteAccess access(file());
        QVERIFY(access.isEnabled());
        QCOMPARE(access.loginKey().size(), RemoteAccess::kKeyLength);
        QVERIFY(!content.contains(access.loginKey().toLatin1()));
        QCOMPARE(modeOf(file()), 0x6000);
    }

    void masked()
    {
        // Four stars stand for a key of twenty characters, so the masked text does not give away
        // the length. No key stays an empty text.
        QCOMPARE(RemoteAccess::masked("ABCDEFGHJKLMNPQRSTUV"), QStringLiteral("****"));
        QCOMPARE(RemoteAccess::masked(QString()), QString());
    }
};

ORBICON_TEST_MAIN(TestRemoteAccess)
#include "tst_remote_access.moc"
