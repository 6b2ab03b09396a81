/*
 * Runs the application and a headless Chromium side by side for one test and lets the test look at
 * both ends. Page queries become small scripts that the driver evaluates in the browser, while the
 * simulated world is read from a JSON file, afresh on each request. Entries in home.extra have to
 * be there before startApp(), startApp() has to come before openPage(), and stop() ends the
 * browser ahead of the application. Each read is a snapshot, so a value that takes time to appear
 * is polled with eventually().
 */
#include "BrowserTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using namespace AppProcess;

namespace {

constexpr int kWideWidth = 1280;
constexpr int kWideHeight = 900;
constexpr int kPhoneWidth = 390;
constexpr int kPhoneHeight = 844;
// Kept both above and below a panel, so a clip is 24 taller than its panel.
constexpr int kShotMargin = 12;

} // namespace

QString browserSkipReason(SharedPortLock &portLock)
{
    if (ChromiumDriver::program().isEmpty())
        return QStringLiteral("Debian's chromium is not installed (apt-get install chromium)");
    return AppProcess::portSkipReason(portLock);
}

QString jsText(const QString &text)
{
    // QJsonDocument holds arrays and objects, not bare strings, so the text goes through a
    // one-element array whose brackets are cut off again: a"b becomes ["a\"b"] and then "a\"b".
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// ---------------------------------------------------------------- PageElements

bool PageElements::click(const QString &id)
{
    // True means that the element exists: a disabled form control ignores click() and still gives
    // true.
    return js(QString("(() => { const e = document.getElementById(%1); if (!e) return false;"
                      " e.click(); return true; })()").arg(jsText(id))).toBool();
}

bool PageElements::set(const QString &id, const QString &value)
{
    // Assigning value fires no DOM events, so both are sent by hand. One arg() call inserts both
    // texts in a single pass, which keeps a %2 inside the first from being taken as a placeholder.
    return js(QString("(() => { const e = document.getElementById(%1); if (!e) return false; e.value = %2;"
                      " e.dispatchEvent(new Event('input', { bubbles: true }));"
                      " e.dispatchEvent(new Event('change', { bubbles: true })); return true; })()")
                  .arg(jsText(id), jsText(value)))
        .toBool();
}

QJsonValue PageElements::ofElement(const QString &id, const char *found, const char *missing)
{
    return js(QString("(() => { const e = document.getElementById(%1); return e ? (%2) : %3; })()")
                  .arg(jsText(id), QLatin1String(found), QLatin1String(missing)));
}

QString PageElements::value(const QString &id) { return ofElement(id, "String(e.value)", "''").toString(); }

QString PageElements::text(const QString &id) { return ofElement(id, "e.textContent", "''").toString(); }

QString PageElements::state(const QString &id) { return ofElement(id, "e.dataset.state || ''", "''").toString(); }

// A missing element counts as disabled, one without a disabled property as enabled.
bool PageElements::enabled(const QString &id) { return ofElement(id, "!e.disabled", "false").toBool(); }

// A missing element counts as hidden, but a failed evaluation gives an undefined value and so
// false.
bool PageElements::hidden(const QString &id) { return ofElement(id, "e.hidden", "true").toBool(); }

QString PageElements::reason(const QString &id) { return ofElement(id, "e.title", "''").toString(); }

bool PageElements::owner()
{
    // The !! makes a plain boolean, since toBool() gives false for an object or a string.
    return js("!!(window.orbicon && window.orbicon.owner)").toBool();
}

// ---------------------------------------------------------------- BrowserPage

BrowserPage::BrowserPage()
    : stateFile(home.path() + "/sim-state.json")
{
    home.extra.insert("ORBICON_SIM_STATE", stateFile);
}

BrowserPage::~BrowserPage()
{
    // Covers a test that returns early on a failed check. After an explicit stop() the application
    // is already gone and this call changes nothing.
    stop();
}

void BrowserPage::setWorld(const QByteArray &json)
{
    const QString path = home.path() + "/world.json";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(json);
    home.extra.insert("ORBICON_SIM_DEVICES", path);
}

void BrowserPage::startApp()
{
    app = home.start({"-noweb"});
}

bool BrowserPage::openPage(QString *error)
{
    if (!browser.start("http://localhost:36680/index.html", error))
        return false;
    if (!browser.setViewport(kWideWidth, kWideHeight)) {
        *error = "the window size was not taken";
        return false;
    }
    // A served page is not enough: it must also hold the session. The page's own messages go into
    // the error to show what it was waiting for.
    if (!eventually([&] { return page.owner(); })) {
        *error = "the page never held the page session: " + page.text("notice") + " / " + page.text("status");
        return false;
    }
    return true;
}

int BrowserPage::stop()
{
    browser.stop();
    // Never started, or already stopped by an earlier call.
    if (!app)
        return -1;
    terminate(*app);
    // Read before reset(), which gives up the process object.
    const int code = app->exitCode();
    app.reset();
    return code;
}

QJsonObject BrowserPage::state() const
{
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text that does not parse, such as a half-written file, also gives an empty object.
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Looks one level down, into the members of a device that are objects: with {"ptz": {"zoom": 3}}
// the key "zoom" gives 3. Plain members such as serialNumber convert to empty objects and never
// match. Without a serial number the devices are searched in order until one has the key, and
// within a device the facets go by sorted name.
QJsonValue BrowserPage::cameraState(const QString &key, const QString &serial) const
{
    const QJsonArray devices = state().value("devices").toArray();
    for (const QJsonValue &device : devices) {
        const QJsonObject facets = device.toObject();
        if (!serial.isEmpty() && facets.value("serialNumber").toString() != serial)
            continue;
        for (const QString &facet : facets.keys()) {
            const QJsonValue value = facets.value(facet).toObject().value(key);
            if (!value.isUndefined())
                return value;
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

bool screenshots(ChromiumDriver &browser, const QString &panel, const QString &tag)
{
    const QString folder = QStringLiteral(ORBICON_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    bool all = true;
    for (const QSize size : {QSize(kWideWidth, kWideHeight), QSize(kPhoneWidth, kPhoneHeight)}) {
        browser.setViewport(size.width(), size.height());
        // The panel's place on the page once the layout of this size is done.
        const QJsonObject box =
            browser
                .evaluate(QString("new Promise((done) => { const p = document.getElementById(%1);"
                                  " p.scrollIntoView({ block: 'start' });"
                                  " requestAnimationFrame(() => requestAnimationFrame(() => {"
                                  "  const r = p.getBoundingClientRect();"
                                  "  done({ x: r.left + window.scrollX, y: r.top + window.scrollY,"
                                  "         width: r.width, height: r.height,"
                                  "         page: document.documentElement.scrollWidth }); })); })")
                              .arg(jsText(panel)))
                .toObject();
        // A missing panel makes the script throw, so no box comes back. The other size is still
        // tried.
        if (box.isEmpty()) {
            all = false;
            continue;
        }
        // A panel at y 200 with height 300 gives a clip from 188 that is 324 high; at y 5 the clip
        // starts at 0 instead of -7.
        const double top = qMax(0.0, box.value("y").toDouble() - kShotMargin);
        const QRectF clip(0, top, size.width(), box.value("height").toDouble() + 2 * kShotMargin);
        const QByteArray png = browser.screenshot(clip);
        const QString name = tag.isEmpty() ? panel : panel + '-' + tag;
        QFile file(QString("%1/%2-%3x%4.png").arg(folder, name).arg(size.width()).arg(size.height()));
        // A failed capture is empty and lacks the PNG signature, so it stops here before a file is
        // opened or truncated.
        if (!png.startsWith("\x89PNG") || !file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
            all = false;
    }
    browser.setViewport(kWideWidth, kWideHeight);
    return all;
}
