#include "TestMain.h"

#include "FirmwareWorld.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "UiFwUpdateProcess.h"
#include "system/Paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace FirmwareWorld;

namespace {

const QString kSerial = QStringLiteral("ZS0001");
const QByteArray kPassword = QByteArray::fromHex("0102030405060708090a0b0c");

QByteArray image(const QString &model, int size, int seed = 1)
{
    QByteArray b = "ZOLTFW " + model.toLatin1() + " 2.0.0\n";
    while (b.size() < size)
        b.append(char((b.size() * 31 + seed) & 0xFF));
    return b.left(size);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A bzip2 tar archive of the given members (relative names) of folder.
bool tarOf(const QString &archive, const QString &folder, const QStringList &members, bool keepDotDot = false)
{
    QStringList args{keepDotDot ? "-cjPf" : "-cjf", archive, "-C", folder};
    args << members;
    QProcess p;
    p.start(QStringLiteral("tar"), args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// What the worker reported, gathered on the test's thread.
struct Results : QObject
{
    QList<int> finished;
    QList<int> percentages;
    void watch(UiFwUpdateProcess *w)
    {
        connect(w, &UiFwUpdateProcess::uploadFinish, this, [this](int code) { finished << code; });
        connect(w, &UiFwUpdateProcess::sendPercentage, this, [this](int p) { percentages << p; });
    }
};

} // namespace

// The upload worker on simulated cameras: what reached the device, in order.
class TestFwUpload : public QObject
{
    Q_OBJECT
    NoWaits m_noWaits;
    QTemporaryDir m_files;

    bool useCamera(const QString &model, int productId, const QString &entry, bool audioHid = false)
    {
        releaseAll();
        if (!SimWorld::instance()->resetFromJson(camera(model, productId, kSerial, entry, audioHid)))
            return false;
        return getUVCZirInstance(0) && firmware() && hid();
    }

    // Runs one upload on a worker of its own until it has ended.
    void upload(Results &r, const QString &device, const QString &fileName, const QString &folder, const QString &sn = kSerial,
                int index = 0, bool stopAfterFirstPercent = false)
    {
        UiFwUpdateProcess worker;
        r.watch(&worker);
        if (stopAfterFirstPercent)
            connect(&worker, &UiFwUpdateProcess::sendPercentage, &worker, [&worker] { worker.requestStop(); },
                    Qt::DirectConnection);
        QMetaObject::invokeMethod(&worker, "onFirmwareUpload", Qt::QueuedConnection, Q_ARG(QString, device),
                                  Q_ARG(QString, fileName), Q_ARG(QString, folder), Q_ARG(QString, sn), Q_ARG(int, index));
        QTRY_VERIFY_WITH_TIMEOUT(!r.finished.isEmpty(), 120000);
        QTest::qWait(50); // a second result would follow at once
    }

    QStringList ispWrites() const
    {
        QStringList out;
        for (const SimUvcFacet::LoggedRequest &r : uvc()->requests())
            if (r.bRequest == SimUvcFacet::SetCur && r.selector() >= 1 && r.selector() <= 6)
                out << QString::number(r.selector());
        for (const SimHidFacet::SentReport &s : hid()->sentReports())
            if (s.bytes.size() > 2 && quint8(s.bytes[0]) == 8 && quint8(s.bytes[1]) == 0x10 && quint8(s.bytes[2]) <= 6)
                out << QString::number(quint8(s.bytes[2]));
        return out;
    }

private slots:
    void init() { QDir(Paths::firmwarePartsDir()).removeRecursively(); }
    void cleanup() { releaseAll(); }

    // The whole file arrives in either block size, with one percentage per
    // block at most, in the window of the device or part.
    void ispTransfer_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("productId");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("percentages"); // empty: only their bounds are checked
        QTest::addColumn<int>("low");
        QTest::newRow("60-byte blocks") << "OPT47" << 0x0102 << "0.9.9" << "OPT47" << 5000 << QList<int>() << 0;
        QTest::newRow("508-byte blocks") << "OPT47" << 0x0102 << "1.0.12" << "OPT47" << 5000 << QList<int>() << 0;
        QTest::newRow("1016 bytes: 1 and 2") << "OPT47" << 0x0102 << "1.0.12" << "OPT47" << 1016 << QList<int>{1, 2} << 0;
        QTest::newRow("audio part: from 51") << "RL46 Pro" << 0x010d << "1.0.12" << "RLA46" << 6000 << QList<int>() << 50;
    }

    void ispTransfer()
    {
        QFETCH(QString, model);
        QFETCH(int, productId);
        QFETCH(QString, version);
        QFETCH(QString, device);
        QFETCH(int, size);
        QFETCH(QList<int>, percentages);
        QFETCH(int, low);
        QVERIFY(useCamera(model, productId, QStringLiteral("\"version\":\"%1\",\"accepts\":[\"%2\"]").arg(version, device),
                          low > 0));
        const QByteArray file = image(device, size);
        QVERIFY(writeFile(m_files.filePath("fw/2.0.0.dat"), file));
        Results r;
        upload(r, device, "2.0.0.dat", m_files.filePath("fw"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{0});
        QCOMPARE(firmware()->receivedFile().size(), file.size());
        QVERIFY(firmware()->receivedFile() == file);
        QCOMPARE(firmware()->receivedFileNames(), QStringList{"2.0.0.dat"});
        QVERIFY(!r.percentages.isEmpty());
        if (!percentages.isEmpty())
            QCOMPARE(r.percentages, percentages);
        QCOMPARE(r.percentages.first(), low + 1);
        for (int i = 1; i < r.percentages.size(); ++i)
            QCOMPARE(r.percentages[i], r.percentages[i - 1] + 1);
    }

    // Refusals before anything of the file is sent.
    void refusedBeforeTransfer_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("sn");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("code");
        QTest::newRow("no DC power (status reason 5)") << "\"status\":6,\"statusText\":\"1,5,\"" << kSerial << 0 << 3;
        QTest::newRow("no DC power (power record)") << "\"power\":false" << kSerial << 0 << 3;
        QTest::newRow("downgrade refused") << "\"status\":6,\"statusText\":\"1,2,\"" << kSerial << 0 << 5;
        QTest::newRow("busy") << "\"status\":3" << kSerial << 0 << 5;
        QTest::newRow("foreign serial") << "" << "OTHER9" << 0 << 2;
        QTest::newRow("no camera: empty serial") << "" << kSerial << 5 << 2;
    }

    void refusedBeforeTransfer()
    {
        QFETCH(QString, entry);
        QFETCH(QString, sn);
        QFETCH(int, index);
        QFETCH(int, code);
        QVERIFY(useCamera("OPT47", 0x0102, entry));
        QVERIFY(writeFile(m_files.filePath("fw/2.0.0.dat"), image("OPT47", 3000)));
        uvc()->clearRequests();
        hid()->clearSentReports();
        Results r;
        upload(r, "OPT47", "2.0.0.dat", m_files.filePath("fw"), sn, index);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{code});
        QVERIFY(!ispWrites().contains("2"));
        QVERIFY(!ispWrites().contains("3"));
    }

    void endRefusedWithFileError()
    {
        QVERIFY(useCamera("OPT47", 0x0102, "\"fault\":\"ispFileErr\""));
        QVERIFY(writeFile(m_files.filePath("fw/2.0.0.dat"), image("OPT47", 3000)));
        Results r;
        upload(r, "OPT47", "2.0.0.dat", m_files.filePath("fw"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{1});
        QVERIFY(ispWrites().contains("6")); // the transfer was aborted
        QCOMPARE(firmware()->receivedFileNames(), QStringList());
    }

    void stopBetweenBlocks()
    {
        QVERIFY(useCamera("OPT47", 0x0102, "\"version\":\"1.0.12\""));
        QVERIFY(writeFile(m_files.filePath("fw/2.0.0.dat"), image("OPT47", 20000)));
        uvc()->clearRequests();
        hid()->clearSentReports();
        Results r;
        upload(r, "OPT47", "2.0.0.dat", m_files.filePath("fw"), kSerial, 0, true);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{5});
        QVERIFY(!ispWrites().contains("4"));
        QVERIFY(ispWrites().count("3") < 20000 / 508);
        QCOMPARE(firmware()->receivedFileNames(), QStringList());
    }

    void fileMissing()
    {
        QVERIFY(useCamera("OPT47", 0x0102, ""));
        Results r;
        upload(r, "OPT47", "9.9.9.dat", m_files.filePath("none"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{4});
    }
};

ORBICON_TEST_MAIN(TestFwUpload)
#include "tst_fwupload.moc"
