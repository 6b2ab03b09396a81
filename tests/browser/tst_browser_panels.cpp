// The panels for the camera's own modules and modes, as a user drives them
// in headless Chromium against the real Orbicon on a simulated world: the
// Bluetooth panel pairs and forgets a phone and turns the module off and
// on; the video modes panel switches the smart gallery, keystone
// correction and the smart director modes; the software, camera name,
// position, white balance and keystone setup panels; each answer shown
// in words.
#include "TestMain.h"

#include "BrowserTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace AppProcess;

namespace {

// A speakerphone camera whose Bluetooth module is on; a phone pairs two
// seconds of world time after pairing starts.
const char kBluetoothWorld[] = R"({
  "devices": [
    { "vendorId": "0x34a1", "productId": "0x010a", "serialNumber": "35100001", "name": "Zolt TX35+",
      "locationId": "0x14100000", "uvc": { "profile": "maker" },
      "hid": { "interfaces": [ {}, { "productId": "0x010b" } ] },
      "speakerphone": {},
      "bluetooth": { "linkState": 1, "support": 0, "phone": "Pixel 7", "pairAfterMs": 2000,
                     "remembered": ["Old Phone"] } }
  ]
})";

// From now on the page's requests are kept, in order, for sent().
bool recordRequests(PageElements &page)
{
    // Puts a wrapper in place of window.fetch that notes the address and passes the call on
    // unchanged, so the page still gets its real answers. Call it once per loaded page: a second
    // call would wrap the wrapper and note each request twice. A reload removes the wrapper and
    // the list.
    return page.js("(() => { window.sentRequests = []; const original = window.fetch;"
                   "  window.fetch = (url, options) => { window.sentRequests.push(String(url)); return original(url, options); };"
                   "  return true; })()").toBool();
}

// The requests the page sent since recordRequests(), as "path?query".
QStringList sent(PageElements &page)
{
    // Reading does not clear the list, so a later call returns the earlier requests again with the
    // new ones behind them. Before recordRequests() has run, the script falls back to an empty
    // array.
    QStringList out;
    for (const QJsonValue &url : page.js("window.sentRequests || []").toArray())
        out << url.toString();
    return out;
}

// Reads the Bluetooth link from the world's state. A camera that reports none gives -1, so it
// cannot be mistaken for 0, the value the test expects once the module is off.
int linkState(const BrowserPage &fixture)
{
    return fixture.cameraState("linkState").toInt(-1);
}

} // namespace

// Each test drives one or two panels through their buttons and fields and then looks in up to
// three places: the panel's status sentence, the camera's state in the world, and the requests the
// page sent. The sentence shows what the user is told, and the state shows that the camera really
// did it. Each test has a BrowserPage of its own and ends with stop(), so no setting carries over
// to the next.
class TestBrowserPanels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Skipping here skips all tests of the class, because Qt Test runs initTestCase() before
        // them.
        ORBICON_SKIP_IF(browserSkipReason(portLock));
    }

    // Walks the module through its states in order: on without a phone, pairing, connected,
    // forgotten, off, and on again. Each step relies on the state the one before it left.
    void aPhoneIsPairedAndForgottenOnTheBluetoothPanel()
    {
        BrowserPage fixture;
        fixture.setWorld(kBluetoothWorld);
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;

        QVERIFY(eventually([&] { return page.value("bt-state") == "On"; }));
        QVERIFY(eventually([&] { return page.value("bt-device") == "No phone is connected"; }));
        // The button for the state the module is already in is disabled and says why.
        QVERIFY(!page.enabled("bt-on"));
        QCOMPARE(page.reason("bt-on"), QString("Bluetooth is on"));
        QVERIFY(page.enabled("bt-pair"));
        // This is the linkState the world was given, so the page's "On" is compared with a known
        // start.
        QCOMPARE(linkState(fixture), 1);

        // Pairing: the module waits, then the scripted phone connects and is named.
        QVERIFY(page.click("bt-pair"));
        QVERIFY(eventually([&] { return page.text("bt-status").startsWith("The camera waits for a phone to pair"); }));
        // The scripted phone connects two seconds after pairing starts, so the link passes through
        // waiting before it reaches 3. The poll spans that time.
        QVERIFY(eventually([&] { return linkState(fixture) == 3; }));
        QVERIFY(eventually([&] { return page.value("bt-device") == "Pixel 7"; }));
        // The list began with "Old Phone" alone. The phone just paired has to stand in front of
        // it, so the newest comes first.
        QCOMPARE(fixture.cameraState("remembered").toArray().first().toString(), QString("Pixel 7"));
        QVERIFY(fixture.screenshots("bluetooth", "paired"));

        // Forgotten, the pair memory is empty.
        QVERIFY(page.click("bt-forget"));
        QVERIFY(eventually([&] { return page.text("bt-status") == "The camera forgets its paired phones"; }));
        // An emptied memory is four empty names and not an empty array, so the comparison is with
        // exactly that form.
        const QJsonArray empty{"", "", "", ""};
        QVERIFY(eventually([&] { return fixture.cameraState("remembered").toArray() == empty; }));
        QVERIFY(eventually([&] { return page.value("bt-device") == "No phone is connected"; }));

        // Off: the module's link goes, and pairing waits for it.
        QVERIFY(page.click("bt-off"));
        // The sentence, the camera's link and the state field may change at different moments, so
        // each is awaited by itself.
        QVERIFY(eventually([&] { return page.text("bt-status") == "Bluetooth is turned off"; }));
        QVERIFY(eventually([&] { return linkState(fixture) == 0; }));
        QVERIFY(eventually([&] { return page.value("bt-state") == "Off"; }));
        QVERIFY(!page.enabled("bt-pair"));
        // With the module off, pairing is not just disabled; its reason tells the user what to do
        // first.
        QCOMPARE(page.reason("bt-pair"), QString("Turn Bluetooth on first"));

        // On again: the module's link comes back and it waits for a phone.
        QVERIFY(page.click("bt-on"));
        // From 2 up is accepted because the link may already have gone on to 3, a connected phone,
        // between two polls.
        QVERIFY(eventually([&] { return linkState(fixture) >= 2; }));
        QVERIFY(eventually([&] { return page.value("bt-state") == "On"; }));

        // The panel speaks the page's languages; the phone's name stays as it is.
        QVERIFY(eventually([&] { return page.value("bt-device") == "Pixel 7"; }));
        QVERIFY(page.set("language", "SC"));
        // Once one label has changed, the fields below are compared directly. The state word is
        // translated, while the phone's name is data and stays.
        QVERIFY(eventually([&] { return page.text("bt-pair") == QString::fromUtf8("配对手机"); }));
        QCOMPARE(page.value("bt-state"), QString::fromUtf8("开"));
        QCOMPARE(page.value("bt-device"), QString("Pixel 7"));
        QVERIFY(page.set("language", "EN"));
        QVERIFY(eventually([&] { return page.text("bt-pair") == "Pair a phone"; }));
        QCOMPARE(fixture.stop(), 0);
    }

    void aCameraWithoutBluetoothSaysSo()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        // The page needs the camera's answer to know this, so the field is awaited before the
        // buttons are looked at.
        QVERIFY(eventually([&] { return page.value("bt-state") == "This camera has no Bluetooth"; }));
        // All four buttons have to be disabled for the same reason; the button's name is printed
        // if one is not.
        for (const char *button : {"bt-on", "bt-off", "bt-pair", "bt-forget"}) {
            QVERIFY2(!page.enabled(button), button);
            QCOMPARE(page.reason(button), QString("This camera has no Bluetooth"));
        }
        QCOMPARE(fixture.stop(), 0);
    }

    void theVideoModesAnswerInWords()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        // The panel has to finish its first readings before the recording starts, so that requests
        // sent while loading do not get into the list compared at the end.
        QVERIFY(eventually([&] { return page.enabled("sg-start"); }));
        QVERIFY(eventually([&] { return page.value("mode-vnt") == "No"; }));
        QVERIFY(eventually([&] { return !page.value("mode-people").isEmpty(); }));

        // The camera takes the smart gallery: its option is set.
        QVERIFY(recordRequests(page));
        QVERIFY(page.click("sg-start"));
        QVERIFY(eventually([&] { return page.text("modes-status") == "The smart gallery is on"; }));
        // toVariant().toInt() reads both the number 1 and the string "1". QJsonValue's own toInt()
        // would give 0 for the string.
        QVERIFY(eventually([&] { return fixture.cameraState("options").toObject().value("sm_gallery_en").toVariant().toInt() == 1; }));
        QVERIFY(page.click("sg-stop"));
        QVERIFY(eventually([&] { return page.text("modes-status") == "The smart gallery is off"; }));
        QVERIFY(page.set("sg-layout", "1"));
        QVERIFY(page.click("sg-layout-set"));
        QVERIFY(eventually([&] { return page.text("modes-status") == "The layout of the smart gallery is changed"; }));
        // The layout is checked through the camera's option. Its request does not appear in the
        // list of /video requests expected below.
        QVERIFY(eventually([&] { return fixture.cameraState("options").toObject().value("sys_sg_mode").toVariant().toInt() == 1; }));

        struct Case
        {
            const char *button;
            const char *said;
        };
        // The order matters: a mode is started before its layout is set or it is stopped. Each
        // sentence differs from the one before, so a status left from the previous button cannot
        // satisfy the next wait.
        const Case cases[] = {
            {"ksc-start", "Keystone correction is on"},
            {"ksc-stop", "Keystone correction is off"},
            {"sdm2-start", "Smart director mode 2 is on"},
            {"sdm2-set", "The layout of mode 2 is changed"},
            {"sdm2-stop", "Smart director mode 2 is off"},
            {"vc-stream-start", "The preview shows the virtual camera"},
            {"vc-stream-stop", "The preview no longer shows the virtual camera"},
        };
        for (const Case &c : cases) {
            QVERIFY2(page.click(c.button), c.button);
            // On failure the message names the button and the text found in place of the expected
            // one.
            QVERIFY2(eventually([&] { return page.text("modes-status") == c.said; }),
                     qPrintable(QString("%1: %2").arg(c.button, page.text("modes-status"))));
        }
        QStringList asked;
        for (const QString &url : sent(page)) {
            // The two state queries are left out because the page sends them by itself, at times
            // that do not depend on the clicks. What remains are the /video requests caused by the
            // buttons.
            if (!url.contains("getpeoplecount") && !url.contains("getvntstate") && url.startsWith("/video"))
                asked << url;
        }
        // Nine requests, in click order: two for the smart gallery and one for each of the seven
        // cases. Comparing the whole list also catches a request sent twice or one that nobody
        // asked for.
        const QStringList expected{"/video?action=startsg", "/video?action=stopsg", "/video?action=startksc",
                                   "/video?action=stopksc", "/video?action=startsdm2&mode=1",
                                   "/video?action=setsdm2mode&mode=1", "/video?action=stopsdm2",
                                   "/video?action=startvcstream", "/video?action=stopvcstream"};
        // QCOMPARE on string lists reports the first entry that differs, which points to the
        // button at fault.
        QCOMPARE(asked, expected);
        QVERIFY(fixture.screenshots("modes"));
        QCOMPARE(fixture.stop(), 0);
    }

    // Covers both halves of the panel: the application's own update, which has nothing to install
    // here, and the keystone package, whose download is started and then cancelled.
    void softwareUpdatesSayWhyTheyCannotStart()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("sw-install"); }));
        // The version is awaited first. The offer is compared right after it, without a wait of
        // its own.
        QVERIFY(eventually([&] { return !page.value("sw-version").isEmpty(); }));
        QCOMPARE(page.value("sw-offer"), QString("No newer version is known"));
        QVERIFY(eventually([&] { return page.value("pkg-progress") == "No package update has run"; }));

        // No update host: nothing is known to install, and the page says so.
        QVERIFY(recordRequests(page));
        // Installing is tried before looking for updates, so the refusal is the expected answer,
        // and the sentence names the step that has to come first.
        QVERIFY(page.click("sw-install"));
        QVERIFY(eventually([&] {
            return page.text("sw-status") == "No new version of Orbicon is known: look for updates first (FAIL)";
        }));
        QCOMPARE(page.state("sw-status"), QString("error"));
        QVERIFY(page.click("sw-check"));
        // Only the beginning is compared, as the search has no result yet and the text may go on.
        QVERIFY(eventually([&] { return page.text("sw-status").startsWith("Orbicon is looking for new versions"); }));

        QVERIFY(page.click("pkg-install"));
        QVERIFY(eventually([&] { return page.text("pkg-status") == "The keystone-correction package is downloading"; }));
        // The cancel has to meet a running download, so the test waits until the progress field
        // shows one.
        QVERIFY(eventually([&] { return page.value("pkg-progress") == "Downloading"; }));
        QVERIFY(page.click("pkg-cancel"));
        QVERIFY(eventually([&] { return page.text("pkg-status") == "The package update is cancelled"; }));
        // These two check only that the requests were sent, in whatever order and among whatever
        // others.
        QVERIFY(sent(page).contains("/update?action=ksccancelupdate"));
        QVERIFY(sent(page).contains("/update?action=checkupdate"));
        QVERIFY(fixture.screenshots("software"));
        QCOMPARE(fixture.stop(), 0);
    }

    void aRenamedCameraKeepsItsName()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("rename-save"); }));
        QVERIFY(eventually([&] { return page.value("rename-model") == "OPT47"; }));
        // The name mixes Japanese characters, a space and a Latin letter, so it survives only if
        // every step from the field to the camera list and back keeps the encoding.
        const QString name = QString::fromUtf8("会議室 A");
        QVERIFY(page.set("rename-name", name));
        QVERIFY(page.click("rename-save"));
        QVERIFY(eventually([&] { return page.text("rename-status") == "The camera is renamed"; }));
        // Takes the first name in the camera list, which is enough with the single camera this
        // test works with.
        const QString listed = "document.querySelector('#camera-list .name').textContent";
        QVERIFY(eventually([&] { return page.js(listed).toString() == name; }));

        // The name is Orbicon's, not the page's: a new page reads it back.
        QVERIFY(page.js("location.reload(), true").toBool());
        // The poll also covers the time in which the old page goes and the new one is not ready; a
        // value that is missing then just means another try.
        QVERIFY(eventually([&] { return page.owner() && page.value("rename-name") == name; }));
        QCOMPARE(page.js(listed).toString(), name);

        // Emptied, the model shows again.
        QVERIFY(page.set("rename-name", ""));
        QVERIFY(page.click("rename-save"));
        QVERIFY(eventually([&] { return page.text("rename-status") == "The camera is called by its model again"; }));
        QVERIFY(eventually([&] { return page.js(listed).toString() == "OPT47"; }));
        QVERIFY(fixture.screenshots("rename"));
        QCOMPARE(fixture.stop(), 0);
    }

    void theCameraGoesToAPositionAndNamesItsTargets()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        // The fields must be filled before they are used, since toInt() on an empty text gives 0
        // and the target would not be based on the camera's real position.
        QVERIFY(eventually([&] { return page.enabled("pos-go") && !page.value("pos-pan").isEmpty(); }));
        const QJsonObject before = fixture.cameraState("position").toObject();
        // The target is taken relative to the present position, so it differs from it wherever the
        // camera stands: a pan of 0 becomes 20, and one of 30 becomes 50.
        const int pan = page.value("pos-pan").toInt() + 20;
        const int zoom = page.value("pos-zoom").toInt() + 10;
        QVERIFY(recordRequests(page));
        QVERIFY(page.set("pos-pan", QString::number(pan)));
        QVERIFY(page.set("pos-zoom", QString::number(zoom)));
        QVERIFY(page.click("pos-go"));
        QVERIFY(eventually([&] { return page.text("pos-status") == "The camera moves to the position"; }));
        // Tilt was not changed, so the request must carry the value still in its field: the three
        // always go together.
        QVERIFY(sent(page).contains(QString("/ptz?action=setptzvalue&UVCID=4701000001&PanValue=%1&TiltValue=%2&ZoomValue=%3")
                                        .arg(pan).arg(page.value("pos-tilt")).arg(zoom)));
        // Any change in the position object will do here; the exact target is checked by reading
        // it back below.
        QVERIFY2(eventually([&] { return fixture.cameraState("position").toObject() != before; }),
                 qPrintable(QJsonDocument(fixture.cameraState("position").toObject()).toJson()));
        // Read back, the camera is where it was sent.
        QVERIFY(eventually([&] {
            // The fields show what the last reading gave, so each round has to press Read again
            // while the camera is still on its way. The 500 ms give the answer time to arrive.
            page.click("pos-read");
            QTest::qWait(500);
            return page.value("pos-pan") == QString::number(pan) && page.value("pos-zoom") == QString::number(zoom);
        }));

        // A value that is not a number goes nowhere.
        QVERIFY(page.set("pos-tilt", "up"));
        QVERIFY(page.click("pos-go"));
        QVERIFY(eventually([&] { return page.text("pos-status") == "Pan, tilt and zoom are whole numbers"; }));

        QVERIFY(page.click("targets-read"));
        QVERIFY(eventually([&] { return page.text("pos-status") == "Tracking targets read"; }));
        // The default world has three targets, one of them followed; both counts change if that
        // world does.
        QCOMPARE(page.value("targets-count"), QString("3"));
        QCOMPARE(page.value("targets-followed"), QString("1"));
        QVERIFY(fixture.screenshots("position"));
        QCOMPARE(fixture.stop(), 0);
    }

    void theWhiteBalanceIsSetAndReadBack()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        // Both gains are derived from what the camera reports, so the fields must hold a reading
        // first.
        QVERIFY(eventually([&] { return page.enabled("wb-apply") && !page.value("wb-red").isEmpty(); }));
        QVERIFY(eventually([&] { return !page.value("wb-mic").isEmpty(); }));
        // The new gain differs from one below 4096 and stays within 0 to 4095: 100 becomes 223,
        // and 4000 becomes 4123 % 4096 = 27. A fixed value could equal the present one and then
        // prove nothing.
        const QString red = QString::number((page.value("wb-red").toInt() + 123) % 4096);
        const QString blue = QString::number((page.value("wb-blue").toInt() + 321) % 4096);
        QVERIFY(page.set("wb-red", red));
        QVERIFY(page.set("wb-blue", blue));
        QVERIFY(page.click("wb-apply"));
        QVERIFY2(eventually([&] { return page.text("wb-status") == "The white balance is set"; }),
                 qPrintable(page.text("wb-status")));

        // A new page reads the camera's gains, not the ones it typed.
        QVERIFY(page.js("location.reload(), true").toBool());
        // Red and blue have different offsets, so swapped gains would normally show here as well.
        QVERIFY(eventually([&] { return page.owner() && page.value("wb-red") == red && page.value("wb-blue") == blue; }));

        // 70000 lies above the upper limit of 65535, so the page answers with the allowed range
        // and marks the status as an error.
        QVERIFY(page.set("wb-red", "70000"));
        QVERIFY(page.click("wb-apply"));
        QVERIFY(eventually([&] { return page.text("wb-status") == "A gain is a whole number from 0 to 65535"; }));
        QCOMPARE(page.state("wb-status"), QString("error"));
        QVERIFY(fixture.screenshots("whitebalance"));
        QCOMPARE(fixture.stop(), 0);
    }

    void theKeystoneSetupSaysWhatTheCameraAndComputerDid()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("kst-check"); }));

        // The computer check answers in words, whatever this machine has.
        QVERIFY(page.click("kst-check"));
        // The result depends on the graphics card, the driver and the network of the machine the
        // test runs on, so any of these finished sentences passes. A text that is not in the list
        // keeps the poll waiting.
        const QStringList checks{"Keystone correction can run on this computer",
                                 "The graphics card of this computer cannot run keystone correction (KSCVGANotSupport)",
                                 "The graphics driver of this computer must be updated for keystone correction (KSCVGADriverUpdate)",
                                 "No keystone-correction package fits this version of Orbicon (OrbiconNoMatchedAIPack)",
                                 "The package check could not reach the update host (GET_NEW_VERSION_FAIL)",
                                 "The keystone-correction package must be installed or updated first (KSCUpdateCheck)"};
        QVERIFY2(eventually([&] { return checks.contains(page.text("kst-status")); }), qPrintable(page.text("kst-status")));

        // Reads the option anew at each call, so it can be used inside eventually().
        const auto option = [&](const char *name) { return fixture.cameraState("options").toObject().value(name); };
        QVERIFY(page.click("kst-mode-set"));
        QVERIFY(eventually([&] { return page.text("kst-status") == "The keystone mode is set"; }));
        QVERIFY(eventually([&] { return option("sys_keystone_en").toVariant().toInt() == 1; }));

        // Each corner is x,y closed by a semicolon, the last one too. The number 1300 occurs once,
        // as the x of the second corner, which makes it a usable mark in the check below.
        const QString corners = "600,300;1300,320;1280,700;620,680;";
        QVERIFY(page.set("kst-corners", corners));
        QVERIFY(page.click("kst-save"));
        QVERIFY(eventually([&] { return page.text("kst-status") == "The corners are saved in the camera"; }));
        // Looks for one coordinate instead of the whole text, so the test does not depend on the
        // form in which the camera keeps the corners.
        QVERIFY2(eventually([&] { return option("sys_keystone_position").toString().contains("1300"); }),
                 qPrintable(option("sys_keystone_position").toString()));

        // Three corners are not an outline: nothing is sent.
        QVERIFY(recordRequests(page));
        QVERIFY(page.set("kst-corners", "600,300;1300,320;1280,700;"));
        QVERIFY(page.click("kst-save"));
        QVERIFY(eventually([&] { return page.text("kst-status") == "Four corners are needed, each as x,y and a semicolon"; }));
        // The addresses are joined into one text, so a single search covers them all.
        QVERIFY(!sent(page).join(' ').contains("kscoutline"));

        QVERIFY(page.click("kst-scan"));
        QVERIFY(eventually([&] { return page.text("kst-status") == "The scan looks for the corners; read its result when it has run"; }));
        QVERIFY(page.click("kst-scan-result"));
        // Whether corners are found is left open: the panel has to report either outcome in words.
        QVERIFY(eventually([&] {
            return page.text("kst-status") == "The scan found the corners"
                   || page.text("kst-status") == "The scan found no corners (ScanKSCVerticesFailed)";
        }));
        QVERIFY(page.click("kst-scan-stop"));
        QVERIFY(eventually([&] { return page.text("kst-status") == "The scan is stopped"; }));
        QVERIFY(fixture.screenshots("keystone"));
        QCOMPARE(fixture.stop(), 0);
    }

private:
    // Held for the life of the test object, so the port stays reserved between one test's stop()
    // and the next one's start.
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserPanels)
#include "tst_browser_panels.moc"
