// The page in each of its languages: every visible text and tooltip of
// every panel is in the chosen language, apart from names, numbers and
// codes and what the application or a device wrote; each panel's picture
// in each language goes to browser-screenshots.
#include "TestMain.h"

#include "BrowserTestSupport.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace AppProcess;

namespace {

// Collects what is still English on the page: visible text nodes and the
// tooltips, labels, placeholders and alternatives of visible elements,
// outside what the page marks as foreign (the same selector the page's
// translation uses). A text is English when it holds no CJK letter and a
// word of two or more letters that is not a name, a code or a unit.
const char kLeftovers[] = R"JS((() => {
  const names = new Set(['Orbicon', 'Zolt', 'UVC', 'ID', 'PTZ', 'RTSP', 'USB', 'HID', 'IP', 'JPEG', 'MJPEG',
    'OK', 'Wi-Fi', 'Bluetooth', 'URL', 'QUIC', 'English', 'fps', 'px', 'ms', 'kHz', 'Hz', 'dB', 'MB', 'KB',
    'GB', 'JP', 'SC', 'TC', 'EN', 'NV12', 'YUYV', 'HTTP', 'HTTPS', 'Mbps', 'kbps', 'TCP', 'UDP', 'DHCP',
    'MAC', 'SN', 'FW', 'AI', 'HDMI', 'NDI', 'SRT', 'PoE', 'LED', 'WDR']);
  const cjk = /[\u3040-\u30ff\u3400-\u9fff\uff00-\uffef]/;
  const english = (text) => {
    const t = (text || '').trim();
    if (!t || cjk.test(t))
      return false;
    return (t.match(/[A-Za-z][A-Za-z'-]+/g) || []).some((w) => !names.has(w) && !/[0-9]/.test(w)
      && !/^[A-Z]{2,}$/.test(w));
  };
  const foreign = window.orbiconForeignSelector || '';
  const visible = (e) => !!(e.offsetWidth || e.offsetHeight || e.getClientRects().length)
    && getComputedStyle(e).visibility !== 'hidden';
  const out = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const e = n.nodeType === Node.TEXT_NODE ? n.parentElement : n;
    // An option is shown in its list: it counts when the list does.
    const shownBy = e && e.closest('select') ? e.closest('select') : e;
    if (!e || e.closest('script, style') || (foreign && e.closest(foreign)) || !visible(shownBy))
      continue;
    const where = (e.closest('section') || {}).id || 'page';
    if (n.nodeType === Node.TEXT_NODE) {
      if (english(n.nodeValue))
        out.push(where + ': ' + n.nodeValue.trim());
      continue;
    }
    for (const a of ['title', 'aria-label', 'placeholder', 'alt'])
      if (e.hasAttribute(a) && english(e.getAttribute(a)))
        out.push(where + ' [' + a + ']: ' + e.getAttribute(a));
  }
  return [...new Set(out)];
})())JS";

const QStringList kPanels{"cameras", "live", "ptz", "presets", "streams", "audio", "settings", "netaccess",
                          "miclink", "netdev", "pairing", "diagnostics", "firmware", "bluetooth", "modes",
                          "software", "rename", "position", "whitebalance", "keystone"};

} // namespace

class TestBrowserLanguages : public QObject
{
    Q_OBJECT
private slots:
    void everyPanelSpeaksEachLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("tag");
        QTest::newRow("Japanese") << "JP" << "ja";
        QTest::newRow("Simplified Chinese") << "SC" << "zh-Hans";
        QTest::newRow("Traditional Chinese") << "TC" << "zh-Hant";
    }
    void everyPanelSpeaksEachLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, tag);
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        // The English page has texts to translate: the check sees them.
        QVERIFY(eventually([&] { return !page.js(kLeftovers).toArray().isEmpty(); }));
        QVERIFY(page.set("language", language));
        QVERIFY(eventually([&] { return page.js("document.documentElement.lang").toString() == tag; }));
        // The panels' own first answers (lists, statuses) have come.
        QVERIFY(eventually([&] { return page.enabled("settings-load"); }));
        QTest::qWait(1500);
        const QJsonArray left = page.js(kLeftovers).toArray();
        QStringList lines;
        for (const QJsonValue &v : left)
            lines << v.toString();
        for (const QString &panel : kPanels)
            QVERIFY2(fixture.screenshots(panel, tag), qPrintable(panel));
        // What the panels say after a user's clicks: statuses written later,
        // tooltips changed by the new state.
        for (const QString &button : {"live-start", "preset-recall", "preset-pictures", "audio-refresh", "audio-play-stop", "live-stop",
                                     "fw-upload", "fw-refresh", "netdev-scan"}) {
            if (!page.js(QString("!!document.getElementById('%1')").arg(button)).toBool())
                continue;
            QVERIFY(eventually([&] { return page.enabled(button); }));
            QVERIFY2(page.click(button), qPrintable(button));
            QTest::qWait(1500);
        }
        // The clicks did make the panels speak: an update without a file is refused in words.
        QVERIFY(eventually([&] { return !page.text("fw-status").isEmpty(); }));
        QVERIFY2(page.text("fw-status").contains(QRegularExpression("[\\x{3040}-\\x{9fff}]")),
                 qPrintable(page.text("fw-status")));
        const QJsonArray afterClicks = page.js(kLeftovers).toArray();
        for (const QJsonValue &v : afterClicks)
            lines << v.toString();
        lines.removeDuplicates();
        // One line each: the test's message would cut a long list short.
        for (const QString &line : lines)
            qInfo("English in %s: %s", qPrintable(language), qPrintable(line));
        QVERIFY2(lines.isEmpty(), qPrintable(QString("%1 texts stay English (listed above)").arg(lines.size())));
        QVERIFY(page.set("language", "EN"));
        QCOMPARE(fixture.stop(), 0);
    }
};

ORBICON_TEST_MAIN(TestBrowserLanguages)
#include "tst_browser_languages.moc"
