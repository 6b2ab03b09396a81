#pragma once

// What every browser test does the same way: the real Orbicon on a
// simulated world in a home of its own, the page open in headless
// Chromium, the page's elements read and driven, the world's state file
// read, and the panels' screenshots.
#include "AppProcessFixture.h"
#include "ChromiumDriver.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <QTest>

#include <memory>

// Waits (with a generous deadline) until the condition holds.
template <class Condition>
bool eventually(Condition condition, int deadlineMs = AppProcess::kServingMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < deadlineMs) {
        if (condition())
            return true;
        QTest::qWait(100);
    }
    return condition();
}

// Why a browser test cannot run here (empty: it can): no browser, or the
// application's port is held by another program or build tree.
QString browserSkipReason(SharedPortLock &portLock);

// A JavaScript string literal of the text.
QString jsText(const QString &text);

// Screenshots of one panel (section id) at 1280 x 900 and 390 x 844,
// written as <panel>[-<tag>]-<width>x<height>.png into the build's
// screenshot folder; false when one was not written. The page is left at
// 1280 x 900.
bool screenshots(ChromiumDriver &browser, const QString &panel, const QString &tag = QString());

// The page's elements by id, in one browser.
class PageElements
{
public:
    explicit PageElements(ChromiumDriver &browser) : browser(browser) {}

    QJsonValue js(const QString &script) { return browser.evaluate(script); }
    bool click(const QString &id);
    // Sets a field's value and sends its "change", as a person's edit.
    bool set(const QString &id, const QString &value);
    QString value(const QString &id);
    QString text(const QString &id);
    // The status line's kind ("ok", "error").
    QString state(const QString &id);
    bool enabled(const QString &id);
    bool hidden(const QString &id);
    // The reason shown on a disabled control (its title).
    QString reason(const QString &id);
    // Whether the page holds the page session.
    bool owner();

private:
    // `found` of the element with the id as `e`, or `missing` when there is none.
    QJsonValue ofElement(const QString &id, const char *found, const char *missing);

    ChromiumDriver &browser;
};

// Orbicon with the page open. home.extra and setWorld() before start().
class BrowserPage
{
public:
    BrowserPage();
    ~BrowserPage();

    // A devices file for the simulated world instead of the default one.
    void setWorld(const QByteArray &json);
    // Starts Orbicon (without opening a page of its own).
    void startApp();
    // Opens the page at 1280 x 900 and waits until it holds the page session.
    bool openPage(QString *error);
    // Ends the browser and then Orbicon; its exit code.
    int stop();

    // The world's state file, parsed (empty before the first write).
    QJsonObject state() const;
    // A value of the first device's facets (position, presets...), or of
    // the device with that serial number.
    QJsonValue cameraState(const QString &key, const QString &serial = QString()) const;

    // screenshots() of this page.
    bool screenshots(const QString &panel, const QString &tag = QString()) { return ::screenshots(browser, panel, tag); }

    AppProcess::ChildHome home;
    QString stateFile;
    std::unique_ptr<QProcess, AppProcess::ProcessEnder> app;
    ChromiumDriver browser;
    PageElements page{browser};
};

// Starts Orbicon, waits until it serves, and opens the page: fails, or
// skips when another program took the port first.
#define ORBICON_OPEN_PAGE(fixture)                                                \
    do {                                                                          \
        (fixture).startApp();                                                     \
        ORBICON_VERIFY_SERVING(*(fixture).app, (fixture).home, nullptr);          \
        QString openError_;                                                       \
        QVERIFY2((fixture).openPage(&openError_), qPrintable(openError_));        \
    } while (false)
