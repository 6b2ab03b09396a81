/*
 * Checks how IfCamera turns options and commands into device traffic, and how it reads the
 * answers. A test prepares camera 0 of a simulated world through the vendor, HID and UVC helpers,
 * calls IfCamera, and then compares the return value, the outputs and the traffic the device
 * logged. Option texts are logged as tag@interface followed by the JSON, UVC writes as
 * unit/selector:bytes, and audio-class calls as text. These logs accumulate within a test, so a
 * test clears them before the call it wants to see alone, or picks the last entry.
 */
#include "TestMain.h"

#include "CommandWorld.h"
#include "SimCameraFixture.h"

#include "IfCamera.h"
#include "OptionJson.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace CommandWorld;

namespace {

// Camera 0: OPT47 (video HID interface 0, audio HID interface 1).
QByteArray oneCamera(const QByteArray &extra = "")
{
    // The extra text is handed on to the camera helper, so a test can add JSON to the device's
    // entry without repeating its ids.
    return world({camera("0x0102", "0x14100000", "ZS47A0000001", extra)});
}

// The generic reports a device received, each as the hex of its first bytes.
QString reportHeads(SimHidFacet *hid, int bytes)
{
    // Each report gives one entry even when bytes is 0, as in "1:", so the result is empty only if
    // no report was sent.
    QStringList parts;
    for (const SimHidFacet::SentReport &r : hid->sentReports())
        parts << QStringLiteral("%1:%2").arg(r.interfaceIndex).arg(QString::fromLatin1(r.bytes.left(bytes).toHex()));
    return parts.join(QLatin1Char(';'));
}

// Puts a value into a control of the simulated camera, as if it had been there before the test's
// read.
void store(SimUvcFacet *uvc, int unit, int selector, const QByteArray &bytes)
{
    // A copy, because the request takes its data as a modifiable argument and the parameter is
    // const.
    QByteArray data = bytes;
    // A SET_CUR with the selector in the high byte of wValue and the unit in the high byte of
    // wIndex: unit 5, selector 13 gives 0x0D00 and 0x0500.
    QVERIFY(uvc->handleRequest(0x21, 0x01, quint16(selector << 8), quint16(unit << 8), quint16(bytes.size()), data));
    // Drops the preparing write from the log, so that later checks see only what IfCamera sent.
    uvc->clearRequests();
}

} // namespace

// QtTest calls each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The slots init and cleanupTestCase are hooks, not tests.
class TestCameraOptions : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and again before every data row. The rows rely on it, since they
    // rename the camera, replace its responder and change its options.
    void init()
    {
        SimWorld::instance()->setStateFile(QString());
        QVERIFY(reset(oneCamera(), Road::BackEnd));
    }
    void cleanupTestCase()
    {
        // The cameras are let go first, and the factory is replaced by an empty function only
        // after that.
        releaseAll();
        UVCZirRegistry::setCameraFactory(UVCZirRegistry::CameraFactory());
    }

    void requestTexts_data()
    {
        // An empty text column serves as the mark for a refusal; the test derives the expected
        // return value and report count from it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("quoted");
        QTest::addColumn<QByteArray>("text"); // empty: refused
        QTest::newRow("quoted") << "net_ipv4" << "10.0.0.2" << true << QByteArray("{\"optName\":\"net_ipv4\",\"optData\":\"10.0.0.2\"}");
        QTest::newRow("number") << "sm_gallery_en" << "1" << false << QByteArray("{\"optName\":\"sm_gallery_en\",\"optData\":1}");
        QTest::newRow("negative number") << "x" << "-12" << false << QByteArray("{\"optName\":\"x\",\"optData\":-12}");
        // The value tries to end its string and add a second optName. With its quotes escaped it
        // stays one value, so the device does not see a sys_close_func option.
        QTest::newRow("quote and brace escaped")
            << "net_name" << "a\",\"optName\":\"sys_close_func\"}" << true
            << QByteArray("{\"optName\":\"net_name\",\"optData\":\"a\\\",\\\"optName\\\":\\\"sys_close_func\\\"}\"}");
        QTest::newRow("backslash and control characters")
            << "n" << QStringLiteral("a\\b\n\t\x01") << true << QByteArray("{\"optName\":\"n\",\"optData\":\"a\\\\b\\n\\t\\u0001\"}");
        QTest::newRow("Latin-1 as its byte, beyond as an escape")
            << "n" << QStringLiteral("caf\u00e9 \u20ac") << true << QByteArray("{\"optName\":\"n\",\"optData\":\"caf\xe9 \\u20ac\"}");
        QTest::newRow("number form of a text refused") << "n" << "abc" << false << QByteArray();
        // The number form stands in the JSON without quotes, so anything but a plain number must
        // be refused or it could add keys of its own.
        QTest::newRow("number form smuggling a key refused") << "n" << "1,\"optName\":\"x\"" << false << QByteArray();
        // Names are refused rather than escaped: a quote, a blank or an empty name each yields no
        // request text.
        QTest::newRow("name with a quote refused") << "a\"b" << "1" << true << QByteArray();
        QTest::newRow("name with a blank refused") << "a b" << "1" << true << QByteArray();
        QTest::newRow("empty name refused") << "" << "1" << true << QByteArray();
        // {"optName":"sys","optData":"<V>"}: 30 bytes around the value.
        QTest::newRow("507 bytes fit") << "sys" << QString(477, QLatin1Char('v')) << true
                                       << QByteArray("{\"optName\":\"sys\",\"optData\":\"") + QByteArray(477, 'v') + "\"}";
        // One value byte more than the row above: 30 + 478 = 508, which is past the longest
        // accepted text of 507.
        QTest::newRow("508 bytes refused") << "sys" << QString(478, QLatin1Char('v')) << true << QByteArray();
        // Each of the 239 quotes becomes two bytes, so 30 + 478 = 508 is refused although the
        // value itself has only 239 characters.
        QTest::newRow("escapes count toward the limit") << "sys" << QString(239, QLatin1Char('"')) << true << QByteArray();
    }
    void requestTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, quoted);
        QFETCH(QByteArray, text);
        const QByteArray built = OptionJson::writeRequest(name, value, quoted);
        QCOMPARE(built, text);
        // The built text is Latin-1, where a lone byte E9 is not valid UTF-8. It is therefore
        // decoded and encoded again before QJsonDocument, which expects UTF-8, parses it.
        if (!text.isEmpty()) {
            // What the device parses is the one option with the value as given.
            const QJsonObject o = QJsonDocument::fromJson(QString::fromLatin1(built).toUtf8()).object();
            // QJsonObject returns its keys sorted, hence optData before optName. A repeated
            // optName would not show in this list, so its value is compared as well.
            QCOMPARE(o.keys(), QStringList({"optData", "optName"}));
            QCOMPARE(o.value("optName").toString(), name);
            if (quoted)
                QCOMPARE(o.value("optData").toString(), value);
        }
        // The camera sends nothing for a refused text.
        IfCamera cam;
        // Empties the log so that the count below covers this one command.
        hid(0)->clearSentReports();
        const int r = cam.setOptionCmd(name, value, quoted, false, 0, 200);
        QCOMPARE(r, text.isEmpty() ? -1 : 0);
        // Refusal has to come before sending: no report at all for a refused text, exactly one for
        // an accepted text.
        QCOMPARE(hid(0)->sentReports().size(), text.isEmpty() ? 0 : 1);
    }

    void replyTextStopsAtTheBufferEnd()
    {
        // The text starts at index 1, behind the tag byte. With no zero in the buffer it ends with
        // the buffer, giving 508 - 1 = 507 characters.
        unsigned char buffer[508];
        std::memset(buffer, 'A', sizeof(buffer));
        QCOMPARE(OptionJson::replyText(buffer, sizeof(buffer)), QByteArray(507, 'A'));
        // A zero at index 5 ends the text, leaving indexes 1 to 4, hence four characters.
        buffer[5] = 0;
        QCOMPARE(OptionJson::replyText(buffer, sizeof(buffer)), QByteArray("AAAA"));
        // A size of 1 has room for the tag alone, so the text is empty and nothing past the size
        // is read.
        QCOMPARE(OptionJson::replyText(buffer, 1), QByteArray());
    }

    void optionWrite()
    {
        IfCamera cam;
        QCOMPARE(cam.setOptionCmd("net_name", "room 1", true, false, 0, 200), 0);
        QCOMPARE(vendor(0)->option("net_name").toString(), QStringLiteral("room 1"));
        // Tag 240 marks an option write, and the digit after @ is the HID interface it arrived on.
        QCOMPARE(optionTexts(0), QStringLiteral("240@0 {\"optName\":\"net_name\",\"optData\":\"room 1\"}"));
        // The device's ERROR fails the write; so does a missing reply or a failed send.
        vendor(0)->setOptionFails("net_name", true);
        QCOMPARE(cam.setOptionCmd("net_name", "x", true, false, 0, 200), -1);
        // A responder that returns an empty list leaves the write without any reply.
        hid(0)->setResponder([](int, const QByteArray &) { return QList<QByteArray>(); });
        QCOMPARE(cam.setOptionCmd("other", "1", false, false, 0, 200), -1);
        // WorldZir uses this count up one write at a time and returns -1 itself, so the next write
        // does not reach the back end.
        worldZir(0)->writeFailures = 1;
        QCOMPARE(cam.setOptionCmd("other", "1", false, false, 0, 200), -1);
        // A reply {"result":"ERROR"} pushed by hand.
        hid(0)->setResponder([](int, const QByteArray &) {
            // The reply is laid out as report id 9, the tag of the request, then the text from
            // byte 2 on. The remaining bytes stay zero and so end the text.
            QByteArray r(512, '\0');
            r[0] = 9;
            r[1] = char(240);
            r.replace(2, 18, "{\"result\":\"ERROR\"}");
            return QList<QByteArray>{r};
        });
        QCOMPARE(cam.setOptionCmd("other", "1", false, false, 0, 200), -1);
    }

    void hidInterfaceByModel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("interface");
        // The expected interface is 1 for the audio HID and 0 for the video HID. The RL46 rows
        // show that a model's suffix can change the choice, and the tx12 row that letter case does
        // not matter.
        QTest::newRow("HALO80") << "HALO80" << 1;
        QTest::newRow("TX35") << "TX35" << 1;
        QTest::newRow("tx12 in lower case") << "tx12" << 1;
        QTest::newRow("TX38") << "TX38" << 0;
        QTest::newRow("RL46 Pro2") << "RL46 Pro2" << 1;
        QTest::newRow("RL46 Pro3") << "RL46 Pro3" << 0;
        QTest::newRow("OPT47") << "OPT47" << 0;
    }
    void hidInterfaceByModel()
    {
        QFETCH(QString, model);
        QFETCH(int, interface);
        worldZir(0)->setName(model);
        // Starting on the wrong interface makes the row prove a switch; otherwise a command that
        // never reopened HID could pass by luck.
        worldZir(0)->reOpenHid(1 - interface); // start on the other one
        vendor(0)->clearOptionRequests();
        IfCamera cam;
        // The fourth argument is true here, which makes the command choose the interface by model;
        // the calls in optionWrite pass false and stay on the current one.
        QCOMPARE(cam.setOptionCmd("sys_x", "1", false, true, 0, 200), 0);
        QCOMPARE(optionTexts(0), QStringLiteral("240@%1 {\"optName\":\"sys_x\",\"optData\":1}").arg(interface));
    }

    void optionReads()
    {
        // On the fixture's HID road: the coordinate reply here is no
        // speakerphone's, which the product reads from another buffer.
        QVERIFY(reset(oneCamera(), Road::Fixture));
        IfCamera cam;
        vendor(0)->setOption("vol", 12);
        vendor(0)->setOption("net_name", "room 1");
        int n = -1;
        QCOMPARE(cam.getOptionCmd("vol", &n, false, 0), 0);
        QCOMPARE(n, 12);
        // One read makes exactly one blocking call, with true.
        QCOMPARE(zir(0)->blockedCalls(), QList<bool>({true}));
        // A text where a number was expected reads as 0.
        QCOMPARE(cam.getOptionCmd("net_name", &n, false, 0), 0);
        QCOMPARE(n, 0);
        // A value no read here returns, so the check after the failed read shows that the output
        // was left alone.
        n = 55;
        QCOMPARE(cam.getOptionCmd("unknown", &n, false, 0), -1);
        QCOMPARE(n, 55);
        QString text;
        QCOMPARE(cam.getOptionStrCmd("net_name", &text, false, 0), 0);
        // The text read hands back the raw JSON value, so a string keeps its quotes while a number
        // comes as bare digits.
        QCOMPARE(text, QStringLiteral("\"room 1\""));
        QCOMPARE(cam.getOptionStrCmd("vol", &text, false, 0), 0);
        QCOMPARE(text, QStringLiteral("12"));
        // Nested values lose their braces.
        vendor(0)->setOption("ado_coord", QJsonObject{{"x", 10}});
        QCOMPARE(cam.getOptionStrCmd("ado_coord", &text, false, 0), 0);
        // The opening brace stays and the closing one goes.
        QCOMPARE(text, QStringLiteral("{\"x\":10"));
        // Earlier reads are in the log too, so only the last entry is compared. Text reads use tag
        // 242, number reads 241.
        QCOMPARE(optionTexts(0).split(';').last(), QStringLiteral("242@0 {\"optName\":\"ado_coord\"}"));
        text = "kept";
        QCOMPARE(cam.getOptionStrCmd("unknown", &text, false, 0), -1);
        // A reply with another tag is refused.
        vendor(0)->setEchoedTag(241);
        QCOMPARE(cam.getOptionStrCmd("net_name", &text, false, 0), -1);
        QCOMPARE(text, QStringLiteral("kept"));
        QCOMPARE(cam.getOptionCmd("vol", &n, false, 0), 0); // a number read takes the tag as it comes
    }

    void commandLengths_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("length");
        QTest::newRow("UVCX2 26") << "UVCX2" << 26 << 4;
        QTest::newRow("UVCX2 30") << "UVCX2" << 30 << 4;
        QTest::newRow("UVCX2 25") << "UVCX2" << 25 << 1;
        QTest::newRow("UVCX1 13") << "UVCX1" << 13 << 2;
        // Channel names are compared with their case, so uvcx1 does not find the two-byte entry of
        // UVCX1 and gets length 1.
        QTest::newRow("uvcx1 13 is another channel") << "uvcx1" << 13 << 1;
        QTest::newRow("HID 22") << "HID" << 22 << 4;
        QTest::newRow("HIDV 22") << "HIDV" << 22 << 1;
    }
    void commandLengths()
    {
        QFETCH(QString, channel);
        QFETCH(int, selector);
        QFETCH(int, length);
        IfCamera cam;
        QCOMPARE(cam.commandList().size(), 9);
        QCOMPARE(cam.lookupCommandLength(channel, selector), length);
    }

    void setCommandRouting_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("uvc");     // SET_CUR requests
        QTest::addColumn<QString>("reports"); // HID reports: interface and first bytes
        QTest::addColumn<QString>("uac");
        // Values go out low byte first in the length looked up for the command: 3 in two bytes is
        // 0300, and in the next row 600, or 0x258, in four bytes is 58020000.
        QTest::newRow("UVCX1 two bytes") << "" << "UVCX1" << "13" << "3" << "" << "5/13:0300" << "" << "";
        QTest::newRow("UVCX2 four bytes") << "" << "UVCX2" << "26" << "600" << "" << "6/26:58020000" << "" << "";
        // One byte is sent for this selector, so 258, or 0x102, keeps only its low byte 02.
        QTest::newRow("UVCX6 one byte") << "" << "UVCX6" << "5" << "258" << "" << "7/5:02" << "" << "";
        // On some models the value is translated before it is sent: 1 becomes 0a here and 09 in
        // the OPT49 row.
        QTest::newRow("UVCX2 25 on TX38 by model") << "TX38" << "UVCX2" << "25" << "1" << "" << "6/25:0a" << "" << "";
        QTest::newRow("UVCX2 27 on OPT49 by model") << "OPT49" << "UVCX2" << "27" << "1" << "" << "6/27:09" << "" << "";
        // The UVC channel has its own numbering: command 9 reaches unit 1, selector 11.
        QTest::newRow("UVC standard control") << "" << "UVC" << "9" << "42" << "" << "1/11:2a000000" << "" << "";
        // The report starts with id 08 and tag f0, which is 240, then carries the JSON and a
        // closing zero. The value is quoted despite type int because auto is not a number.
        QTest::newRow("HIDO text value quoted") << "" << "HIDO" << "net_mode" << "auto" << "int" << ""
                                                << "1:08f07b226f70744e616d65223a226e65745f6d6f6465222c226f707444617461223a226175746f227d00" << "";
        // Selector -1 means none, so the value 07 follows the tag 05 directly; in the next row
        // selector 03 stands between them.
        QTest::newRow("HIDX5 without selector") << "" << "HIDX5" << "-1" << "7" << "" << ""
                                                << "1:0805070000" << "";
        QTest::newRow("HIDX5 with selector") << "" << "HIDX5" << "3" << "7" << "" << "" << "1:0805030700" << "";
        QTest::newRow("HIDVX9 zero value has no data") << "" << "HIDVX9" << "4" << "0" << "" << "" << "0:0809040000" << "";
        QTest::newRow("HID four bytes") << "" << "HID" << "22" << "300" << "" << "" << "" << "set 22:2c010000";
        QTest::newRow("HID one byte") << "" << "HID" << "5" << "7" << "" << "" << "" << "set 5:07";
        // A channel name that matches nothing is not an error; the command goes out as an
        // audio-class write.
        QTest::newRow("unknown channel is audio-class") << "" << "XYZ" << "5" << "1" << "" << "" << "" << "set 5:01";
    }
    void setCommandRouting()
    {
        QFETCH(QString, model);
        QFETCH(QString, channel);
        QFETCH(QString, selector);
        QFETCH(QString, value);
        QFETCH(QString, type);
        QFETCH(QString, uvc);
        QFETCH(QString, reports);
        QFETCH(QString, uac);
        if (!model.isEmpty())
            worldZir(0)->setName(model);
        IfCamera cam;
        // The fetched string named uvc hides the helper of the same name, so the helper needs its
        // namespace here.
        CommandWorld::uvc(0)->clearRequests();
        hid(0)->clearSentReports();
        QCOMPARE(cam.setUsbCommand(channel, selector, value, type, 0), 0);
        QCOMPARE(SimCameraFixture::sets(CommandWorld::uvc(0)->requests()), uvc);
        // Compares as many bytes as the row lists: "1:0805070000" has ten hex digits after the
        // colon, so five bytes. A row without reports gives 0 and then demands that none was sent.
        const int head = reports.isEmpty() ? 0 : reports.section(':', 1).size() / 2;
        QCOMPARE(reportHeads(hid(0), head), reports);
        // WorldZir records the audio-class call and answers 0 whatever the back end says, so the
        // command succeeds on a device without such controls.
        QCOMPARE(worldZir(0)->uacCalls().join(';'), uac);
    }

    void optionValueQuoting_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        // The value decides first: text that is no number is quoted even for type int. A number is
        // quoted only when the type is string, as the third row shows.
        QTest::newRow("text value, type int") << "HIDO" << "abc" << "int" << "240@1 {\"optName\":\"net_mode\",\"optData\":\"abc\"}";
        QTest::newRow("number value") << "HIDO" << "1" << "int" << "240@1 {\"optName\":\"net_mode\",\"optData\":1}";
        QTest::newRow("number value, type string") << "HIDO" << "1" << "string" << "240@1 {\"optName\":\"net_mode\",\"optData\":\"1\"}";
        QTest::newRow("HIDVO goes to the video HID") << "HIDVO" << "1" << "" << "240@0 {\"optName\":\"net_mode\",\"optData\":1}";
    }
    void optionValueQuoting()
    {
        QFETCH(QString, channel);
        QFETCH(QString, value);
        QFETCH(QString, type);
        QFETCH(QString, text);
        IfCamera cam;
        QCOMPARE(cam.setUsbCommand(channel, "net_mode", value, type, 0), 0);
        QCOMPARE(optionTexts(0), text);
    }

    void optionsThatTakeLong()
    {
        // Routed by their name on any channel, in number form, HID by model.
        worldZir(0)->setName("TX35");
        IfCamera cam;
        QCOMPARE(cam.setUsbCommand("UVCX1", "sys_close_func", "1", "string", 0), 0);
        QCOMPARE(cam.setUsbCommand("HIDVO", "img_pip_mode", "2", "string", 0), 0);
        QCOMPARE(cam.setUsbCommand("HIDVO", "img_stm_pip_mode", "3", "", 0), 0);
        // HIDVO alone would give interface 0; the 1 in each entry comes from the TX35 model name.
        // The values are bare numbers although two calls passed type string.
        QCOMPARE(optionTexts(0), QStringLiteral("240@1 {\"optName\":\"sys_close_func\",\"optData\":1};"
                                                "240@1 {\"optName\":\"img_pip_mode\",\"optData\":2};"
                                                "240@1 {\"optName\":\"img_stm_pip_mode\",\"optData\":3}"));
        QVERIFY(CommandWorld::uvc(0)->requests().isEmpty());
    }

    void getCommandRouting()
    {
        IfCamera cam;
        int v = 0;
        // The two bytes 01 80 form 0x8001, read as a signed 16-bit number: -32767.
        store(CommandWorld::uvc(0), 5, 13, QByteArray::fromHex("0180"));
        QCOMPARE(cam.getUsbCommand("UVCX1", "13", &v, 0), 0);
        QCOMPARE(v, -32767);
        store(CommandWorld::uvc(0), 6, 26, QByteArray::fromHex("58020000"));
        QCOMPARE(cam.getUsbCommand("UVCX2", "26", &v, 0), 0);
        QCOMPARE(v, 600);
        // A single byte is read unsigned, so fe is 254 and not -2.
        store(CommandWorld::uvc(0), 7, 5, QByteArray::fromHex("fe"));
        QCOMPARE(cam.getUsbCommand("UVCX6", "5", &v, 0), 0);
        QCOMPARE(v, 254);
        worldZir(0)->setName("TX35+");
        // The model's translation also works backwards: the stored 0a is reported as 1.
        store(CommandWorld::uvc(0), 6, 25, QByteArray::fromHex("0a"));
        QCOMPARE(cam.getUsbCommand("UVCX2", "25", &v, 0), 0);
        QCOMPARE(v, 1);
        vendor(0)->setOption("vol", 33);
        QCOMPARE(cam.getUsbCommand("HIDO", "vol", &v, 0), 0);
        QCOMPARE(v, 33);
        QCOMPARE(optionTexts(0), QStringLiteral("241@1 {\"optName\":\"vol\"}"));
        // WorldZir serves 300 as the bytes 2c 01 00 00, which the four-byte read of selector 22
        // puts together again.
        worldZir(0)->setUacValue(22, 300);
        QCOMPARE(cam.getUsbCommand("HID", "22", &v, 0), 0);
        QCOMPARE(v, 300);
        // A tagged read: data byte 2, the reply's byte 1 is the value.
        hid(0)->clearSentReports();
        hid(0)->setResponder([](int, const QByteArray &) {
            return QList<QByteArray>{QByteArray::fromHex("0905036e")};
        });
        QCOMPARE(cam.getUsbCommand("HIDX5", "3", &v, 0), 0);
        // The back end drops the report id 09 and hands on 05 03 6e; byte 1 of that is the 3
        // expected here.
        QCOMPARE(v, 3);
        QCOMPARE(reportHeads(hid(0), 5), QStringLiteral("1:0805030200"));
        // A failed audio-class read answers -1, leaves the output, unblocks HID.
        v = 99;
        QCOMPARE(cam.getUsbCommand("HID", "7", &v, 0), -1);
        QCOMPARE(v, 99);
        QCOMPARE(worldZir(0)->blockedCalls().last(), false);
    }

    void factoryDefaults_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("options");
        // The order counts: the request to keep the address is sent before the one to keep the
        // password.
        const QString both = "240@0 {\"optName\":\"sys_keep_ip_en\",\"optData\":1};240@0 {\"optName\":\"sys_keep_pwd_en\",\"optData\":1}";
        QTest::newRow("OPT47 Pro2") << "OPT47 Pro2" << 0 << 0x5B << both;
        QTest::newRow("OPT47") << "OPT47" << 0 << 0x5A << both;
        QTest::newRow("OPT51") << "OPT51" << 0 << 0x5B << both;
        QTest::newRow("opt14 in lower case") << "opt14" << 0 << 0x5A << both;
        QTest::newRow("RL46 Pro") << "RL46 Pro" << 0 << 0x5B << both;
        QTest::newRow("HALO63 on its audio HID") << "HALO63" << 0 << 0x5A
            << "240@1 {\"optName\":\"sys_keep_ip_en\",\"optData\":1};240@1 {\"optName\":\"sys_keep_pwd_en\",\"optData\":1}";
        // The device type decides whether the keep options are sent; with type 1 the reset code
        // goes out alone even though both were asked for.
        QTest::newRow("type 1 sends no options") << "P200" << 1 << 0x5A << "";
    }
    void factoryDefaults()
    {
        QFETCH(QString, model);
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(QString, options);
        worldZir(0)->setName(model);
        worldZir(0)->deviceType = type;
        IfCamera cam;
        QCOMPARE(cam.setFactoryDefault(true, true, 0), 0);
        QCOMPARE(optionTexts(0), options);
        // The reset code is a single byte written to unit 5, selector 26, and the model name
        // decides which code it is.
        QCOMPARE(SimCameraFixture::sets(CommandWorld::uvc(0)->requests()),
                 QStringLiteral("5/26:%1").arg(code, 2, 16, QLatin1Char('0')));
    }

    void factoryDefaultKeepsOnlyWhatIsAsked()
    {
        IfCamera cam;
        QCOMPARE(cam.setFactoryDefault(false, true, 0), 0);
        QCOMPARE(optionTexts(0), QStringLiteral("240@0 {\"optName\":\"sys_keep_pwd_en\",\"optData\":1}"));
        // Removes the reset code just written, as resetPassword writes to the same unit and
        // selector and would otherwise show up as a second entry.
        CommandWorld::uvc(0)->clearRequests();
        QCOMPARE(cam.resetPassword(), 0);
        QCOMPARE(SimCameraFixture::sets(CommandWorld::uvc(0)->requests()), QStringLiteral("5/26:2c"));
        // With an empty world there is no camera 0, and both calls have to report that with -1.
        QVERIFY(reset("[]", Road::BackEnd));
        QCOMPARE(cam.setFactoryDefault(true, true, 0), -1);
        QCOMPARE(cam.resetPassword(), -1);
    }

    void voiceRange_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        // The range is x - 4 to x + 4, cut to 0 and 1920: 3 would give -1 to 7 and becomes 0 to 7,
        // and 1918 would end at 1922 and becomes 1914 to 1920.
        QTest::newRow("3") << 3 << 0 << 0 << 7;
        QTest::newRow("5") << 5 << 0 << 1 << 9;
        QTest::newRow("1915") << 1915 << 0 << 1911 << 1919;
        QTest::newRow("1918") << 1918 << 0 << 1914 << 1920;
        QTest::newRow("1920") << 1920 << 0 << 1916 << 1920;
        // Positions outside 1 to 1920 are refused, and the expected -7 says that neither output
        // was written.
        QTest::newRow("0 is no talker") << 0 << -1 << -7 << -7;
        QTest::newRow("-3 is outside the picture") << -3 << -1 << -7 << -7;
        QTest::newRow("1921 is outside the picture") << 1921 << -1 << -7 << -7;
        QTest::newRow("40000 is outside the picture") << 40000 << -1 << -7 << -7;
    }
    void voiceRange()
    {
        QFETCH(int, x);
        QFETCH(int, result);
        QFETCH(int, left);
        QFETCH(int, right);
        vendor(0)->setOption("ado_ai_voice_x_pos", x);
        IfCamera cam;
        // A start value that no cut range can contain, so an untouched output is told apart from a
        // written one.
        int l = -7, r = -7;
        QCOMPARE(cam.getVoiceXRange(&l, &r, 0), result);
        QCOMPARE(l, left);
        QCOMPARE(r, right);
        // The position is asked for in every row, refused ones included, and on interface 1
        // although OPT47 uses interface 0 for options chosen by model.
        QCOMPARE(optionTexts(0), QStringLiteral("241@1 {\"optName\":\"ado_ai_voice_x_pos\"}"));
    }
};

// The test class is declared in this source file, so its moc output has to be included below the
// class for the meta-object code to be compiled.
ORBICON_TEST_MAIN(TestCameraOptions)
#include "tst_cameraoptions.moc"
