// The master back end's installation of the relays: when it acts, what it
// asks the authority and the installer, and what it records of the result.
#include "TestMain.h"

#include "IniSettings.h"
#include "MacUVCZirOC.h"
#include "PlistFile.h"
#include "system/sim/SimHelperInstaller.h"
#include "system/sim/SimSystemServices.h"

#include <QDir>
#include <QFile>

namespace {

// Each data row writes this file before the call and reads it back afterwards, so whatever the
// call leaves in it shows up in the comparison.
QString settingsFile() { return IniSettings::folderPath() + QStringLiteral("/VirtualZirSettings.plist"); }

} // namespace

class TestRelayHelpers : public QObject
{
    Q_OBJECT

private:
    // Both fakes are members because the overrides are given their addresses and the fakes must
    // stay alive across all the rows.
    SimHelperInstaller installer;
    SimProcessServices processes;

private slots:
    void initTestCase()
    {
        HelperInstaller::setOverride(&installer);
        ProcessServices::setOverride(&processes);
        QVERIFY(QDir().mkpath(IniSettings::folderPath()));
    }

    // The overrides are withdrawn while the fakes still exist, so no pointer to a destroyed member
    // stays behind.
    void cleanupTestCase()
    {
        HelperInstaller::setOverride(nullptr);
        ProcessServices::setOverride(nullptr);
    }

    // The asked column is the complete expected log of the installer in order; an empty list means
    // that not even authorization was requested.
    void installRelayHelpers_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("authorization");
        QTest::addColumn<QStringList>("asked");

        const QString authorize = QStringLiteral("authorize com.apple.ServiceManagement.blesshelper flags 19");
        const QString dir = QCoreApplication::applicationDirPath();
        const QString video = "bless com.Zolt.VirtualCamera.ZoltXPCService.plist " + dir + "/ZoltXPCService";
        const QString audio = "bless com.zolt.Audio.PlayThroughHelper.plist " + dir + "/ZoltAudioPlayThroughHelper";
        QTest::newRow("not chosen at installation") << false << 12 << 0 << QStringList();
        QTest::newRow("a system that registers daemons") << true << 13 << 0 << QStringList();
        QTest::newRow("authorization refused") << true << 12 << int(HelperInstaller::kCanceled) << QStringList {authorize};
        // One authorization covers both relays. The second failure of the video relay does not end
        // the run: the audio relay still gets its own two attempts.
        QTest::newRow("both installs fail, each tried twice")
            << true << 12 << 0 << QStringList {authorize, "externalForm", video, video, audio, audio};
    }

    void installRelayHelpers()
    {
        QFETCH(bool, chosen);
        QFETCH(int, major);
        QFETCH(int, authorization);
        QFETCH(QStringList, asked);
        const QVariantMap before {{QStringLiteral("virtual_installed"), chosen}};
        QVERIFY(PlistFile::write(settingsFile(), before, QFile::ReadOwner | QFile::WriteOwner));
        processes.setSystemVersion({major, 0, 0});
        installer.setAuthorizationStatus(authorization);
        installer.scriptBless({3});
        // The fakes are shared by the rows, so without clearing, the requests of an earlier row
        // would count against this one.
        installer.log.clear();
        processes.log.clear();

        MacUVCZirOC::installRelayHelpers();

        QCOMPARE(installer.log.lines(), asked);
        // Nothing installed: the settings stay as they were and nothing is started.
        QCOMPARE(PlistFile::read(settingsFile()), before);
        QCOMPARE(processes.log.lines(), QStringList());
    }
};

ORBICON_TEST_MAIN(TestRelayHelpers)
#include "tst_relayhelpers.moc"
