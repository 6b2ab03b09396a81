/*
 * Runs a firmware downloader against a local HTTP server and checks what it asks for, what it
 * reports and what it leaves on disk. Each test gets an emptied data folder and a new server,
 * queues the faults that successive requests will meet, attaches signal spies and then starts the
 * download. Spies must be in place first, because a start with true as second argument has already
 * reported its result when it returns. With false the call returns early, and the test has to run
 * the event loop through the QTRY macros.
 */
#include "TestMain.h"

#include "IfFirmwareDownloader.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using Fault = LoopbackHttpServer::Fault;

namespace {

QByteArray package(int size)
{
    // The i / 251 term shifts the pattern from block to block, so bytes written at a wrong offset
    // don't match. The 7 * i part alone repeats after 256 bytes; with the shift, byte 0 is 0 and
    // byte 256 is (1792 + 1) & 0xFF = 1.
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xFF);
    return b;
}

QByteArray onDisk(const QString &name)
{
    // A missing file and an empty one both come back as an empty array, so tests that need absence
    // ask QFile::exists instead.
    QFile f(IfFirmwareDownloader::dataFolder() + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ranges asked, in order; a request the network stack repeats by
// itself after a closed connection counts once.
QStringList ranges(const LoopbackHttpServer &server)
{
    // Only neighbours are compared, so a range asked again after a different one still shows.
    // Retries that ask for the same range also merge into one entry; where the number of attempts
    // matters, use requests() or make each attempt start at another offset.
    QStringList out;
    for (const LoopbackHttpServer::Request &r : server.requests()) {
        const QString range = QString::fromLatin1(r.headers.value("range"));
        if (out.isEmpty() || out.last() != range)
            out << range;
    }
    return out;
}

} // namespace

// Downloads against a loopback server that cuts, stalls and misbehaves.
class TestFwDownload : public QObject
{
    Q_OBJECT
    const QByteArray m_file = package(300000);
    std::unique_ptr<LoopbackHttpServer> m_server;

private slots:
    void init()
    {
        // Qt Test calls this before each test function and each data row. A file left by the
        // previous one could otherwise be resumed or satisfy a check on disk.
        QDir(IfFirmwareDownloader::dataFolder()).removeRecursively();
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen());
        m_server->setFile(QStringLiteral("/fw/1.2.3.zip"), m_file);
    }
    void cleanup() { m_server.reset(); }

    void freshDownloadAsksFromZero()
    {
        IfFirmwareDownloader d;
        QSignalSpy saved(&d, &IfFirmwareDownloader::saveFileToDisk);
        QSignalSpy percent(&d, &IfFirmwareDownloader::sendPercentage);
        d.startDownload(m_server->url("/fw/1.2.3.zip"), true, false);
        QCOMPARE(saved.count(), 1);
        // The second value is 1 here and 2 in the test that calls setPackageReport(true).
        QCOMPARE(saved.first(), QVariantList({true, 1}));
        QCOMPARE(ranges(*m_server), QStringList{"bytes=0-"});
        QCOMPARE(onDisk("1.2.3.zip"), m_file);
        QVERIFY(!percent.isEmpty());
        // Starting at 0 with a strict comparison means a report of 0, a repeated value or a step
        // back fails the test.
        int last = 0;
        for (const QVariantList &p : percent) {
            QVERIFY(p.first().toInt() > last);
            last = p.first().toInt();
        }
        QCOMPARE(last, 100);
    }

    // However the server answers a resumed download, the file ends up as served.
    void resumedFileIsIdentical_data()
    {
        QTest::addColumn<QList<int>>("faults"); // fault, bytes, ...
        QTest::addColumn<QStringList>("asked");
        // A flat list of pairs, one pair per request in order. Here the first reply ends after
        // 1000 bytes, and the second request, with no fault left, must start at byte 1000.
        QTest::newRow("cut at 1000") << QList<int>{int(Fault::Cut), 1000} << QStringList{"bytes=0-", "bytes=1000-"};
        // The second reply carries the whole file although byte 1000 onwards was asked. Appending
        // it would give 301000 bytes instead of 300000.
        QTest::newRow("cut, then range ignored")
            << QList<int>{int(Fault::Cut), 1000, int(Fault::IgnoreRange), 0} << QStringList{"bytes=0-", "bytes=1000-"};
        // One expected range: a reply that doesn't state its length must not be taken for a cut
        // one and asked again.
        QTest::newRow("no length") << QList<int>{int(Fault::NoLength), 0} << QStringList{"bytes=0-"};
        QTest::newRow("cut, then no length")
            << QList<int>{int(Fault::Cut), 5000, int(Fault::NoLength), 0} << QStringList{"bytes=0-", "bytes=5000-"};
        // The second cut counts from where its own reply began, so the third request starts at 700
        // + 9000 = 9700.
        QTest::newRow("cut twice") << QList<int>{int(Fault::Cut), 700, int(Fault::Cut), 9000}
                                   << QStringList{"bytes=0-", "bytes=700-", "bytes=9700-"};
    }

    void resumedFileIsIdentical()
    {
        QFETCH(QList<int>, faults);
        QFETCH(QStringList, asked);
        for (int i = 0; i + 1 < faults.size(); i += 2)
            m_server->queueFault(Fault(faults[i]), faults[i + 1]);
        IfFirmwareDownloader d;
        d.setPackageDownload(true);
        d.setPackageReport(true);
        QSignalSpy saved(&d, &IfFirmwareDownloader::saveFileToDisk);
        d.startDownload(m_server->url("/fw/1.2.3.zip"), true, false);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.first(), QVariantList({true, 2}));
        QCOMPARE(ranges(*m_server), asked);
        // The size is compared first because it prints both numbers on failure, while the QVERIFY
        // below only says that the contents differ.
        QCOMPARE(onDisk("1.2.3.zip").size(), m_file.size());
        QVERIFY(onDisk("1.2.3.zip") == m_file);
    }

    // A part left from an earlier run is resumed; a server that answers the
    // whole file to that request replaces it.
    void earlierPartResumed_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("206") << int(Fault::None);
        QTest::newRow("200") << int(Fault::IgnoreRange);
    }

    void earlierPartResumed()
    {
        QFETCH(int, fault);
        // init() removed the folder, and opening a file for writing doesn't create it.
        QDir().mkpath(IfFirmwareDownloader::dataFolder());
        QFile part(IfFirmwareDownloader::dataFolder() + "1.2.3.zip");
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write(m_file.left(4096));
        part.close();
        m_server->queueFault(Fault(fault));
        IfFirmwareDownloader d;
        QSignalSpy saved(&d, &IfFirmwareDownloader::saveFileToDisk);
        // The only start with true as third argument; the first request then begins at 4096, the
        // size of the part on disk.
        d.startDownload(m_server->url("/fw/1.2.3.zip"), true, true);
        QCOMPARE(ranges(*m_server), QStringList{"bytes=4096-"});
        QCOMPARE(saved.count(), 1);
        QVERIFY(onDisk("1.2.3.zip") == m_file);
    }

    void threeRetriesThenOneFailure()
    {
        // Four faults cover the first attempt and its three retries. A fifth request would find
        // the queue empty and get the real file.
        for (int i = 0; i < 4; ++i)
            m_server->queueFault(Fault::NotFound);
        IfFirmwareDownloader d;
        QSignalSpy saved(&d, &IfFirmwareDownloader::saveFileToDisk);
        int requestsAtFailure = -1;
        // The lambda runs while the signal is being emitted, so it records how many requests had
        // been made when the failure was reported. The check after it shows that none followed.
        connect(&d, &IfFirmwareDownloader::saveFileToDisk, this, [&] { requestsAtFailure = m_server->requests().size(); });
        d.startDownload(m_server->url("/fw/1.2.3.zip"), true, false);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.first(), QVariantList({false, 1}));
        QCOMPARE(requestsAtFailure, 4);
        QCOMPARE(m_server->requests().size(), 4);
        QVERIFY(!onDisk("1.2.3.zip").contains("not found"));
    }

    // Every attempt cut short: the one failure leaves no part of the file.
    void spentRetriesLeaveNoPart()
    {
        // Each attempt gains 1000 bytes before its cut, so the four ranges start at 0, 1000, 2000
        // and 3000 and ranges() doesn't merge them.
        for (int i = 0; i < 4; ++i)
            m_server->queueFault(Fault::Cut, 1000);
        IfFirmwareDownloader d;
        d.setPackageDownload(true);
        QSignalSpy saved(&d, &IfFirmwareDownloader::saveFileToDisk);
        // Starts as true so that the test fails if the signal doesn't arrive. The part must
        // already be gone when receivers hear of the failure, not just after the call returns.
        bool partAtFailure = true;
        connect(&d, &IfFirmwareDownloader::saveFileToDisk, this,
                [&] { partAtFailure = QFile::exists(IfFirmwareDownloader::dataFolder() + "1.2.3.zip"); });
        d.startDownload(m_server->url("/fw/1.2.3.zip"), true, false);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.first().first().toBool(), false);
        QCOMPARE(ranges(*m_server).size(), 4);
        QVERIFY(!partAtFailure);
        QVERIFY(!QFile::exists(IfFirmwareDownloader::dataFolder() + "1.2.3.zip"));
    }

    void cancelLeavesNothing()
    {
        QDir().mkpath(IfFirmwareDownloader::dataFolder());
        // An empty configuration file stands in the folder beforehand, because cancelling must
        // remove it along with the partial package.
        QFile config(IfFirmwareDownloader::dataFolder() + "TevoUpdate.cfg");
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.close();
        m_server->queueFault(Fault::Stall, 2000);
        IfFirmwareDownloader d;
        d.setPackageDownload(true);
        QSignalSpy saved(&d, &IfFirmwareDownloader::saveFileToDisk);
        d.startDownload(m_server->url("/fw/1.2.3.zip"), false, false);
        // Waits until the 2000 bytes sent before the stall are on disk, so the cancel hits a
        // download that is really under way.
        QTRY_COMPARE_WITH_TIMEOUT(onDisk("1.2.3.zip").size(), 2000, 30000);
        QSignalSpy ended(&d, &IfFirmwareDownloader::downloadEnded);
        d.onCancelDownloading();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        // A cancel ends with downloadEnded alone: no result is reported, and the single request
        // below shows that no retry starts.
        QCOMPARE(saved.count(), 0);
        QVERIFY(!QFile::exists(IfFirmwareDownloader::dataFolder() + "1.2.3.zip"));
        QVERIFY(!QFile::exists(config.fileName()));
        QCOMPARE(m_server->requests().size(), 1);
    }

    // The idle watchdog (scaled from 40 s) aborts a stalled reply; the retry resumes.
    void stallResumes()
    {
        m_server->queueFault(Fault::Stall, 1000);
        IfFirmwareDownloader d;
        // The first interval is the network check, set to ten minutes to keep it out of the way;
        // the second is the idle watchdog, here 1.5 s.
        d.setTimerIntervals(600000, 1500);
        QSignalSpy saved(&d, &IfFirmwareDownloader::saveFileToDisk);
        d.startDownload(m_server->url("/fw/1.2.3.zip"), true, false);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.first().first().toBool(), true);
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // comma inside the braces.
        QCOMPARE(ranges(*m_server), (QStringList{"bytes=0-", "bytes=1000-"}));
        QVERIFY(onDisk("1.2.3.zip") == m_file);
    }

    // A configuration slower than the network check is still reported as one.
    void slowConfigurationStaysPhaseOne()
    {
        m_server->setFile(QStringLiteral("/USBZir/check4Update/TevoUpdate.cfg"), "[Q7N0]\nVersion=\"1.0.1\"\n");
        m_server->queueFault(Fault::Hold);
        IfFirmwareDownloader d;
        // The reverse of the stall test: the network check fires after 50 ms, while the watchdog
        // is too long to abort the held reply.
        d.setTimerIntervals(50, 600000);
        d.setPackageDownload(false);
        QSignalSpy saved(&d, &IfFirmwareDownloader::saveFileToDisk);
        QSignalSpy slow(&d, &IfFirmwareDownloader::networkNoResponding);
        d.startDownload(m_server->url("/USBZir/check4Update/TevoUpdate.cfg"), false, false);
        QTRY_COMPARE_WITH_TIMEOUT(slow.count(), 1, 30000);
        // Released only after the slow signal was seen, so the reply can't overtake the network
        // check.
        m_server->release();
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 30000);
        QCOMPARE(saved.first(), QVariantList({true, 1}));
        QCOMPARE(slow.count(), 1);
        QCOMPARE(onDisk("TevoUpdate.cfg"), QByteArray("[Q7N0]\nVersion=\"1.0.1\"\n"));
    }

    // Names that are no download target, and a download host that is not set,
    // fail at once without a request.
    void refusedTargets_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("hidden name") << "/fw/.profile";
        QTest::newRow("settings file") << "/fw/tevo_app_info.ini";
        QTest::newRow("installation store") << "/fw/Orbicon.plist";
        QTest::newRow("test marker") << "/fw/OTA_TEST_ENABLE";
        QTest::newRow("no host set") << "";
    }

    void refusedTargets()
    {
        QFETCH(QString, url);
        QDir().mkpath(IfFirmwareDownloader::dataFolder());
        const QString name = url.section('/', -1);
        // The server really offers the file, so a name that slipped through would show up as a
        // request and a file on disk.
        if (!name.isEmpty())
            m_server->setFile(url, "replaced");
        IfFirmwareDownloader d;
        QSignalSpy saved(&d, &IfFirmwareDownloader::saveFileToDisk);
        // The empty row relies on downloadHost() being empty, which leaves a URL with a path but
        // no host.
        const QUrl target = url.isEmpty() ? QUrl(IfFirmwareDownloader::downloadHost() + "/USBZir/check4Update/TevoUpdate.cfg")
                                          : m_server->url(url);
        d.startDownload(target, true, false);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.first().first().toBool(), false);
        QCOMPARE(m_server->requests().size(), 0);
        // With an empty name the path would be the data folder itself, which exists, and the check
        // would fail.
        if (!name.isEmpty())
            QVERIFY(!QFile::exists(IfFirmwareDownloader::dataFolder() + name));
    }

    void downloadHostSetting()
    {
        QCOMPARE(IfFirmwareDownloader::downloadHost(), QString());
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting, IniKeys::SettingInfo::DownloadHost,
                               m_server->url("/").toString());
        m_server->setFile(QStringLiteral("/USBZir/check4Update/TevoUpdate.cfg"), "cfg");
        IfFirmwareDownloader d;
        QSignalSpy saved(&d, &IfFirmwareDownloader::saveFileToDisk);
        d.startDownload(QUrl(IfFirmwareDownloader::downloadHost() + "/USBZir/check4Update/TevoUpdate.cfg"), true, false);
        // Reset before the comparisons, since a failing QCOMPARE returns at once and would leave
        // the host set for whatever runs next.
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting, IniKeys::SettingInfo::DownloadHost,
                               QString());
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.first(), QVariantList({true, 1}));
        QCOMPARE(onDisk("TevoUpdate.cfg"), QByteArray("cfg"));
    }
};

// The moc include below has to follow the class, because the generated code needs its full
// definition.
ORBICON_TEST_MAIN(TestFwDownload)
#include "tst_fwdownload.moc"
