// The diagnostics page on its own: the test buttons and places by device
// name, the connection picture, the serial line below the version lines, the
// low-battery warning and the web API's forced queries.

#include "TestMain.h"

#include "ExtensionUnitMap.h"
#include "IfDiagnostic.h"
#include "UVCZirRegistry.h"
#include "UiDeviceStatusForm.h"
#include "UiDiagnosticForm.h"
#include "Ui_UiDiagnosticForm.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

// more: further members of the device, each after a comma.
QByteArray worldWith(const char *model, const char *productId, const QByteArray &camera = QByteArray(),
                     const QByteArray &speaker = QByteArray(), const QByteArray &more = QByteArray())
{
    // The firmware side answers the firmware, camera part and speaker part versions.
    return QStringLiteral(R"({ "devices": [ { "vendorId": "0x34a1", "productId": "%1", "serialNumber": "1", "modelName": "%2",
        "name": "Zolt %2", "locationId": "0x14100000", "uvc": { "profile": "maker" },
        "firmware": { "version": "1.0.12", "cameraVersion": "%3", "speakerVersion": "%4" } %5 } ] })")
        .arg(QLatin1String(productId), QLatin1String(model), QString::fromLatin1(camera), QString::fromLatin1(speaker),
             QString::fromLatin1(more))
        .toUtf8();
}

// Without the firmware side, whose power record shares the battery's address.
QByteArray batteryWorld()
{
    return R"({ "devices": [ { "vendorId": "0x34a1", "productId": "0x0103", "serialNumber": "1", "modelName": "RL21",
        "name": "Zolt RL21", "locationId": "0x14100000", "uvc": { "profile": "maker" } } ] })";
}

// Gives name and place as one text, "testCameraButton 273,159,212,35" for x, y, width and height,
// so a failed compare shows which widget is off. The place is relative to the parent.
QString rectText(const QWidget *w)
{
    const QRect r = w->geometry();
    return QStringLiteral("%1 %2,%3,%4,%5").arg(w->objectName()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The test and info buttons that are not hidden, with their places.
QStringList shownButtons(const Ui::UiDiagnosticForm *f)
{
    QStringList out;
    // The order of this list is the order of the result, whatever the places on the page, so
    // expected lists have to follow it.
    for (const QWidget *w : std::initializer_list<const QWidget *>{f->testCameraButton, f->testSpeakerphoneButton,
                                                                    f->testBluetoothButton, f->testPresentButton,
                                                                    f->infoButton, f->infoThirtyEightButton}) {
        // isHidden() and not isVisible(): many tests never show the page, and then isVisible()
        // would be false for these buttons even where the rules leave them on.
        if (!w->isHidden())
            out << rectText(w);
    }
    return out;
}

// Answers every modal box with Ok and counts them.
class BoxCloser : public QObject
{
public:
    BoxCloser()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            // A modal box runs an event loop of its own, in which this timer goes on ticking, so
            // the box can be closed while the code that opened it is still waiting. Other modal
            // widgets are left alone.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer.start(5);
    }
    // The texts of the closed boxes in order; the size is the number of warnings.
    QStringList texts;

private:
    // A member, so the ticking stops when the closer goes out of scope at the end of a test.
    QTimer timer;
};

} // namespace

// Tests the page without the rest of the application. A test builds a world and a page with
// makePage(), calls the page's slots directly and reads the widgets or the status record. The
// device name given to onChangeDevice() often differs from the device in the world, which shows
// what follows the name alone.
class TestDiagPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiDiagnosticForm> page;

    // The order matters: the old page goes first, then the instances it may have used, then the
    // devices under them. The new page is built last, when the new devices are in place.
    void makePage(const QByteArray &world)
    {
        page.reset();
        releaseUVCZirInstance(255);
        QVERIFY(SimWorld::instance()->resetFromJson(world));
        page = std::make_unique<UiDiagnosticForm>(nullptr);
    }

private slots:
    // Registered ahead of the first world, since devices get their facets when the JSON is loaded.
    void initTestCase() { SimHidFacet::registerWith(SimWorld::instance()); }
    void cleanup() { page.reset(); }

    void construction()
    {
        makePage(worldWith("RL46", "0x0101"));
        // The form belongs to the page, so this pointer must not be used after makePage() or
        // cleanup().
        const Ui::UiDiagnosticForm *f = page->form();
        QCOMPARE(page->size(), QSize(500, 338));
        QCOMPARE(page->currentDeviceName(), QString());
        // No device name: no row of the button table applies.
        QCOMPARE(shownButtons(f), QStringList({"testCameraButton 273,159,212,35", "testSpeakerphoneButton 273,202,212,35",
                                               "testBluetoothButton 273,245,212,35", "testPresentButton 273,288,212,35"}));
        QVERIFY(f->updateLabel->isHidden());
        QVERIFY(f->ipAddressLabel->isHidden());
        QVERIFY(f->connectionMessageLabel->isHidden());
        QCOMPARE(f->getProcessButton->text(), QStringLiteral("Troubleshooting"));
    }

    // The rows on the page lie 43 apart, at 159, 202, 245 and 288. Buttons fill them from the
    // bottom: a single one is at 288, two are at 245 and 288, four take them all. TX38 differs,
    // with its Bluetooth button at 159 and the speakerphone button at 288.
    void buttonsByDeviceName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("large");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("updateButton");
        QTest::newRow("dongle") << "Zoltlink" << false << QStringList{"testSpeakerphoneButton 273,288,212,35"} << false;
        QTest::newRow("RL46") << "RL46" << false
                              << QStringList{"testCameraButton 273,245,212,35", "testSpeakerphoneButton 273,288,212,35"} << true;
        // The longer name gets the places of RL46, not those of a model with one button.
        QTest::newRow("TX35 Pro takes the bar row") << "TX35 Pro" << false
                                                    << QStringList{"testCameraButton 273,245,212,35",
                                                                   "testSpeakerphoneButton 273,288,212,35"}
                                                    << true;
        QTest::newRow("TX38") << "TX38" << false
                              << QStringList{"testSpeakerphoneButton 273,288,212,35", "testBluetoothButton 273,159,212,35",
                                             "infoThirtyEightButton 48,30,20,20"}
                              << true;
        QTest::newRow("OPT47 Pro") << "OPT47 Pro" << false << QStringList{"testCameraButton 273,288,212,35"} << true;
        QTest::newRow("OPT48") << "OPT48" << false << QStringList{"testCameraButton 273,288,212,35"} << true;
        QTest::newRow("case ignored") << "opt31" << false << QStringList{"testCameraButton 273,288,212,35"} << true;
        // A camera with the usual single button but, like the dongle, without the update button.
        QTest::newRow("OPTGS8") << "OPTGS8" << false << QStringList{"testCameraButton 273,288,212,35"} << false;
        QTest::newRow("RL21") << "RL21" << false
                              << QStringList{"testCameraButton 273,159,212,35", "testSpeakerphoneButton 273,202,212,35",
                                             "testBluetoothButton 273,245,212,35", "testPresentButton 273,288,212,35",
                                             "infoButton 135,30,20,20"}
                              << true;
        // Large places are the normal ones times 1.35, cut to whole pixels: 273 gives 368, 288
        // gives 388, 212 gives 286 and 35 gives 47.
        QTest::newRow("OPT47 Pro, large") << "OPT47 Pro" << true << QStringList{"testCameraButton 368,388,286,47"} << true;
        // Three buttons move to the large places, such as 159 to 214 and 202 to 272. The
        // presentation and info buttons are expected at their normal ones.
        QTest::newRow("RL21, large") << "RL21" << true
                                     << QStringList{"testCameraButton 368,214,286,47", "testSpeakerphoneButton 368,272,286,47",
                                                    "testBluetoothButton 368,330,286,47", "testPresentButton 273,288,212,35",
                                                    "infoButton 135,30,20,20"}
                                     << true;
    }

    void buttonsByDeviceName()
    {
        QFETCH(QString, name);
        QFETCH(bool, large);
        QFETCH(QStringList, shown);
        QFETCH(bool, updateButton);
        // The world holds an RL46 in each row, so what changes between rows comes from the name.
        makePage(worldWith("RL46", "0x0101"));
        if (large)
            page->onResetStyleSheet();
        // Hidden: the poll keeps out, only the content rules apply.
        page->onChangeDevice(name, QString());
        QCOMPARE(shownButtons(page->form()), shown);
        QCOMPARE(!page->form()->updateButton->isHidden(), updateButton);
    }

    void pictureByDeviceName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("place");
        // The %1 takes the file name of the picture. The whole sheet is compared, so the selector
        // and the resource path count too.
        const QString sheet = "QLabel#connectionLabel{border-image:url(:/images/bin/images/%1);}";
        QTest::newRow("OPT47") << "OPT47" << sheet.arg("connectionZir.png") << "connectionLabel 113,25,275,101";
        QTest::newRow("RL21") << "RL21" << sheet.arg("connectionBT.png") << "connectionLabel 113,25,275,101";
        // The camera's extension unit answers zeros: no units, the first artwork set.
        QTest::newRow("RL46 without units") << "RL46" << sheet.arg("connectionAudio0.png") << "connectionLabel 113,25,275,101";
        // The dongle's picture takes the full width of 500 from the top corner; the other rows
        // expect the 275 by 101 place.
        QTest::newRow("dongle unpaired") << "Zoltlink" << sheet.arg("connectionZoltlinkUnpaired.png") << "connectionLabel 0,0,500,150";
        // An empty sheet means that no picture is set, unlike an unknown name, which gets
        // connectionNone.png.
        QTest::newRow("TX38: no picture") << "TX38" << QString() << "connectionLabel 113,25,275,101";
        QTest::newRow("unknown") << "Webcam" << sheet.arg("connectionNone.png") << "connectionLabel 113,25,275,101";
    }

    void pictureByDeviceName()
    {
        QFETCH(QString, name);
        QFETCH(QString, sheet);
        QFETCH(QString, place);
        makePage(worldWith("OPT47", "0x0102"));
        // Shown before the device is named, unlike in the button test, because the poll stays out
        // of a hidden page and this test wants it at work.
        page->show();
        page->onChangeDevice(name, QString());
        QVERIFY(page->isFirmwareVersionRead());
        QCOMPARE(page->form()->connectionLabel->styleSheet(), sheet);
        QCOMPARE(rectText(page->form()->connectionLabel), place);
    }

    void anUnknownDeviceShowsTheTwoTestButtons()
    {
        makePage(worldWith("OPT47", "0x0102"));
        page->show();
        page->onChangeDevice("RL21", QString());
        // RL21 comes first because it uses all four test buttons and the info button. The change
        // to an unknown name then has to take away what RL21 put there.
        page->onChangeDevice("Webcam", QString());
        QCOMPARE(shownButtons(page->form()),
                 QStringList({"testCameraButton 273,159,212,35", "testSpeakerphoneButton 273,202,212,35"}));
    }

    // The serial line starts at 196 and moves down 16 for each version line shown: one line gives
    // 212, two give 228. In the large layout 228 times 1.35 is cut to 307 and 15 becomes 20, while
    // the size stays 200 by 16.
    void serialLineFollowsTheVersionLines_data()
    {
        QTest::addColumn<QByteArray>("camera");
        QTest::addColumn<QByteArray>("speaker");
        QTest::addColumn<bool>("large");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("none") << QByteArray() << QByteArray() << false << "serialNumberLabel 15,196,200,16" << QStringList();
        // A camera version of 00.00 counts as no version, so the line stays hidden and takes up no
        // room.
        QTest::newRow("00.00 hides the camera line") << QByteArray("00.00") << QByteArray() << false
                                                     << "serialNumberLabel 15,196,200,16" << QStringList();
        QTest::newRow("camera") << QByteArray("1.02") << QByteArray() << false << "serialNumberLabel 15,212,200,16"
                                << QStringList{"Camera 1.02"};
        QTest::newRow("speaker") << QByteArray() << QByteArray("2.01") << false << "serialNumberLabel 15,212,200,16"
                                 << QStringList{"Speaker 2.01"};
        QTest::newRow("both") << QByteArray("1.02") << QByteArray("2.01") << false << "serialNumberLabel 15,228,200,16"
                              << QStringList{"Camera 1.02", "Speaker 2.01"};
        QTest::newRow("both, large") << QByteArray("1.02") << QByteArray("2.01") << true << "serialNumberLabel 20,307,200,16"
                                     << QStringList{"Camera 1.02", "Speaker 2.01"};
        QTest::newRow("six characters") << QByteArray("123456") << QByteArray() << false << "serialNumberLabel 15,212,200,16"
                                        << QStringList{"Camera 123456"};
    }

    void serialLineFollowsTheVersionLines()
    {
        QFETCH(QByteArray, camera);
        QFETCH(QByteArray, speaker);
        QFETCH(bool, large);
        QFETCH(QString, serial);
        QFETCH(QStringList, lines);
        makePage(worldWith("RL46", "0x0101", camera, speaker));
        // Comes before the device name, so that the lines are placed by the rules of the large
        // layout.
        if (large)
            page->onResetStyleSheet();
        page->onChangeDevice("RL46", QString());
        const Ui::UiDiagnosticForm *f = page->form();
        QCOMPARE(rectText(f->serialNumberLabel), serial);
        QCOMPARE(f->serialNumberLabel->text(), QStringLiteral("S/N 1"));
        QStringList shown;
        for (const QLabel *l : {f->zirVersionLabel, f->speakerVersionLabel}) {
            if (!l->isHidden())
                shown << l->text();
        }
        QCOMPARE(shown, lines);
        // The page's own count has to agree with the labels that are really shown.
        QCOMPARE(page->versionLines(), lines.size());
    }

    // A reading is two bytes in hex, status and level. A warning needs status 01, a level from 1
    // to 33 and a model with a battery check, and it is not repeated while the battery stays low.
    void lowBatteryWarnsOncePerDischarge_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<QByteArray>>("readings"); // charging status, level
        QTest::addColumn<int>("warnings");
        // 0x21 is 33, which is low; the second 33 and the 32 after it add no warning. The next row
        // has 0x22, which is 34 and above the limit.
        QTest::newRow("33 stays low") << "RL21" << QList<QByteArray>{"0121", "0121", "0120"} << 1;
        QTest::newRow("34") << "RL21" << QList<QByteArray>{"0122", "0122"} << 0;
        // Level 0 means that there is no reading, not an empty battery, so it must not warn.
        QTest::newRow("no level") << "RL21" << QList<QByteArray>{"0100", "0000"} << 0;
        // 01 21 warns, 02 50 is charging at 80 and makes the page ready to warn again, the next 01
        // 21 warns and 01 10 adds nothing: two warnings.
        QTest::newRow("charging in between") << "RL21" << QList<QByteArray>{"0121", "0250", "0121", "0110"} << 2;
        QTest::newRow("low while charging") << "RL21" << QList<QByteArray>{"0221", "0210"} << 0;
        QTest::newRow("another model") << "RL46" << QList<QByteArray>{"0110"} << 0;
    }

    void lowBatteryWarnsOncePerDischarge()
    {
        QFETCH(QString, name);
        QFETCH(QList<QByteArray>, readings);
        QFETCH(int, warnings);
        makePage(batteryWorld());
        // Shared with the hook, which the facet keeps. A reference to a local could outlive this
        // function.
        auto reading = std::make_shared<QByteArray>();
        SimUvcFacet *uvc = SimWorld::instance()->devices().first()->facet<SimUvcFacet>();
        // Answers the battery read with the value held at that moment, so the loop can change the
        // level without a new world. The unit is that of RL21 in the RL46 row too, as the world
        // holds an RL21 in each row.
        uvc->setReadHook(ExtensionUnitMap::unitForRead(IfDiagnostic::kBatteryKind, "RL21"), IfDiagnostic::kBatterySelector,
                         IfDiagnostic::kBatteryBytes, [reading](bool, QByteArray &data) {
                             data = *reading;
                             return true;
                         });
        page->onChangeDevice(name, QString());
        // Must exist before the first check: a warning box waits for an answer, and without the
        // closer the test would hang there.
        BoxCloser closer;
        for (const QByteArray &r : readings) {
            *reading = QByteArray::fromHex(r);
            page->onCheckBatteryStatus();
        }
        QCOMPARE(closer.texts.size(), warnings);
        for (const QString &t : closer.texts)
            QCOMPARE(t, QStringLiteral("battery power running low, please charge it with provided power supply as soon as possible"));
    }

    void noBatteryCheckDuringAFirmwareUpdate()
    {
        makePage(batteryWorld());
        SimUvcFacet *uvc = SimWorld::instance()->devices().first()->facet<SimUvcFacet>();
        uvc->setReadHook(ExtensionUnitMap::unitForRead(IfDiagnostic::kBatteryKind, "RL21"), IfDiagnostic::kBatterySelector,
                         IfDiagnostic::kBatteryBytes, [](bool, QByteArray &data) {
                             data = QByteArray::fromHex("0110");
                             return true;
                         });
        page->onChangeDevice("RL21", QString());
        BoxCloser closer;
        UVCZirRegistry::instance()->firmwareUpdating = true;
        page->onCheckBatteryStatus();
        // Put back before the compare, since a failed compare returns at once and would leave the
        // shared flag set for later tests.
        UVCZirRegistry::instance()->firmwareUpdating = false;
        QCOMPARE(closer.texts.size(), 0);
        // The same low reading now warns. So it was the flag that held the warning back, and the
        // skipped check did not use it up.
        page->onCheckBatteryStatus();
        QCOMPARE(closer.texts.size(), 1);
    }

    void forcedQueriesWhileHidden()
    {
        // An RL46 Pro whose audio side reports two expansion microphones
        // (status word 0x4003); the page's rows follow the names it is given.
        makePage(worldWith("RL46 Pro", "0x010d", QByteArray(), QByteArray(),
                           R"(, "hid": { "interfaces": [ {}, { "productId": "0x010e" } ] }, "speakerphone": { "status": 16387 })"));
        // The given name is OPT47 although the world holds an RL46 Pro; the status record below
        // follows the name.
        page->onChangeDevice("OPT47", QString());
        QString path;
        // The forced query works on a hidden page, fills in the path of an SVG picture and brings
        // the record up to date.
        page->onGetDeviceStatus(&path);
        QFile picture(path);
        QVERIFY2(picture.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY(picture.readAll().contains("<svg"));
        QCOMPARE(page->statusRecord().model, QStringLiteral("OPT47"));
        // A hidden page's own tick changes nothing.
        page->onChangeDevice("RL46 Pro", QString());
        page->onUpdateAudioUi();
        QCOMPARE(page->statusRecord().model, QStringLiteral("OPT47"));
        // Starting at -1 shows an output that the query leaves unwritten.
        int speakerphones = -1, microphones = -1;
        page->onGetDeviceCount(&speakerphones, &microphones);
        QCOMPARE(page->statusRecord().model, QStringLiteral("RL46 Pro"));
        // Slots are not the counts: the record has room for 3 and 4, while 1 speakerphone and 2
        // microphones are reported.
        QCOMPARE(page->statusRecord().speakerSlots, 3);
        QCOMPARE(page->statusRecord().micSlots, 4);
        QCOMPARE(speakerphones, 1);
        QCOMPARE(microphones, 2);
        page->onChangeDevice("OPT47", QString());
        // The variables still hold 1 and 2, so the zeros prove that the query writes both outputs
        // even when it finds nothing.
        page->onGetDeviceCount(&speakerphones, &microphones);
        QCOMPARE(speakerphones, 0);
        QCOMPARE(microphones, 0);
    }

    void stateSlots()
    {
        makePage(worldWith("OPT47", "0x0102"));
        // The name carries the device identifier after a slash. Setting a suffix leaves it whole;
        // taking the suffix away also cuts the name at the slash, from HALO63/0x1410000034a10101
        // to HALO63.
        page->onChangeDevice("HALO63/0x1410000034a10101", QString());
        page->onUpdateDeviceSuffix(true, "63 pair");
        QCOMPARE(page->currentDeviceSuffix(), QStringLiteral("63 pair"));
        QCOMPARE(page->currentDeviceName(), QStringLiteral("HALO63/0x1410000034a10101"));
        page->onUpdateDeviceSuffix(false, QString());
        QCOMPARE(page->currentDeviceSuffix(), QString());
        QCOMPARE(page->currentDeviceName(), QStringLiteral("HALO63"));
        // The argument is a number and not a switch: 2 counts as running, 0 as stopped.
        page->onRemoteISP(2);
        QVERIFY(page->isRemoteIspRunning());
        page->onRemoteISP(0);
        QVERIFY(!page->isRemoteIspRunning());
        page->onSetRebooting(true);
        QVERIFY(page->isRebooting());
        page->onChangePosition(40, 60);
        QCOMPARE(page->storedPosition(), QPoint(40, 60));
    }

    void pressedButtonsSwapTheirArtwork()
    {
        makePage(worldWith("OPT47", "0x0102"));
        QPushButton *b = page->form()->testPresentButton;
        // Called as a slot, without a mouse, so just the swap of the picture is tested. The sheet
        // names the button, which keeps the picture from spreading to other widgets.
        page->on_testPresentButton_pressed();
        QCOMPARE(b->styleSheet(), QStringLiteral("QPushButton#testPresentButton{border-image:url(:/images/bin/images/buttonWidth212-dn.png);}"));
        page->on_testPresentButton_released();
        QCOMPARE(b->styleSheet(), QStringLiteral("QPushButton#testPresentButton{border-image:url(:/images/bin/images/buttonWidth212.png);}"));
        int tests = 0;
        connect(page.get(), &UiDiagnosticForm::testCamera, this, [&tests] { ++tests; });
        // A real click this time, so the path from the button through the page to its testCamera
        // signal is covered, and it must fire once.
        page->form()->testCameraButton->click();
        QCOMPARE(tests, 1);
    }
};

ORBICON_TEST_MAIN_GUI(TestDiagPage)
#include "tst_diagpage.moc"
