// The web page as a user drives it: in headless Chromium against the real
// Orbicon on the simulated world, watching the world's state file. The move
// pad and keyboard, the presets with their pictures, the network devices,
// the language, and the page as a whole: labels, layout, modules.
#include "TestMain.h"

#include "BrowserTestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QSettings>

using namespace AppProcess;

namespace {

// Builds a script that sends one synthetic pointer event to a button of the move pad. The comma
// expression ends in true because dispatchEvent's own result would depend on whether a handler
// cancelled the event. A missing button makes the script throw instead of giving true, so the
// caller's toBool() check notices it.
QString pointer(const QString &type, const QString &move)
{
    // Both strings go into one arg() call, so %1 is the event type and %2 the move although %2
    // stands first in the text. The same pointerId in press and release makes them one pointer's,
    // and bubbling lets a handler on a parent element see them.
    return QString("document.querySelector('button[data-move=\"%2\"]').dispatchEvent("
                   "new PointerEvent('%1', {bubbles: true, pointerId: 1, button: 0, isPrimary: true})), true")
        .arg(type, move);
}

// Reads the tilt from the world's state, not from the page, so a test sees what the camera did.
// The serial picks one camera where the world has two.
double tiltOf(BrowserPage &fixture, const QString &serial = QString())
{
    const QJsonValue tilt = fixture.cameraState("position", serial).toObject().value("tilt");
    return tilt.isDouble() ? tilt.toDouble() : qQNaN();
}

// Works as tiltOf() does, with NaN for a zoom that is not in the state yet.
double zoomOf(BrowserPage &fixture)
{
    const QJsonValue zoom = fixture.cameraState("position").toObject().value("zoom");
    return zoom.isDouble() ? zoom.toDouble() : qQNaN();
}

// Counts the presets the camera holds. A state without a presets object gives -1, which keeps
// "nothing reported" apart from an empty object's 0; after the first store the tests wait for
// exactly 1.
int presetCount(BrowserPage &fixture)
{
    const QJsonValue presets = fixture.cameraState("presets");
    return presets.isObject() ? presets.toObject().size() : -1;
}

// Waits until the position stays put over a while; the position then.
double settledTilt(BrowserPage &fixture)
{
    // Starting from NaN matters: NaN is not equal to itself, so two readings without a position do
    // not count as settled.
    double settled = qQNaN();
    eventually([&] {
        // Two readings 600 ms apart must be equal. With 10 and then 12 the camera still moves and
        // the loop tries again; with 12 and 12 it rests and 12 is the answer.
        const double before = tiltOf(fixture);
        QTest::qWait(600);
        settled = tiltOf(fixture);
        return settled == before;
    });
    // If no two readings agree within the time eventually() allows, this is the last reading
    // taken, so callers still compare the value with what they expect.
    return settled;
}

// A small picture as the camera sends one: a JPEG of 8 x 8.
QByteArray presetPicture()
{
    // The width of 8 is what presetPicturesAreShown() looks for in the browser, as the image's
    // naturalWidth; change both together.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// A camera of the line that keeps a picture of each preset.
QByteArray pictureWorld()
{
    // The picture sits under key "3", so tile 3 is the one expected to show it. It is base64
    // because JSON cannot carry raw bytes, and fromLatin1() is enough since base64 is plain ASCII.
    const QJsonObject camera{
        {"vendorId", "0x34a1"},
        {"productId", "0x0114"},
        {"serialNumber", "51000002"},
        {"modelName", "OPT51"},
        {"name", "Zolt OPT51"},
        {"uvc", QJsonObject{{"profile", "maker"}, {"xuBase", 1}}},
        {"hid", QJsonObject{{"options", QJsonObject{{"sys_keystone_en", 0}}},
                            {"presetPictures", QJsonObject{{"3", QString::fromLatin1(presetPicture().toBase64())}}}}},
        {"firmware", QJsonObject{{"version", "1.0.20"}}},
    };
    return QJsonDocument(QJsonObject{{"devices", QJsonArray{camera}}}).toJson();
}

// Two cameras of one model on two ports.
QByteArray twoCameraWorld()
{
    // The two entries differ in serial number and location and agree in everything else, so a test
    // has to tell them apart by serial.
    QJsonArray devices;
    // The first pair spells out its type so that the braced list has an element type; the second
    // pair is then converted to it.
    for (const auto &[serial, location] : {std::pair<const char *, const char *>{"4701000001", "0x14100000"},
                                          {"4701000002", "0x14200000"}}) {
        devices.append(QJsonObject{
            {"vendorId", "0x34a1"},
            {"productId", "0x0102"},
            {"serialNumber", serial},
            {"modelName", "OPT47"},
            {"name", "Zolt OPT47"},
            {"locationId", location},
            {"uvc", QJsonObject{{"profile", "maker"}, {"xuBase", 1}}},
            {"firmware", QJsonObject{{"version", "1.0.12"}}},
        });
    }
    return QJsonDocument(QJsonObject{{"devices", devices}}).toJson();
}

// Every form control without a name a screen reader could say.
const char kUnlabelled[] = R"((() => {
  const names = [];
  for (const c of document.querySelectorAll('button, input, select, textarea')) {
    const byLabel = c.labels && [...c.labels].some((l) => l.textContent.trim() !== '');
    const byAria = (c.getAttribute('aria-label') || '').trim() !== ''
      || (c.getAttribute('aria-labelledby') || '').split(' ').some((id) => id && document.getElementById(id));
    const byText = c.tagName === 'BUTTON' && c.textContent.trim() !== '';
    if (!byLabel && !byAria && !byText)
      names.push(c.id || c.className || c.outerHTML.slice(0, 60));
  }
  return names.join(', ');
})())";

} // namespace

// Each test builds its own BrowserPage, sets a world first if it needs a special one, opens the
// page, and ends by checking that stop() gives 0. User actions go in through page elements,
// pointer events or browser keys, and results are read both from the page and from the camera's
// state in the world. Because both follow an action with a delay, most checks poll with
// eventually() instead of comparing once.
class TestBrowserPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip in initTestCase() makes Qt Test skip the whole class, so the tests below need no
        // check of their own.
        ORBICON_SKIP_IF(browserSkipReason(portLock));
    }

    // Follows one full round: store the position, move away by holding the pad, let go, and recall
    // the stored position.
    void holdMovesReleaseStopsPresetReturns()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.js("document.querySelectorAll('#camera-list button').length").toInt() >= 1; }));
        QVERIFY(eventually([&] { return page.enabled("preset-store"); }));
        // The start must be a real number before it is taken: with NaN the later comparisons with
        // it would fail however the camera moved.
        QVERIFY(eventually([&] { return !qIsNaN(tiltOf(fixture)); }));
        const double start = tiltOf(fixture);

        // Store the start as preset 1.
        QVERIFY(page.set("preset-index", "1"));
        QVERIFY(page.click("preset-store"));
        // The state is checked before the status text, so the store is known to have reached the
        // camera and not just the page.
        QVERIFY(eventually([&] { return presetCount(fixture) == 1; }));
        // Two texts are accepted because the panel may already have gone on to its next message,
        // one that starts with "Reading", when the poll looks.
        QVERIFY(eventually([&] { return page.text("presets-status") == "Preset 1 stored"
                                        || page.text("presets-status").startsWith("Reading"); }));

        // Holding "up" tilts the camera up; letting go stops it.
        QVERIFY(page.js(pointer("pointerdown", "up")).toBool());
        // The button is released after a movement has been seen. A release sent straight after the
        // press could end the move before the camera had left the start.
        QVERIFY(eventually([&] { return tiltOf(fixture) > start; }));
        QVERIFY(page.js(pointer("pointerup", "up")).toBool());
        // The camera may still be moving just after the release, so the position is taken once it
        // rests.
        const double stopped = settledTilt(fixture);
        QVERIFY(stopped > start);

        // Recalling preset 1 brings it back.
        QVERIFY(page.click("preset-recall"));
        // Exact equality is meant here: the recall has to restore the same number the state held
        // when the preset was stored, not one near it.
        QVERIFY(eventually([&] { return tiltOf(fixture) == start; }));
        QVERIFY(fixture.screenshots("ptz"));
        QCOMPARE(fixture.stop(), 0);
    }

    // The chosen camera is the one that moves, also after a reload.
    void theChosenCameraIsTheOneThatMoves()
    {
        BrowserPage fixture;
        // The world is set before the page is opened, so the application finds both cameras when
        // it starts.
        fixture.setWorld(twoCameraWorld());
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        // The list's buttons carry the camera's serial in data-uvcid, so the second camera is
        // found whatever its place in the list.
        const QString second = "#camera-list button[data-uvcid=\"4701000002\"]";
        QVERIFY(eventually([&] { return page.js(QString("!!document.querySelector('%1')").arg(second)).toBool(); }));
        // click() returns undefined, so ", true" supplies a value the check can test.
        QVERIFY(page.js(QString("document.querySelector('%1').click(), true").arg(second)).toBool());
        QVERIFY(eventually([&] {
            return page.js(QString("document.querySelector('%1').getAttribute('aria-pressed')").arg(second)).toString()
                   == "true";
        }));
        QCOMPARE(page.text("cameras-status"), QStringLiteral("OPT47 chosen"));
        // Reloading throws away the page's script state. The uvcId found afterwards must therefore
        // have been restored by the page and is not left over from the click.
        QVERIFY(fixture.browser.reload());
        QVERIFY(eventually([&] { return page.owner() && page.enabled("preset-store"); }));
        QCOMPARE(page.js("window.orbicon.uvcId").toString(), QStringLiteral("4701000002"));

        // Both cameras need a known tilt before the key is pressed, the first as the one that must
        // stay and the second as the one that must move.
        QVERIFY(eventually([&] { return !qIsNaN(tiltOf(fixture, "4701000001")) && !qIsNaN(tiltOf(fixture, "4701000002")); }));
        const double first = tiltOf(fixture, "4701000001");
        const double start = tiltOf(fixture, "4701000002");
        // Focus is taken off any element, since an arrow key pressed inside a field belongs to
        // that field and would not move the camera.
        QVERIFY(page.js("document.activeElement.blur(), true").toBool());
        QVERIFY(fixture.browser.key("keyDown", "ArrowUp"));
        QVERIFY(eventually([&] { return tiltOf(fixture, "4701000002") > start; }));
        QVERIFY(fixture.browser.key("keyUp", "ArrowUp"));
        // By now the second camera is known to have moved, so the key press has had its effect and
        // an unchanged first camera means something.
        QCOMPARE(tiltOf(fixture, "4701000001"), first);
        QVERIFY(fixture.screenshots("cameras"));
        QCOMPARE(fixture.stop(), 0);
    }

    // The arrow keys move while held, the digits recall; keys typed into a
    // field stay in the field.
    void theKeyboardMovesAndRecalls()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("preset-store"); }));
        QVERIFY(eventually([&] { return !qIsNaN(tiltOf(fixture)); }));
        const double start = tiltOf(fixture);
        // The start is stored under 2, so the digit key pressed at the end has to carry its own
        // number to the right preset.
        QVERIFY(page.set("preset-index", "2"));
        QVERIFY(page.click("preset-store"));
        QVERIFY(eventually([&] { return presetCount(fixture) == 1; }));

        QVERIFY(page.js("document.activeElement.blur(), true").toBool());
        QVERIFY(fixture.browser.key("keyDown", "ArrowUp"));
        QVERIFY(eventually([&] { return tiltOf(fixture) > start; }));
        // The pad's button shows the key as if it were held by pointer. The check comes while the
        // key is still down and after a movement, when the page has surely handled the press.
        QVERIFY(page.js("document.querySelector('button[data-move=\"up\"]').classList.contains('held')").toBool());
        QVERIFY(fixture.browser.key("keyUp", "ArrowUp"));
        const double stopped = settledTilt(fixture);
        QVERIFY(stopped > start);
        // The mark has to go with the release as well, or the pad would show a move that has
        // ended.
        QVERIFY(!page.js("document.querySelector('button[data-move=\"up\"]').classList.contains('held')").toBool());

        // Typed into a field: no move.
        QVERIFY(page.js("document.getElementById('cmd-selector').focus(), true").toBool());
        QVERIFY(fixture.browser.key("keyDown", "ArrowDown"));
        // That nothing happens cannot be polled for, so the key is held for a fixed second, long
        // enough for a move to show in the state.
        QTest::qWait(1000);
        QVERIFY(fixture.browser.key("keyUp", "ArrowDown"));
        // Compared with the settled tilt from before, not with the start: the camera still stands
        // where the first key press left it.
        QCOMPARE(tiltOf(fixture), stopped);

        QVERIFY(page.js("document.activeElement.blur(), true").toBool());
        // With focus off the field again, the digit is a command: the camera goes from the stopped
        // tilt back to the start, which is what preset 2 holds.
        QVERIFY(fixture.browser.key("keyDown", "2"));
        QVERIFY(fixture.browser.key("keyUp", "2"));
        QVERIFY(eventually([&] { return tiltOf(fixture) == start; }));
        QCOMPARE(page.text("ptz-status"), QStringLiteral("Preset 2 recalled"));
        QCOMPARE(fixture.stop(), 0);
    }

    // The default camera's model sends no preset pictures: the panel says
    // so after the first answer instead of waiting for ten that never come.
    void presetPicturesOfACameraThatSendsNone()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("preset-pictures"); }));
        QVERIFY(page.click("preset-pictures"));
        // The wait looks for the code alone and the next line compares the whole sentence, so a
        // changed wording fails with both texts printed.
        QVERIFY(eventually([&] { return page.text("presets-status").contains("NO_SUPPORT"); }, 15000));
        QCOMPARE(page.text("presets-status"), QStringLiteral("This camera sends no pictures of its presets (NO_SUPPORT)"));
        QCOMPARE(page.state("presets-status"), QStringLiteral("error"));
        // The button is usable again after the refusal, so the user can ask once more.
        QVERIFY(page.enabled("preset-pictures"));
        QCOMPARE(page.js("document.querySelectorAll('.preset-tile.has-picture').length").toInt(), 0);
        QCOMPARE(fixture.stop(), 0);
    }

    // The camera's picture of a preset is shown on its tile; a tile recalls.
    void presetPicturesAreShown()
    {
        BrowserPage fixture;
        fixture.setWorld(pictureWorld());
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("preset-pictures"); }));
        QVERIFY(page.click("preset-pictures"));
        // The expression gives false while the image is hidden or still loading, and toInt() turns
        // that into 0. The width comes out once the picture is loaded and visible, and 8
        // identifies the one from presetPicture().
        const QString shown = "(() => { const i = document.querySelector('#preset-tile-3 img');"
                              " return !i.hidden && i.complete && i.naturalWidth; })()";
        // The limit is 200 seconds, far above the other waits here, because the pictures may take
        // long to arrive.
        QVERIFY(eventually([&] { return page.js(shown).toInt() == 8; }, 200000));
        // Only preset 3 has a picture.
        QCOMPARE(page.js("document.querySelectorAll('.preset-tile.has-picture').length").toInt(), 1);
        // The picture can appear before the panel has finished and counted, so the summary is
        // awaited separately.
        QVERIFY(eventually([&] { return page.text("presets-status") == "1 picture shown"; }, 200000));
        QVERIFY(fixture.screenshots("presets"));

        // The tile of a stored preset takes the camera there.
        QVERIFY(eventually([&] { return !qIsNaN(zoomOf(fixture)); }));
        const double start = tiltOf(fixture);
        QVERIFY(page.set("preset-index", "3"));
        QVERIFY(page.click("preset-store"));
        QVERIFY(eventually([&] { return presetCount(fixture) == 1; }));
        QVERIFY(page.js(pointer("pointerdown", "up")).toBool());
        QVERIFY(eventually([&] { return tiltOf(fixture) > start; }));
        QVERIFY(page.js(pointer("pointerup", "up")).toBool());
        // The value is not needed. The call lets the camera come to rest, so the recall does not
        // start in the middle of a move.
        settledTilt(fixture);
        QVERIFY(page.click("preset-tile-3"));
        QVERIFY(eventually([&] { return tiltOf(fixture) == start; }));

        // A preset stored now gets the camera's own picture of it at once.
        QVERIFY(page.set("preset-index", "5"));
        QVERIFY(page.click("preset-store"));
        // The ternary gives a number in both cases: 0 until the image is loaded and visible, then
        // its width.
        const QString shown5 = "(() => { const i = document.querySelector('#preset-tile-5 img');"
                               " return !i.hidden && i.complete ? i.naturalWidth : 0; })()";
        // The world was given no picture for preset 5, and its only picture is 8 wide. A width of
        // 320 therefore shows that this one was made by storing the preset.
        QVERIFY(eventually([&] { return page.js(shown5).toInt() == 320; }, 60000));
        QVERIFY(eventually([&] { return page.text("presets-status") == "1 picture shown"; }));
        QVERIFY(fixture.screenshots("presets", "stored"));
        QCOMPARE(fixture.stop(), 0);
    }

    void theNetworkScanListsWhatAnswered()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("netdev-scan"); }));
        // Stop and scan exclude each other: before a scan Stop is disabled and gives its reason,
        // during one Scan is disabled, and after the stop Scan is enabled again.
        QVERIFY(!page.enabled("netdev-stop"));
        QCOMPARE(page.reason("netdev-stop"), QStringLiteral("No scan is running"));
        QVERIFY(page.click("netdev-scan"));
        // Only the start of the text is compared, since more may follow it while the scan runs.
        QVERIFY(eventually([&] { return page.text("netdev-status").startsWith("Scanning…"); }));
        QVERIFY(eventually([&] { return !page.hidden("netdev-none"); }));
        // What the API lists is what the panel shows.
        const QJsonObject listed = QJsonDocument::fromJson(get("/list?action=getipdevlist").body).object();
        QCOMPARE(page.js("document.querySelectorAll('#netdev-rows tr').length").toInt(), listed.value("Count").toInt());
        QVERIFY(!page.enabled("netdev-scan"));
        QVERIFY(fixture.screenshots("netdev"));
        QVERIFY(page.click("netdev-stop"));
        QVERIFY(eventually([&] { return page.text("netdev-status") == "Scan stopped"; }));
        QVERIFY(page.enabled("netdev-scan"));
        QCOMPARE(fixture.stop(), 0);
    }

    // The language goes to the application and the page's words follow it;
    // the choice is this browser's after a reload.
    void theLanguageIsSetAndShown()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QCOMPARE(page.text("cameras-title"), QStringLiteral("Cameras"));
        QVERIFY(page.set("language", "JP"));
        const QString plist = fixture.home.documents() + "/Zolt/Zolt_Tevo/VirtualZirSettings.plist";
        // The file is opened anew in each round. It may not exist yet or may still hold the old
        // language, and both just mean another try.
        QVERIFY(eventually([&] {
            QFile file(plist);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("<string>JP</string>");
        }));
        QVERIFY(eventually([&] { return page.text("cameras-title") == QString::fromUtf8("カメラ"); }));
        // The option's value is JP while the document's language is the standard tag "ja"; the
        // page has to translate between the two.
        QCOMPARE(page.js("document.documentElement.lang").toString(), QStringLiteral("ja"));
        // The button's spoken name must follow the language too, not just the visible text.
        QCOMPARE(page.js("document.querySelector('button[data-move=\"up\"]').getAttribute('aria-label')").toString(),
                 QString::fromUtf8("上"));
        QVERIFY(fixture.screenshots("ptz", "ja"));
        // The application's setting names stay as it wrote them.
        QVERIFY(eventually([&] { return page.enabled("settings-load"); }));
        QVERIFY(page.click("settings-load"));
        QVERIFY(eventually([&] { return page.js("!!document.querySelector('#settings-page .SettingTitle')").toBool(); }));
        // The class runs from space to tilde, the printable ASCII characters. A title with one
        // Japanese character fails, and so does an empty one, because + needs at least one
        // character.
        QVERIFY(page.js("document.querySelector('#settings-page .SettingTitle').textContent").toString().contains(
            QRegularExpression("^[ -~]+$")));

        QVERIFY(fixture.browser.reload());
        // The reloaded page starts from its own markup, so Japanese text here shows that the
        // choice was applied again without the user.
        QVERIFY(eventually([&] { return page.text("firmware-title") == QString::fromUtf8("ファームウェア"); }));
        QCOMPARE(page.value("language"), QStringLiteral("JP"));
        // Going back to English checks the other direction, with no reload between the choice and
        // the new words.
        QVERIFY(page.set("language", "EN"));
        QVERIFY(eventually([&] { return page.text("firmware-title") == "Firmware"; }));
        QCOMPARE(fixture.stop(), 0);
    }

    // Every control can be named, the page fits from 360 px on, and every
    // module the page loads is served as a script (no name reaches the API).
    void everyControlIsLabelledAndThePageFitsAPhone()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("settings-load"); }));
        // The settings are loaded first because their controls are built from the answer. The
        // label check would otherwise miss them.
        QVERIFY(page.click("settings-load"));
        QVERIFY(eventually([&] { return page.js("document.querySelectorAll('#settings-page select').length").toInt() > 0; }));
        QVERIFY(eventually([&] { return page.enabled("miclink-add"); }));
        // The script joins the names of unlabelled controls, so an empty string means there are
        // none and a failure prints which ones they are.
        QCOMPARE(page.js(kUnlabelled).toString(), QString());

        for (const int width : {360, 390, 768, 1280, 1920}) {
            QVERIFY(fixture.browser.setViewport(width, 844));
            // The layout follows a new viewport with a delay, so the widths are polled. A page 400
            // px wide in a 360 px window gives 400 <= 360, which is false: it would scroll
            // sideways.
            QVERIFY2(eventually([&] {
                         return page.js("document.documentElement.scrollWidth <= window.innerWidth").toBool();
                     }, 10000),
                     qPrintable(QString("%1 px: the page is %2 px wide")
                                    .arg(width)
                                    .arg(page.js("document.documentElement.scrollWidth").toInt())));
        }
        // The narrow and wide sizes are undone, so what follows runs at an ordinary desktop width.
        QVERIFY(fixture.browser.setViewport(1280, 900));

        // Each script's address is cut down to its path, which is what get() takes.
        const QJsonArray scripts = page.js("[...document.scripts].map((s) => new URL(s.src).pathname)").toArray();
        // Without a lower bound, an empty list would let the loop below pass without checking
        // anything.
        QVERIFY(scripts.size() >= 12);
        for (const QJsonValue &script : scripts) {
            const Reply reply = get(script.toString().toLatin1());
            // Both parts are needed: an API answer could also have status 200, but not a
            // JavaScript content type. The space before 200 ties the match to the code that
            // follows the protocol version.
            QVERIFY2(reply.status.contains(" 200") && reply.headers.contains("javascript"),
                     qPrintable(script.toString() + ": " + reply.status));
        }
        QVERIFY(fixture.screenshots("settings"));
        QCOMPARE(fixture.stop(), 0);
    }

private:
    // A member, so the lock lives as long as the test object and covers all its tests, which use
    // the same port one after another.
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserPage)
#include "tst_browser_page.moc"
