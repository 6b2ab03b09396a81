// The application updater against a loopback download host: the
// configuration of each type, the value rule, the version order, the AI
// package blocks, the camera firmware lists, the download watchdog, and the
// install of a signed package over an installation in a temporary prefix.

#include "TestMain.h"

#include "AppPackages.h"
#include "LoopbackHttpServer.h"

#include "IniKeys.h"
#include "IniSettings.h"
#include "Updater.h"
#include "system/AppInstaller.h"
#include "system/AppRelauncher.h"
#include "system/Paths.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace AppPackages;

namespace {

// Drives the updater through its public calls and judges it by three traces: the requests the
// loopback host logged, the files left in the updater folder, and the starts and quits recorded in
// place of real ones. One host serves the whole class, and the files set on it stay from test to
// test, while the updater folder, the test marker and the recorded calls are reset before each
// test and data row. A queued fault applies to a coming request, so it has to be queued right
// before the call meant to meet it. Tests of installed versions point the updater at a temporary
// prefix before asking it anything.
const QByteArray kPackagePath = "/pkg/OrbiconV2_Mac.zip";

// Writes the setting through the same IniSettings keys in every case, so an empty string stands
// for an installation without a download host. The value outlives the test that sets it.
void setDownloadHost(const QString &host)
{
    IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting, IniKeys::SettingInfo::DownloadHost,
                           host);
}

// The package URL goes into both path keys, so a test can't tell which of the two the updater
// read. The default URL is only compared as text; the tests that download pass one of the loopback
// host.
QByteArray appConfig(const QString &version, const QString &package = QStringLiteral("http://x/OrbiconV2_Mac.zip"))
{
    return QStringLiteral("MacVersion \"%1\"\nMacPkgPath \"%2\"\nMacInstallerPath \"%2\"\n").arg(version, package).toUtf8();
}

// One recorded call of the starter hook, kept so that the exact command line can be compared.
struct Launch
{
    QString program;
    QStringList arguments;
};

} // namespace

// Fixture whose starter and quitter hooks write into its own lists, which ties the hooks' lifetime
// to this object.
class TestAppUpdate : public QObject
{
    Q_OBJECT

    LoopbackHttpServer host;
    // Filled by the hooks set in initTestCase and cleared in init, so the counts in a test cover
    // that test alone.
    QList<Launch> launches;
    QList<int> quits;

    // Lists the paths of all logged requests in order. The log grows over the whole run, so
    // callers note its size first and compare only paths().mid(before).
    QStringList paths() const
    {
        QStringList out;
        for (const LoopbackHttpServer::Request &r : host.requests())
            out << QString::fromLatin1(r.path);
        return out;
    }

    // A prefix with an installation of the version and the key's public half.
    static bool makeInstallation(const QTemporaryDir &dir, const QString &version, const SigningKey &key)
    {
        // The public half is what packages are checked against; a tree made without installInto
        // refuses even a correctly signed package, as the last test shows.
        return makeTree(dir.path(), version) && key.installInto(dir.path());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(host.listen());
        setDownloadHost(host.url("/").toString());
        // Returning true reports a successful start, so the updater carries on as if the new
        // program were coming up, yet no process is created.
        AppRelauncher::setStarter([this](const QString &program, const QStringList &arguments) {
            launches << Launch{program, arguments};
            return true;
        });
        // Records the delay instead of quitting, which would otherwise end the test program in the
        // middle of a successful install.
        AppRelauncher::setQuitter([this](int delayMs) { quits << delayMs; });
        Updater::setTimings(10000, 0);
    }

    void cleanupTestCase()
    {
        // Both hooks captured this object; dropping them here keeps a later call from reaching a
        // destroyed fixture.
        AppRelauncher::setStarter(nullptr);
        AppRelauncher::setQuitter(nullptr);
    }

    // Runs before every test function and once more for every data row, so no row can pass on a
    // file that an earlier one downloaded.
    void init()
    {
        QDir(Updater::updaterFolder()).removeRecursively();
        // A marker left behind would send the next test's requests to the test folder instead of
        // check4Update.
        QFile::remove(Updater::testMarkerPath());
        launches.clear();
        quits.clear();
    }

    void theFolderIsPrivateInTheCache()
    {
        // init has just removed the folder, so the stat below succeeds only if this call creates
        // it again.
        const QString folder = Updater::updaterFolder();
        QCOMPARE(folder, qEnvironmentVariable("XDG_CACHE_HOME") + "/ZoltOrbicon/OrbiconUpdater/");
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        // The mask drops the file type bits and leaves the permissions: the owner has full access,
        // group and others have none.
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void theTypeNamesTheConfiguration_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("path");
        QTest::newRow("1") << 1 << "/Orbicon/check4Update/update.cfg";
        QTest::newRow("2") << 2 << "/Orbicon/check4Update/updatev2.cfg";
        QTest::newRow("3") << 3 << "/Orbicon/check4Update/UpdateAI.cfg";
        QTest::newRow("5") << 5 << "/Orbicon/check4Update/updatev5.cfg";
    }
    // The result of the check is ignored, since only the requested path matters here. Comparing
    // the whole remainder of the log also proves that one check makes exactly one request.
    void theTypeNamesTheConfiguration()
    {
        QFETCH(int, type);
        QFETCH(QString, path);
        const int before = host.requests().size();
        Updater updater(type);
        QString latest, package;
        updater.checkAppUpdate(latest, package);
        QCOMPARE(paths().mid(before), QStringList{path});
    }

    void theTestMarkerSwitchesToTheTestFolder()
    {
        // An empty file is enough: its presence switches the folder, while the file name for type
        // 2 stays updatev2.cfg.
        QVERIFY(writeFile(Updater::testMarkerPath(), QByteArray()));
        const int before = host.requests().size();
        Updater updater(2);
        QString latest, package;
        updater.checkAppUpdate(latest, package);
        QCOMPARE(paths().mid(before), QStringList{"/Orbicon/test/updatev2.cfg"});
    }

    void nothingIsFetchedWithoutAHost()
    {
        setDownloadHost(QString());
        // A failing QCOMPARE returns from the function at once; the guard restores the host even
        // then, so later tests don't fail along with this one.
        const auto restore = qScopeGuard([this] { setDownloadHost(host.url("/").toString()); });
        const int before = host.requests().size();
        Updater updater(2);
        // The preset text shows whether a refused check writes to its outputs.
        QString latest = "kept", package = "kept";
        QCOMPARE(updater.checkAppUpdate(latest, package), 2);
        QList<OtaFirmwareInfo> list;
        QCOMPARE(updater.getOtaFirmwareList(list), 2);
        // Even a complete URL that the host could serve is refused while the setting is empty.
        QVERIFY(!updater.downloadFile(host.url("/Orbicon/check4Update/updatev2.cfg")));
        QCOMPARE(host.requests().size(), before);
        QCOMPARE(latest, QString("kept"));
    }

    // The number of quotes on the matching line decides: two give the text between them, none or
    // one gives the whole line, more than two give an empty value. If no line starts with the key,
    // the answer is "EOF". So a value equal to the whole line means that it was not quoted
    // properly.
    void theValueRule_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("two quotes") << QByteArray("MacVersion \"2.1.0.5\"\n") << "MacVersion" << "2.1.0.5";
        QTest::newRow("no quotes") << QByteArray("MacVersion=2.1.0.5\n") << "MacVersion" << "MacVersion=2.1.0.5";
        QTest::newRow("one quote") << QByteArray("MacVersion \"2.1\n") << "MacVersion" << "MacVersion \"2.1";
        QTest::newRow("three quotes") << QByteArray("MacVersion \"2.1\" \"x\n") << "MacVersion" << "";
        QTest::newRow("two values") << QByteArray("MacVersion \"2.1\" \"2.2\"\n") << "MacVersion" << "";
        QTest::newRow("first line wins") << QByteArray("MacVersion \"1\"\nMacVersion \"2\"\n") << "MacVersion" << "1";
        QTest::newRow("key at the start only") << QByteArray("# MacVersion \"1\"\n") << "MacVersion" << "EOF";
        QTest::newRow("letter case counts") << QByteArray("macversion \"1\"\n") << "MacVersion" << "EOF";
        // The carriage return stands after the closing quote and therefore stays out of the value.
        QTest::newRow("CRLF lines") << QByteArray("MacPkgPath \"a b\"\r\nMacVersion \"3\"\r\n") << "MacVersion" << "3";
    }
    void theValueRule()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, key);
        QFETCH(QString, value);
        host.setFile("/Orbicon/check4Update/updatev2.cfg", config);
        Updater updater(2);
        // The download is stored under the last part of its URL path, which is the name
        // readConfigValue is given next.
        QVERIFY(updater.downloadFile(host.url("/Orbicon/check4Update/updatev2.cfg")));
        QCOMPARE(updater.readConfigValue("updatev2.cfg", key), value);
        // A file that does not exist reads the same as a key that does not occur.
        QCOMPARE(updater.readConfigValue("absent.cfg", key), QString("EOF"));
    }

    // Versions compare as text; a configuration that names none offers nothing.
    void theVersionOrder_data()
    {
        // Result 0 means a newer version is offered, 1 that the configured one is not newer, and 2
        // that no version could be learned.
        QTest::addColumn<QString>("installed"); // empty: no Version.ini
        QTest::addColumn<QByteArray>("config"); // empty: 404
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("latest");
        QTest::newRow("newer") << "2.0.0" << appConfig("2.0.1") << 0 << "2.0.1";
        // The texts first differ at their fifth character, '9' against '1', so 2.0.10 sorts before
        // 2.0.9 and is not offered. It is still reported as the latest.
        QTest::newRow("2.0.9 against 2.0.10") << "2.0.9" << appConfig("2.0.10") << 1 << "2.0.10";
        QTest::newRow("the same") << "2.0.1" << appConfig("2.0.1") << 1 << "2.0.1";
        // The installed version then reads as "NULL". Letters sort after digits, so as text "2.1"
        // is not newer and nothing is offered.
        QTest::newRow("no Version.ini") << "" << appConfig("2.1") << 1 << "2.1";
        QTest::newRow("no MacVersion") << "2.0.0" << QByteArray("MacPkgPath \"p\"\n") << 2 << "kept";
        QTest::newRow("empty MacVersion") << "2.0.0" << QByteArray("MacVersion \"\"\n") << 2 << "kept";
        QTest::newRow("no configuration") << "2.0.0" << QByteArray() << 2 << "kept";
    }
    void theVersionOrder()
    {
        QFETCH(QString, installed);
        QFETCH(QByteArray, config);
        QFETCH(int, result);
        QFETCH(QString, latest);
        QTemporaryDir prefix;
        // Leaving the file out, rather than writing an empty one, produces the "NULL" case.
        if (!installed.isEmpty())
            QVERIFY(writeFile(prefix.path() + "/Resources/Version.ini", "[VERSION]\nUI_TAG_STRING=" + installed.toLatin1()));
        // The configuration of an earlier row is still on the host, so the missing one has to be
        // forced by a fault.
        if (config.isEmpty())
            host.queueFault(LoopbackHttpServer::Fault::NotFound);
        else
            host.setFile("/Orbicon/check4Update/updatev2.cfg", config);
        Updater updater(2);
        updater.setInstallPrefix(prefix.path());
        QCOMPARE(updater.getInstalledVersion(), installed.isEmpty() ? QString("NULL") : installed);
        QString seen = "kept", package = "kept";
        QCOMPARE(updater.checkAppUpdate(seen, package), result);
        QCOMPARE(seen, latest);
        // The package path is filled in for results 0 and 1 alike; a path alone doesn't mean that
        // there is an update.
        if (result != 2)
            QCOMPARE(package, QString("http://x/OrbiconV2_Mac.zip"));
    }

    // App_Version is the lowest application version a block is for, and the last block that fits
    // wins. Application 2.5.0 fits the blocks 2.0.0 and 2.1.0 but not 3.0.0, so it is offered
    // package 1.1 with number 7. An installed package equal to or newer than that one turns the
    // offer into "LatestAIPack".
    void theAiBlocks_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("ai"); // empty: no AIVersion.ini
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("number");
        const QString blocks = "App_Version \"2.0.0\"\nAIPackage \"1.0\"\nAIPath \"http://h/ai1.7z\"\nAINumber \"5\"\n"
                               "App_Version \"2.1.0\"\nAIPackage \"1.1\"\nAIPath \"http://h/ai2.7z\"\nAINumber \"7\"\n"
                               "App_Version \"3.0.0\"\nAIPackage \"2.0\"\nAIPath \"http://h/ai3.7z\"\nAINumber \"9\"\n";
        QTest::newRow("every block above") << "1.9.0" << "" << "OrbiconNoMatchedAIPack" << "OrbiconNoMatchedAIPack" << 0;
        QTest::newRow("two match: the later") << "2.5.0" << "" << "1.1" << "http://h/ai2.7z" << 7;
        QTest::newRow("one matches") << "2.0.5" << "0.9" << "1.0" << "http://h/ai1.7z" << 5;
        QTest::newRow("installed is the offered") << "2.5.0" << "1.1" << "LatestAIPack" << "LatestAIPack" << 0;
        QTest::newRow("installed is newer") << "2.5.0" << "1.2" << "LatestAIPack" << "LatestAIPack" << 0;
        // The data function runs once before its rows and init leaves the host's files alone, so
        // setting the file here serves all of them.
        host.setFile("/Orbicon/check4Update/UpdateAI.cfg", blocks.toUtf8());
    }
    void theAiBlocks()
    {
        QFETCH(QString, app);
        QFETCH(QString, ai);
        QFETCH(QString, version);
        QFETCH(QString, path);
        QFETCH(int, number);
        QTemporaryDir prefix;
        QVERIFY(writeFile(prefix.path() + "/Resources/Version.ini", "[VERSION]\nUI_TAG_STRING=" + app.toLatin1()));
        if (!ai.isEmpty())
            QVERIFY(writeFile(prefix.path() + "/bin/OrbiconAIPackage/AIVersion.ini",
                              "[VERSION]\nAIPACKAGE=" + ai.toLatin1()));
        Updater updater(3);
        updater.setInstallPrefix(prefix.path());
        QString seenVersion, seenPath;
        // Starts at a value no row expects, so the rows expecting 0 prove that the number is
        // written even when there is no offer.
        int seenNumber = -1;
        // The result is 1 for an offer, for no match and for an up-to-date package alike; callers
        // have to tell them apart by the version text.
        QCOMPARE(updater.checkAIPackageUpdate(seenVersion, seenPath, seenNumber), 1);
        QCOMPARE(seenVersion, version);
        QCOMPARE(seenPath, path);
        QCOMPARE(seenNumber, number);
        QCOMPARE(host.requests().last().path, QByteArray("/Orbicon/check4Update/UpdateAI.cfg"));
    }

    // On failure the version carries a fixed text while path and number keep what the caller had,
    // so those two must not be used after result 2.
    void theAiCheckReportsAFailedDownload()
    {
        host.queueFault(LoopbackHttpServer::Fault::NotFound);
        Updater updater(3);
        QString version, path = "kept";
        int number = 4;
        QCOMPARE(updater.checkAIPackageUpdate(version, path, number), 2);
        QCOMPARE(version, QString("GET_NEW_VERSION_FAIL"));
        QCOMPARE(path, QString("kept"));
        QCOMPARE(number, 4);
    }

    void theFirmwareLists()
    {
        // The second section line has text after its bracket to pin down how names are cut out of
        // such a line.
        host.setFile("/USBZir/check4Update/TevoUpdate.cfg",
                     "[W6D2]\nVersion=1.0.2\nForceUpdateStartVersion=1.0.0\nForceUpdateEndVersion=1.0.1\n"
                     "[S24]tail\nVersion=9.9\n");
        host.setFile("/Kespa/check4Update/ZirUpdate.cfg", "[N21X]\nVersion=3.3\n");
        Updater updater(2);
        // The old entry must be gone afterwards: reading the USB-camera list replaces the
        // contents, hence three entries and not four.
        QList<OtaFirmwareInfo> list{{"old", "old", "0", "", ""}};
        const int before = host.requests().size();
        QCOMPARE(updater.getOtaFirmwareList(list), 0);
        QCOMPARE(paths().mid(before), (QStringList{"/USBZir/check4Update/TevoUpdate.cfg", "/Kespa/check4Update/ZirUpdate.cfg"}));
        QCOMPARE(list.size(), 3);
        const QStringList first{list[0].ProductTag, list[0].UpdateSection, list[0].Version,
                                list[0].ForceUpdateStartVersion, list[0].ForceUpdateEndVersion};
        QCOMPARE(first, (QStringList{"RL", "W6D2", "1.0.2", "1.0.0", "1.0.1"}));
        // Everything but the first and the last character of the line.
        QCOMPARE(list[1].UpdateSection, QString("S24]tai"));
        // The cut name "S24]tai" leads to no version, so the 9.9 under that heading is not picked
        // up.
        QCOMPARE(list[1].Version, QString());
        QCOMPARE(list[2].ProductTag, QString("Kespa"));
        QCOMPARE(list[2].UpdateSection, QString("N21X"));
        QCOMPARE(list[2].Version, QString("3.3"));
        // The downloaded list is kept under the extension .ini, and no .cfg copy remains.
        QVERIFY(QFile::exists(Updater::updaterFolder() + "TevoUpdate.ini"));
        QVERIFY(!QFile::exists(Updater::updaterFolder() + "TevoUpdate.cfg"));

        // The last download decides; a list that is not read stays.
        host.queueFault(LoopbackHttpServer::Fault::None);
        // The None queued before it lets the first list through, so this fault hits the second.
        // The call then returns 2 although one download succeeded.
        host.queueFault(LoopbackHttpServer::Fault::NotFound);
        const QList<OtaFirmwareInfo> kept = list;
        QCOMPARE(updater.getOtaFirmwareList(list), 2);
        QCOMPARE(list.size(), kept.size());

        // Without the USB-camera list the professional line is appended.
        host.queueFault(LoopbackHttpServer::Fault::NotFound);
        // Only the first request fails and the second succeeds, so the result is 0. The three
        // earlier entries stay and one is added, which makes four.
        QCOMPARE(updater.getOtaFirmwareList(list), 0);
        QCOMPARE(list.size(), kept.size() + 1);
        QCOMPARE(list.last().ProductTag, QString("Kespa"));
    }

    // With the marker only one list is requested, yet a ZirUpdate.cfg already in the folder is
    // still read, so its entry shows up as the second one.
    void theTestMarkerListsTheTestConfigurationOnly()
    {
        host.setFile("/USBZir/test/TevoUpdate.cfg", "[T1]\nVersion=0.1\n");
        // Left from an earlier run.
        QVERIFY(writeFile(Updater::updaterFolder() + "ZirUpdate.cfg", "[LEFT]\nVersion=7\n"));
        QVERIFY(writeFile(Updater::testMarkerPath(), QByteArray()));
        Updater updater(2);
        QList<OtaFirmwareInfo> list;
        const int before = host.requests().size();
        QCOMPARE(updater.getOtaFirmwareList(list), 0);
        QCOMPARE(paths().mid(before), QStringList{"/USBZir/test/TevoUpdate.cfg"});
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].UpdateSection, QString("T1"));
        QCOMPARE(list[1].UpdateSection, QString("LEFT"));
        QCOMPARE(list[1].ProductTag, QString("Kespa"));
    }

    // A download that gets no data for 10 s fails and leaves no file.
    void aStalledDownloadFailsAfterTenSeconds()
    {
        host.setFile("/big.bin", QByteArray(200000, 'b'));
        // The host sends 50000 of the 200000 bytes and then falls silent, which is why the last
        // progress seen below is 25 percent.
        host.queueFault(LoopbackHttpServer::Fault::Stall, 50000);
        Updater updater(2);
        QSignalSpy progress(&updater, &Updater::swUpdateProgress);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!updater.downloadFile(host.url("/big.bin")));
        // The bound lies half a second under the limit to allow for timer tolerance, while still
        // catching a download that gives up at once.
        QVERIFY2(timer.elapsed() >= 9500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!QFile::exists(Updater::updaterFolder() + "big.bin"));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().first().toInt(), 25);
    }

    void aFailedDownloadLeavesNoFile_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("404") << int(LoopbackHttpServer::Fault::NotFound);
        QTest::newRow("cut") << int(LoopbackHttpServer::Fault::Cut);
    }
    void aFailedDownloadLeavesNoFile()
    {
        QFETCH(int, fault);
        host.setFile("/pkg/file.bin", QByteArray(100000, 'f'));
        Updater updater(2);
        // The complete download comes first so that the failing one finds an older copy in place;
        // that copy must be gone too, not just the partial data.
        QVERIFY(updater.downloadFile(host.url("/pkg/file.bin")));
        QCOMPARE(readFile(Updater::updaterFolder() + "file.bin"), QByteArray(100000, 'f'));
        host.queueFault(LoopbackHttpServer::Fault(fault), 3000);
        QVERIFY(!updater.downloadFile(host.url("/pkg/file.bin")));
        QVERIFY(!QFile::exists(Updater::updaterFolder() + "file.bin"));
        // Hidden files are listed as well, so a temporary file with a leading dot would be
        // noticed.
        QCOMPARE(QDir(Updater::updaterFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // An unknown total (-1) and a total of 0 emit nothing, which also avoids a division by zero.
    // The last call uses sizes beyond 32 bits: 2999999999 of 6000000000 is just under 50 percent
    // and is cut down to 49, not rounded up.
    void progressNeedsATotal()
    {
        Updater updater(2);
        QSignalSpy progress(&updater, &Updater::swUpdateProgress);
        updater.tempProgress(500, -1);
        updater.tempProgress(0, 0);
        QVERIFY(progress.isEmpty());
        updater.tempProgress(2999999999LL, 6000000000LL);
        QCOMPARE(progress.size(), 1);
        QCOMPARE(progress.first().first().toInt(), 49);
    }

    void theInstallerComesWithItsSignature()
    {
        host.setFile("/Orbicon/check4Update/updatev2.cfg", appConfig("9.0", host.url(kPackagePath).toString()));
        host.setFile(kPackagePath, "package bytes");
        // Filler bytes are enough here because downloading only fetches the signature; the check
        // against the key belongs to installUpdate.
        host.setFile(kPackagePath + ".sig", QByteArray(64, 's'));
        Updater updater(2);
        QString latest, package;
        // Has to come before downloadInstaller, which takes no URL and relies on the one found by
        // this check.
        QCOMPARE(updater.checkAppUpdate(latest, package), 0);
        const int before = host.requests().size();
        QVERIFY(updater.downloadInstaller());
        QCOMPARE(paths().mid(before), (QStringList{QString(kPackagePath), QString(kPackagePath) + ".sig"}));
        QCOMPARE(readFile(Updater::updaterFolder() + "OrbiconV2_Mac.zip"), QByteArray("package bytes"));

        host.queueFault(LoopbackHttpServer::Fault::None);
        // The package gets through and its signature does not. The call must fail, and the
        // signature of the first download must not remain, or it could be paired with the new
        // package.
        host.queueFault(LoopbackHttpServer::Fault::NotFound);
        QVERIFY(!updater.downloadInstaller());
        QVERIFY(!QFile::exists(Updater::updaterFolder() + "OrbiconV2_Mac.zip.sig"));
    }

    // A signed package replaces bin/ and Resources/ byte for byte, and the
    // new program is started again; anything else leaves the installation
    // exactly as it was.
    void installUpdate_data()
    {
        // The flaw is a keyword that installUpdate acts on while building the package; an empty
        // one leaves everything intact.
        QTest::addColumn<QString>("flaw");
        QTest::addColumn<bool>("installed");
        QTest::newRow("signed") << "" << true;
        QTest::newRow("unsigned") << "no signature" << false;
        QTest::newRow("one byte changed") << "byte" << false;
        QTest::newRow("another key") << "other key" << false;
        QTest::newRow("member ../x") << "dotdot" << false;
        QTest::newRow("absolute member") << "absolute" << false;
        QTest::newRow("member outside bin and Resources") << "stray" << false;
        QTest::newRow("link out") << "link out" << false;
        QTest::newRow("no program") << "no program" << false;
        QTest::newRow("staging blocked") << "staging" << false;
        QTest::newRow("not bzip2") << "gzip" << false;
        QTest::newRow("declared past the cap") << "bomb" << false;
    }
    void installUpdate()
    {
        QFETCH(QString, flaw);
        QFETCH(bool, installed);
        SigningKey key, otherKey;
        QVERIFY(key.isValid() && otherKey.isValid());
        QTemporaryDir prefix, source;
        QVERIFY(makeInstallation(prefix, "2.0.0", key));
        // The tree lies one level below the source folder, so that a member named ../x points to a
        // real file beside it.
        const QString tree = source.path() + "/tree";
        QVERIFY(makeTree(tree, "2.0.1"));
        // The new tree carries the key as well, because the install replaces Resources and the
        // result is compared with this tree.
        QVERIFY(key.installInto(tree));
        QStringList extra;
        if (flaw == "dotdot") {
            QVERIFY(writeFile(source.path() + "/x", "outside"));
            // Without -P tar strips the leading ../ from member names, and the package would no
            // longer hold the path under test. The absolute member needs it for the same reason.
            extra = QStringList{"-P", "../x"};
        } else if (flaw == "absolute") {
            QVERIFY(writeFile(source.path() + "/abs", "outside"));
            extra = QStringList{"-P", source.path() + "/abs"};
        } else if (flaw == "stray") {
            QVERIFY(writeFile(tree + "/lib/extra", "x"));
            extra = QStringList{"lib"};
        } else if (flaw == "link out") {
            // The link's own name lies within Resources; only its target leaves the installation,
            // so checking member names alone would not catch it.
            QVERIFY(QFile::link("/etc", tree + "/Resources/etc/system"));
        } else if (flaw == "no program") {
            QVERIFY(QFile::remove(tree + "/bin/Orbicon"));
        } else if (flaw == "bomb") {
            // Sparse, in the tree and in the archive (tar -S): 3 GiB declared, a few bytes stored.
            QFile huge(tree + "/Resources/huge.bin");
            // The cast comes before the shift because 3 << 30, which is 3221225472, does not fit a
            // 32-bit int.
            QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(3) << 30));
            huge.close();
            extra = QStringList{"-S"};
        }
        QByteArray package = flaw == "gzip" ? tarIn(tree, {"-czf", "../package.tgz", "bin", "Resources"}, "../package.tgz")
                                            : pack(tree, extra);
        QVERIFY(!package.isEmpty());
        // Signing the finished package gives the flawed archives a valid signature too, so their
        // refusal must come from the checks of their contents and not from the signature.
        QByteArray signature = (flaw == "other key" ? otherKey : key).sign(package);
        QCOMPARE(signature.size(), 64);
        // Flips the lowest bit of the middle byte after signing, so the size stays the same and
        // only the signature can reveal the change.
        if (flaw == "byte")
            package[package.size() / 2] = char(package.at(package.size() / 2) ^ 0x01);
        const QString packagePath = Updater::updaterFolder() + "OrbiconV2_Mac.zip";
        QVERIFY(writeFile(packagePath, package));
        if (flaw != "no signature")
            QVERIFY(writeFile(packagePath + ".sig", signature));
        // A file already occupies the name the installer stages under. It must survive untouched,
        // as it is part of the snapshot taken next.
        if (flaw == "staging")
            QVERIFY(writeFile(prefix.path() + "/" + AppInstaller::stagingName(), "not ours"));
        // Taken after all preparation and right before the install, so any difference found later
        // is the updater's doing.
        const QStringList before = describe(prefix.path());

        Updater updater(2);
        updater.setInstallPrefix(prefix.path());
        QCOMPARE(updater.installUpdate(packagePath), installed);
        if (!installed) {
            QCOMPARE(describe(prefix.path()), before);
            QVERIFY(launches.isEmpty());
            QVERIFY(quits.isEmpty());
            // Nothing was unpacked beside the unpacking folder either.
            QVERIFY(!QFile::exists(Updater::updaterFolder() + "x"));
            return;
        }
        // The whole prefix is compared, so a leftover staging folder or a surviving old file would
        // fail here as well.
        QCOMPARE(describe(prefix.path()), describe(tree));
        QCOMPARE(updater.getInstalledVersion(), QString("2.0.1"));
        QCOMPARE(launches.size(), 1);
        QCOMPARE(launches.first().program, QString("/bin/sh"));
        // The shell receives the program path as $0 and the remaining arguments as "$@", so a path
        // with spaces needs no quoting inside the script. After the pause, exec replaces the shell
        // with the program.
        QCOMPARE(launches.first().arguments,
                 (QStringList{"-c", "sleep 10; exec \"$0\" \"$@\"", prefix.path() + "/bin/Orbicon", "-noweb"}));
        // Exactly one quit is requested, with a delay of 0.
        QCOMPARE(quits, QList<int>{0});
        // Nothing of the unpacking is left beside the configurations.
        QCOMPARE(QDir(Updater::updaterFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // No key in the installation (the maker's is not shipped yet): every
    // package is refused.
    void withoutAKeyEveryPackageIsRefused()
    {
        SigningKey key;
        QTemporaryDir prefix, source;
        // Built with makeTree alone, which leaves the key out. The package and its signature are
        // made as in the good case, so the missing key is what causes the refusal.
        QVERIFY(makeTree(prefix.path(), "2.0.0"));
        QVERIFY(makeTree(source.path() + "/tree", "2.0.1"));
        const QByteArray package = pack(source.path() + "/tree");
        const QString packagePath = Updater::updaterFolder() + "OrbiconV2_Mac.zip";
        QVERIFY(writeFile(packagePath, package));
        QVERIFY(writeFile(packagePath + ".sig", key.sign(package)));
        const QStringList before = describe(prefix.path());
        Updater updater(2);
        updater.setInstallPrefix(prefix.path());
        QVERIFY(!updater.installUpdate(packagePath));
        QCOMPARE(describe(prefix.path()), before);
        QVERIFY(launches.isEmpty());
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it, as the next line does.
ORBICON_TEST_MAIN(TestAppUpdate)
#include "tst_appupdate.moc"
