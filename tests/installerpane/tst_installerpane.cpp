// The Selvane plug-in, loaded by path into the installer host (offscreen):
// what the pane writes to the Documents copy of VirtualZirSettings.plist,
// and how it answers the host's Back and Continue.
#include "LogCapture.h"
#include "TestMain.h"

#include "PlistFile.h"
#include "XPCWrapper.h"
#include "installer/InstallerPaneHost.h"
#include "system/Paths.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

namespace {
QString folder() { return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo"); }
QString settingsFile() { return folder() + QStringLiteral("/VirtualZirSettings.plist"); }
QString plugin() { return TestEnv::binDir() + QStringLiteral("/libSelvane.so"); }
// The number filled in is the outcome of the write: the tests count lines with 1 for a write that
// succeeded and with 0 for one that failed.
const QString kWriteLog = QStringLiteral("[-[MyInstallerPane setVZirCanInstallToPlist]] is write setting success: %1");

// The pane's own outlets, by their names in its interface file.
QCheckBox *box(InstallerPane *pane) { return pane->findChild<QCheckBox *>(QStringLiteral("virtualZirCheckBox")); }

// A file that cannot be opened gives "(missing)", which keeps it apart from an empty one. Without
// that, anEmptyFileStaysEmpty would also pass if the pane had deleted the file.
QByteArray fileBytes()
{
    QFile f(settingsFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}
} // namespace

class TestInstallerPane : public QObject
{
    Q_OBJECT
    std::unique_ptr<InstallerPaneHost> m_host;

    // Replaces the current host with a new one and answers its first pane, or nullptr after a
    // warning with the reason. Loading already makes the pane write its settings, so a test must
    // prepare the file, and start any LogCapture meant to see that write, before it calls this.
    InstallerPane *loadPane()
    {
        m_host = std::make_unique<InstallerPaneHost>();
        QString error;
        if (!m_host->loadPane(plugin(), &error)) {
            qWarning("%s", qPrintable(error));
            return nullptr;
        }
        m_host->begin();
        return m_host->pane(0);
    }

private slots:
    // Qt Test runs this before each data row too, so no row starts with settings an earlier one
    // wrote.
    void init() { QDir(Paths::documentsDir() + QStringLiteral("/Zolt")).removeRecursively(); }
    // A failed check returns from the test function at once; dropping the host here ends it in
    // that case as well.
    void cleanup() { m_host.reset(); }

    void constructionWritesYesInNewFolders()
    {
        QVERIFY(!QDir(folder()).exists());
        LogCapture log;
        InstallerPane *pane = loadPane();
        QVERIFY(pane);
        QVERIFY(QDir(folder()).exists());
        bool ok = false;
        const QVariantMap settings = PlistFile::read(settingsFile(), &ok);
        QVERIFY(ok);
        // The whole map is compared, so an extra key fails the test just as a wrong value does.
        QCOMPARE(settings, (QVariantMap{{"virtual_installed", true}, {"virtual_enable", true}}));
        QCOMPARE(log.count(kWriteLog.arg(1)), 1);
        // Shown: the texts come from the plug-in's own table.
        QCOMPARE(m_host->shownTitle(), QStringLiteral("Components"));
        QCOMPARE(pane->findChild<QCheckBox *>(QStringLiteral("mainAppCheckBox"))->text(), QStringLiteral("Orbicon"));
        QVERIFY(pane->findChild<QLabel *>(QStringLiteral("descriptionLabel"))->text().startsWith(QStringLiteral("Choose what to install.")));
        QVERIFY(box(pane)->text().startsWith(QStringLiteral("Virtual camera")));
    }

    void theBoxDecidesAtOnce_data()
    {
        QTest::addColumn<QList<bool>>("clicksLeave"); // the box's state after each click
        QTest::newRow("cleared") << QList<bool>{false};
        QTest::newRow("cleared, checked again") << QList<bool>{false, true};
        QTest::newRow("three clicks") << QList<bool>{false, true, false};
    }

    // The box starts checked, so the first click clears it. In the row "three clicks" both virtual
    // keys go false, true, false, while debug_enable stays true.
    void theBoxDecidesAtOnce()
    {
        QFETCH(QList<bool>, clicksLeave);
        // A developer flag already there survives every write.
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(PlistFile::write(settingsFile(), {{"debug_enable", true}}, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        InstallerPane *pane = loadPane();
        QVERIFY(pane);
        for (bool expected : clicksLeave) {
            box(pane)->click();
            QCOMPARE(box(pane)->isChecked(), expected);
            QCOMPARE(pane->property("canInstallVZir").toBool(), expected);
            // Read straight after the click, with no wait: the pane has to be done writing when
            // click() returns.
            QCOMPARE(PlistFile::read(settingsFile()),
                     (QVariantMap{{"virtual_installed", expected}, {"virtual_enable", expected}, {"debug_enable", true}}));
            // The choice must also reach the shared wrapper in this process, not just the file.
            QCOMPARE(XPCWrapper::sharedInstance()->isUserEnableVirtualInstall(), expected);
        }
    }

    // Zero bytes are not a property list, and the pane must neither fill nor remove such a file.
    // Both of its attempts, one on loading and one on the click, have to log 0.
    void anEmptyFileStaysEmpty()
    {
        QVERIFY(QDir().mkpath(folder()));
        QFile empty(settingsFile());
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        LogCapture log;
        InstallerPane *pane = loadPane();
        QVERIFY(pane);
        box(pane)->click();
        QCOMPARE(fileBytes(), QByteArray());
        QCOMPARE(log.count(kWriteLog.arg(0)), 2);
        QCOMPARE(log.count(kWriteLog.arg(1)), 0);
    }

    void leavingThePane_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::newRow("back") << false;
        QTest::newRow("forward") << true;
    }

    // Calls shouldExitPane directly, without the host's buttons. Back is answered with true and
    // asks for nothing; Forward is answered with false, because the pane has by then requested the
    // next pane itself and the host has finished on that request.
    void leavingThePane()
    {
        QFETCH(bool, forward);
        InstallerPane *pane = loadPane();
        QVERIFY(pane);
        box(pane)->click(); // NO in the file
        const QByteArray before = fileBytes();
        QSignalSpy nextAsked(pane, &InstallerPane::nextPaneRequested);
        QSignalSpy finished(m_host.get(), &InstallerPaneHost::finished);
        // Started only now, so that the writes made by the load and by the click are not counted
        // below.
        LogCapture log;
        const bool answer = pane->shouldExitPane(forward ? InstallerPane::Direction::Forward : InstallerPane::Direction::Backward);
        QCOMPARE(answer, !forward);
        QCOMPARE(nextAsked.size(), forward ? 1 : 0);
        QCOMPARE(finished.size(), forward ? 1 : 0); // the pane's own move, once: its NO kept the host from a second
        QCOMPARE(log.count(QStringLiteral("[InstallPane -[MyInstallerPane shouldExitPane:]]: user agree install virtual zir: 0")), 1);
        QCOMPARE(fileBytes(), before); // leaving does not write
        QCOMPARE(log.count(kWriteLog.arg(1)) + log.count(kWriteLog.arg(0)), 0);
    }

    // Goes forward through the host's real button, this time with the box left checked: one
    // request from the pane, one finish, and the index one step on, from 0 to 1.
    void hostButtons()
    {
        InstallerPane *pane = loadPane();
        QVERIFY(pane);
        QSignalSpy nextAsked(pane, &InstallerPane::nextPaneRequested);
        QSignalSpy finished(m_host.get(), &InstallerPaneHost::finished);
        // In Qt, click() on a disabled button does nothing, so the index has to stay 0.
        m_host->backButton()->click(); // the first pane: Back is off
        QCOMPARE(m_host->currentIndex(), 0);
        m_host->continueButton()->click();
        QCOMPARE(nextAsked.size(), 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_host->currentIndex(), 1);
        QString error;
        // A temporary host takes this load, which leaves the one under test alone. A bare file
        // name must be refused, with an error that mentions the absolute path.
        QVERIFY(!InstallerPaneHost().loadPane(QStringLiteral("libSelvane.so"), &error));
        QVERIFY(error.contains(QStringLiteral("absolute")));
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc output is included below, after the full class
// definition it needs.
ORBICON_TEST_MAIN_GUI(TestInstallerPane)
#include "tst_installerpane.moc"
