/*
 * Drives IfFirmwareDownloader against a simulated camera and checks the bytes and return codes of
 * its firmware requests. A test usually loads a one-camera world through useCamera(), points the
 * downloader at index 0, clears the logs, issues a command and compares what the HID or UVC side
 * recorded. The file-record tests read the firmware version first, because it decides the road and
 * the block length. One test installs its own camera object through the registry's factory
 * instead. The simulated world and the registry are shared, so cameras are released between tests.
 */
#include "TestMain.h"

#include "FakeZir.h"
#include "FirmwareWorld.h"

#include <cstring>

#include <QFile>
#include <QTemporaryDir>

using namespace FirmwareWorld;

// The device firmware requests as they reach a simulated camera.
class TestFwCommands : public QObject
{
    Q_OBJECT
    NoWaits m_noWaits;

    // Loads a world holding one camera and opens it as index 0. It returns false when the JSON is
    // refused or when the camera, its firmware side or its HID side is absent, so callers put it
    // in QVERIFY before they use hid() or firmware().
    bool useCamera(const QString &model, int productId, const QString &entry)
    {
        releaseAll();
        if (!SimWorld::instance()->resetFromJson(camera(model, productId, QStringLiteral("SN1"), entry)))
            return false;
        return getUVCZirInstance(0) && FirmwareWorld::firmware() && hid();
    }

private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one, so
    // no open camera is carried into the next.
    void cleanup() { releaseAll(); }

    // Byte 1 of a report is the command, bytes 4 to 7 hold A and bytes 8 to 11 hold B, both
    // little-endian. An empty list with -1 means that the request was refused before anything went
    // out.
    void hidCommands_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("sent"); // first 12 bytes of each report
        QTest::addColumn<int>("result");
        // A prepare sends this empty report ahead of the real one, so it comes first in the
        // prepare rows.
        const QString probe = QStringLiteral("08 00 00 00 00 00 00 00 00 00 00 00");
        // A counts started blocks of 65536 bytes: 65537 is one byte over a block and gives 2.
        QTest::newRow("prepare 65537: A = 2") << "OPT47" << "1.0.12" << "prepare0 65537"
            << QStringList{probe, "08 01 00 00 02 00 00 00 00 00 00 00"} << 0;
        QTest::newRow("prepare 0: A = 0") << "OPT47" << "1.0.12" << "prepare0 0"
            << QStringList{probe, "08 01 00 00 00 00 00 00 00 00 00 00"} << 0;
        // Type 2 sends the size itself, not a block count: 513 is 0x0201, which goes out as 01 02
        // 00 00.
        QTest::newRow("prepare type 2: B = size") << "OPT47" << "1.0.12" << "prepare2 513"
            << QStringList{probe, "08 1f 00 00 00 00 00 00 01 02 00 00"} << 0;
        QTest::newRow("type-0 verify sends nothing") << "OPT47" << "1.0.12" << "verify0" << QStringList() << -1;
        QTest::newRow("type-0 checksum sends nothing") << "OPT47" << "1.0.12" << "checksum0 77 88" << QStringList() << -1;
        QTest::newRow("type-2 checksum") << "OPT47" << "1.0.12" << "checksum2 77 88"
            << QStringList{"08 23 00 00 4d 00 00 00 58 00 00 00"} << 0;
        // One MCU transfer takes at most 512 bytes. 513 is turned down unsent, while 512 goes out
        // with A = 256 (00 01) and B = 512 (00 02).
        QTest::newRow("513-byte MCU data sends nothing") << "OPT47" << "1.0.12" << "mcudata 513" << QStringList() << -1;
        QTest::newRow("MCU data refused before boot entry") << "OPT47" << "1.0.12" << "mcudata 512"
            << QStringList{"08 25 00 00 00 01 00 00 00 02 00 00"} << -1;
        QTest::newRow("513-byte MCU command sends nothing") << "OPT47" << "1.0.12" << "mcucommand 513" << QStringList() << -1;
        QTest::newRow("reboot") << "OPT47" << "1.0.12" << "reboot" << QStringList{"08 07 00 00 00 00 00 00 00 00 00 00"} << 0;
        // The restart flag picks another command, not a field: 10 with 0a behind it for no
        // restart, 0d for a restart.
        QTest::newRow("ISP reboot without restart") << "OPT47" << "1.0.12" << "ispreboot 0"
            << QStringList{"08 10 0a 00 00 00 00 00 00 00 00 00"} << 0;
        QTest::newRow("ISP reboot with restart") << "OPT47" << "1.0.12" << "ispreboot 1"
            << QStringList{"08 0d 00 00 00 00 00 00 00 00 00 00"} << 0;
        QTest::newRow("enter MCU boot") << "OPT47" << "1.0.12" << "mcuboot 1 200"
            << QStringList{"08 24 00 00 01 00 00 00 c8 00 00 00"} << 0;
    }

    // The first word of op picks the method and the words after it are its numbers. The log is
    // cleared after the camera is open, so the comparison sees the command's own reports and
    // nothing from the opening.
    void hidCommands()
    {
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(QString, op);
        QFETCH(QStringList, sent);
        QFETCH(int, result);
        QVERIFY(useCamera(model, 0x0102, QStringLiteral("\"version\":\"%1\"").arg(version)));
        IfFirmwareDownloader d;
        d.cameraIndex = 0;
        hid()->clearSentReports();
        const QStringList w = op.split(QLatin1Char(' '));
        // value() gives an empty string past the end of the list and toInt() turns that into 0, so
        // a missing number does not crash.
        auto arg = [&w](int i) { return w.value(i).toInt(); };
        char report[1024] = {};
        report[4] = 0x00; report[5] = 0x02;                 // A = 512
        report[8] = 0x10;                                   // B = 16
        // No row expects -99, so an op word that matches no branch below fails the result check.
        int r = -99;
        if (w[0] == "prepare0") r = d.setIspPrepare(0, arg(1));
        else if (w[0] == "prepare2") r = d.setIspPrepare(2, arg(1));
        else if (w[0] == "data0") r = d.setIspData(0, report);
        else if (w[0] == "done0") r = d.setIspDone(0, arg(1), arg(2));
        else if (w[0] == "verify0") r = d.setIspVerify(0, report);
        else if (w[0] == "checksum0") r = d.setIspChecksum(0, arg(1), arg(2));
        else if (w[0] == "checksum2") r = d.setIspChecksum(2, arg(1), arg(2));
        else if (w[0] == "mcudata") r = d.sendMcuData(report, arg(1), 256);
        else if (w[0] == "mcucommand") r = d.sendMcuCommand(report, arg(1), 0x10, 0);
        else if (w[0] == "reboot") r = d.rebootDevice();
        else if (w[0] == "ispreboot") r = d.setIspReboot(arg(1) != 0);
        else if (w[0] == "mcuboot") r = d.enterMcuBoot(arg(1), arg(2));
        QCOMPARE(sentHex(), sent);
        QCOMPARE(r, result);
    }

    // The model that reaches the program only by its record name: a camera
    // object answering as that model, recording the reports.
    void shiftedImageCodes_data()
    {
        // A fourth version part of 7 or more moves the image commands 1, 2 and 3 to 40, 41 and 42,
        // in hex 28, 29 and 2a. The rows for 6 and 7 hold the border. The row for 12 shows that
        // the part is compared as a number, since as text 12 would sort before 7.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("sent");
        const QString probe = QStringLiteral("08 00 00 00 00 00 00 00 00 00 00 00");
        QTest::newRow("part 7: prepare 40") << "1.0.0.7" << "prepare"
            << QStringList{probe, "08 28 00 00 01 00 00 00 00 00 00 00"};
        QTest::newRow("part 7: data 41") << "1.0.0.7" << "data" << QStringList{"08 29 00 00 00 02 00 00 10 00 00 00"};
        // The shifted done carries both arguments: setIspDone(0, 100, 513) puts 513 (01 02) in A
        // and 100 (64) in B. The plain done of part 6 leaves both at zero.
        QTest::newRow("part 7: done 42 with A and B") << "1.0.0.7" << "done" << QStringList{"08 2a 00 00 01 02 00 00 64 00 00 00"};
        QTest::newRow("part 12: done 42") << "1.0.0.12" << "done" << QStringList{"08 2a 00 00 01 02 00 00 64 00 00 00"};
        QTest::newRow("part 6: prepare 1") << "1.0.0.6" << "prepare" << QStringList{probe, "08 01 00 00 01 00 00 00 00 00 00 00"};
        QTest::newRow("part 6: done 3") << "1.0.0.6" << "done" << QStringList{"08 03 00 00 00 00 00 00 00 00 00 00"};
        // The 7 is the third part here, so it does not shift the codes.
        QTest::newRow("no fourth part: data 2") << "1.0.7" << "data" << QStringList{"08 02 00 00 00 02 00 00 10 00 00 00"};
    }

    void shiftedImageCodes()
    {
        QFETCH(QString, version);
        QFETCH(QString, op);
        QFETCH(QStringList, sent);
        struct Gs8 : FakeZir
        {
            explicit Gs8(int index, const QByteArray &v) : FakeZir(index), version(v) {}
            QByteArray version;
            QStringList *reports = nullptr;
            UVCZirDeviceInfo getDeviceInfo() override
            {
                UVCZirDeviceInfo i;
                i.productId = 0x0130;
                i.name = QStringLiteral("OPTGS8");
                return i;
            }
            int getExProperty(int selector, void *buffer, int length, int kind) override
            {
                // Answers the 32-byte version read alone; other reads fail with -1.
                if (selector != 20 || kind != 1 || length != 32)
                    return -1;
                // The zero fill terminates the text. A version has to fit in the 32 bytes; the
                // longest row has 8 characters.
                std::memset(buffer, 0, size_t(length));
                std::memcpy(buffer, version.constData(), size_t(version.size()));
                return 0;
            }
            int setExHidProperty(const char *report, int length) override
            {
                *reports << QString::fromLatin1(QByteArray(report, qMin(length, 12)).toHex(' '));
                return 0;
            }
        };
        QStringList reports;
        releaseAll();
        // The factory refers to version and reports, which are locals of this function, so it must
        // be taken out again before they go.
        UVCZirRegistry::setCameraFactory([&](int index) {
            auto *z = new Gs8(index, version.toLatin1());
            z->reports = &reports;
            return z;
        });
        IfFirmwareDownloader d;
        d.cameraIndex = 0;
        char report[1024] = {};
        report[5] = 0x02; // A = 512
        report[8] = 0x10; // B = 16
        if (op == "prepare")
            d.setIspPrepare(0, 65536);
        else if (op == "data")
            d.setIspData(0, report);
        else
            d.setIspDone(0, 100, 513);
        // This comes before the comparison because QCOMPARE leaves the function on a mismatch, and
        // the factory would then stay installed with dead references.
        releaseAll();
        UVCZirRegistry::setCameraFactory(UVCZirRegistry::CameraFactory());
        QCOMPARE(reports, sent);
    }

    // The boot loader's acknowledgement query: asked 40 times while the
    // device answers "read failed", then a failure.
    void mcuCommandNeverAcknowledged()
    {
        QVERIFY(useCamera(QStringLiteral("OPT49"), 0x0108, QString()));
        // Answers the query, command 38 (26 in hex), with status 7 and other reports with 0. The
        // text is 13 characters put over 13 bytes, so the reply stays 64 bytes long.
        hid()->setResponder([](int, const QByteArray &r) {
            QByteArray reply(64, '\0');
            reply[0] = 9;
            reply[1] = quint8(r.at(1)) == 38 ? 7 : 0;
            reply.replace(10, 13, "fw_start_ack.");
            return QList<QByteArray>{reply};
        });
        IfFirmwareDownloader d;
        d.cameraIndex = 0;
        char report[1024] = {};
        report[12] = char(0x86);
        QCOMPARE(d.sendMcuCommand(report, 1, 0x86, 0), -1);
        const QStringList sent = sentHex(0, 2);
        // One command (25) and 40 queries (26) make 41 reports.
        QCOMPARE(sent.size(), 41);
        QCOMPARE(sent.first(), QStringLiteral("08 25"));
        QCOMPARE(sent.count(QStringLiteral("08 26")), 40);
    }

    void versionNumbers_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("number");
        QTest::newRow("1.0.12") << "1.0.12" << 1012;
        QTest::newRow("0.9.0.99") << "0.9.0.99" << 9099;
        QTest::newRow("letters") << "1.0.1a" << 0;
    }

    void versionNumbers()
    {
        QFETCH(QString, version);
        QFETCH(int, number);
        QVERIFY(useCamera(QStringLiteral("OPT47 Pro3"), 0x0117, QStringLiteral("\"version\":\"%1\"").arg(version)));
        IfFirmwareDownloader d;
        // Starts at a value no row expects, so the row with letters proves that 0 was really
        // written.
        d.firmwareVersionNumber = -5;
        char text[32] = {};
        QCOMPARE(d.getFirmwareVersion(text, 0), 0);
        QCOMPARE(QString::fromLatin1(text), version);
        QCOMPARE(d.firmwareVersionNumber, number);
    }

    // The block size follows the model and its firmware; the record goes out
    // with that length.
    void ispBlockSize_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("productId");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("block");
        QTest::newRow("OPT47 999") << "OPT47" << 0x0102 << "0.9.9" << 60;
        QTest::newRow("OPT47 1000") << "OPT47" << 0x0102 << "1.0.0.0" << 508;
        QTest::newRow("OPT47 Pro3 999") << "OPT47 Pro3" << 0x0117 << "0.9.9" << 508;
        QTest::newRow("RL21 999") << "RL21" << 0x0103 << "0.9.9" << 60;
    }

    void ispBlockSize()
    {
        QFETCH(QString, model);
        QFETCH(int, productId);
        QFETCH(QString, version);
        QFETCH(int, block);
        QVERIFY(useCamera(model, productId, QStringLiteral("\"version\":\"%1\"").arg(version)));
        IfFirmwareDownloader d;
        d.cameraIndex = 0;
        char text[32];
        // The version must be read first because the block size depends on it. The traffic of that
        // read is then cleared from both logs.
        QCOMPARE(d.getFirmwareVersion(text, 0), 0);
        uvc()->clearRequests();
        hid()->clearSentReports();
        const QByteArray data(508, 'x');
        QCOMPARE(d.setIspFileStart("f.dat", 508, 0), 0);
        QCOMPARE(d.setIspFileData(data.constData()), 0);
        // Over HID a block is one 512-byte report; over UVC its length is the request's.
        const QStringList sets = uvcSets();
        const bool overUvc = sets.contains(QStringLiteral("5/3:%1").arg(block));
        // The HID road counts for 508 alone, so a row with 60 can pass over UVC only.
        const bool overHid = block == 508 && sentHex(0, 3).contains(QStringLiteral("08 10 03"));
        QVERIFY2(overUvc || overHid, qPrintable(sets.join(' ')));
    }

    void ispRecordsOverUvc()
    {
        QVERIFY(useCamera(QStringLiteral("OPT47"), 0x0102, QStringLiteral("\"version\":\"0.9.9\"")));
        IfFirmwareDownloader d;
        d.cameraIndex = 0;
        char text[32];
        QCOMPARE(d.getFirmwareVersion(text, 0), 0); // takes this model off the HID road
        uvc()->clearRequests();
        QCOMPARE(d.setIspFileStart("fw.dat", 1000, 0), 0);
        QCOMPARE(d.setIspFileEnd("fw.dat", 1000, 0), 0);
        const QList<SimUvcFacet::LoggedRequest> log = uvc()->requests();
        QCOMPARE(log.size(), 2);
        // The record has 60 bytes: a name field of 52, here 6 characters and 46 zeros, then two
        // fields of 4 bytes. The size 1000 is 0x3e8, sent as e8 03 00 00. The literal holds zero
        // bytes, so its length is given.
        QByteArray start = QByteArray("fw.dat") + QByteArray(46, '\0') + QByteArray("\xe8\x03\x00\x00", 4) + QByteArray(4, '\0');
        QCOMPARE(log[0].selector(), 2);
        QCOMPARE(log[0].data.toHex(), start.toHex());
        QByteArray end = start;
        // The end record repeats the start record except for a 1 in the last byte of the name
        // field.
        end[51] = 1;
        QCOMPARE(log[1].selector(), 4);
        QCOMPARE(log[1].data.toHex(), end.toHex());
        char ack[52];
        int a = 0, b = 0;
        QCOMPARE(d.getIspFileStart(ack, a, b), 0);
        QCOMPARE(QString::fromLatin1(ack), QStringLiteral("isp_file_start_ack"));
        QCOMPARE(a, 1000);
    }

    // A 4-byte read of the reprogram selector is the switch to the serial
    // port; the firmware side's handler decides whether it worked.
    void serialPortSwitch_data()
    {
        QTest::addColumn<bool>("switches");
        QTest::newRow("switched") << true;
        QTest::newRow("refused") << false;
    }

    // The handler's answer decides between 0 and -1, but the attempt is counted once in both
    // cases.
    void serialPortSwitch()
    {
        QFETCH(bool, switches);
        QVERIFY(useCamera(QStringLiteral("OPT47"), 0x0102, QStringLiteral("\"version\":\"0.9.9\"")));
        IfFirmwareDownloader d;
        d.cameraIndex = 0;
        char text[32];
        QCOMPARE(d.getFirmwareVersion(text, 0), 0); // the small records over UVC
        int calls = 0;
        FirmwareWorld::firmware()->setSerialSwitchHandler([&calls, switches] {
            ++calls;
            return switches;
        });
        uvc()->clearRequests();
        QCOMPARE(d.switchToSerialPort(), switches ? 0 : -1);
        QCOMPARE(calls, 1);
        QCOMPARE(FirmwareWorld::firmware()->serialSwitches(), 1);
        const QList<SimUvcFacet::LoggedRequest> log = uvc()->requests();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].selector(), 5);
        QCOMPARE(int(log[0].wLength), 4);
        QCOMPARE(log[0].bRequest, quint8(SimUvcFacet::GetCur));
        // A full reprogram record on the same selector is no switch.
        const char zeros[60] = {};
        QCOMPARE(d.setIspReprogram(zeros), 0);
        QCOMPARE(calls, 1);
    }

    // The fields after the first belong to the units in order, and 0000 gives an empty version.
    // The x in first and third shows that old text is cleared.
    void expansionVersions()
    {
        QVERIFY(useCamera(QStringLiteral("RL23"), 0x0106, QStringLiteral("\"expansion\":\"1111.0000.A183.0000\"")));
        IfFirmwareDownloader d;
        d.cameraIndex = 0;
        QString first = QStringLiteral("x"), second, third = QStringLiteral("x");
        QCOMPARE(d.getExpansionVersions(first, second, third), 0);
        QCOMPARE(first, QString());
        QCOMPARE(second, QStringLiteral("0.0.8000.06"));
        QCOMPARE(third, QString());
    }

    // A unit's field as the device sends it, and the version it gives: text
    // that is no number and a number too large to compute with read alike.
    void expansionVersionFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("version");
        // A183 is 41347; doubled and less 82688 that leaves 6, written 06. Text that is no number
        // counts as 0 and gives -82688. Doubling the last two values would leave the 64-bit range,
        // so they count as 0 too.
        QTest::newRow("hex") << QStringLiteral("A183") << QStringLiteral("0.0.8000.06");
        QTest::newRow("no number") << QStringLiteral("zz") << QStringLiteral("0.0.8000.-82688");
        QTest::newRow("too large to double") << QStringLiteral("7FFFFFFFFFFFFFFF") << QStringLiteral("0.0.8000.-82688");
        QTest::newRow("too small to double") << QStringLiteral("-7FFFFFFFFFFFFFFF") << QStringLiteral("0.0.8000.-82688");
    }
    void expansionVersionFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, version);
        QVERIFY(useCamera(QStringLiteral("RL23"), 0x0106,
                          QStringLiteral("\"expansion\":\"1111.%1.0000.0000\"").arg(field)));
        IfFirmwareDownloader d;
        d.cameraIndex = 0;
        QString first, second, third;
        QCOMPARE(d.getExpansionVersions(first, second, third), 0);
        QCOMPARE(first, version);
        QCOMPARE(second, QString());
    }

    // A camera is open at index 0 while the downloader asks for 9. The logs of the existing camera
    // must stay empty, so no call may fall back to it. checkAudioHidAvailable() still answers true
    // without a camera.
    void withoutCameraNothingIsSent()
    {
        QVERIFY(useCamera(QStringLiteral("OPT47"), 0x0102, QString()));
        IfFirmwareDownloader d;
        d.cameraIndex = 9;
        hid()->clearSentReports();
        uvc()->clearRequests();
        char report[1024] = {};
        char text[32] = {};
        QCOMPARE(d.setIspPrepare(0, 10), -1);
        QCOMPARE(d.setIspFileStart("a", 1, 0), -1);
        QCOMPARE(d.sendMcuCommand(report, 1, 1, 0), -1);
        QCOMPARE(d.getFirmwareVersion(text, 9), -1);
        QCOMPARE(d.getSerialNumber(), QString());
        QVERIFY(d.checkAudioHidAvailable());
        QCOMPARE(hid()->sentReports().size(), 0);
        QCOMPARE(uvc()->requests().size(), 0);
    }

    void crc32_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("matches");
        // cbf43926 is the standard CRC-32 check value for the text 123456789. The case of the
        // expected text does not matter.
        QTest::newRow("lower case") << "cbf43926" << true;
        QTest::newRow("upper case") << "CBF43926" << true;
        QTest::newRow("other") << "cbf43927" << false;
    }

    void crc32()
    {
        QFETCH(QString, expected);
        QFETCH(bool, matches);
        QTemporaryDir dir;
        QFile f(dir.filePath("check"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("123456789");
        // Closing writes the buffered bytes out before calcCRC32() opens the file by its name.
        f.close();
        QCOMPARE(calcCRC32(f.fileName(), expected), matches);
        // A file that cannot be opened is a mismatch, whatever sum is expected.
        QVERIFY(!calcCRC32(dir.filePath("missing"), expected));
    }
};

ORBICON_TEST_MAIN(TestFwCommands)
#include "tst_fwcommands.moc"
