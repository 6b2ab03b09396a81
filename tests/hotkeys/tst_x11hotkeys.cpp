// The X11 back end on a private Xvfb display, keys pressed with xdotool:
// the PTZ hot keys reach the manager as the stand-in delivers them, also
// with lock keys lit, a held key is one press and one release, nothing
// arrives after unregistering, and without a display nothing is grabbed.
#include "LogCapture.h"
#include "XvfbDisplay.h"
#include "TestMain.h"

#include "HotKeyTable.h"
#include "MacHotKeyManager.h"
#include "hotkeys/GlobalHotKeyCenter.h"
#include "hotkeys/MacKeyCodes.h"
#include "hotkeys/RepeatTimer.h"
#include "hotkeys/linux/XcbHotKeyBackend.h"
#include "hotkeys/sim/SimHotKeyBackend.h"

#include <QSignalSpy>

using namespace MacKeyCodes;

namespace {
QList<int> g_sent;
void record(int code) { g_sent << code; }

constexpr quint32 CMD = CommandKeyMask;
constexpr quint32 OPT = OptionKeyMask;
constexpr int kWaitMs = 30000;

} // namespace

class TestX11HotKeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<XvfbDisplay> m_display;

    // One back end with the manager over it; repeat timers stepped by hand
    // unless real ones are asked for.
    struct Stage
    {
        explicit Stage(const QByteArray &display, bool qtTimers = false)
            : backend(display), center(&backend),
              manager(&center, qtTimers ? RepeatTimerFactory() : clock.factory()),
              pressed(&backend, &HotKeyBackend::hotKeyPressed), released(&backend, &HotKeyBackend::hotKeyReleased)
        {
            manager.setHotKeyCallbackFun(record);
        }
        XcbHotKeyBackend backend;
        GlobalHotKeyCenter center;
        ManualTimerClock clock;
        MacHotKeyManager manager;
        QSignalSpy pressed;
        QSignalSpy released;
    };

private slots:
    void initTestCase()
    {
        m_display = std::make_unique<XvfbDisplay>();
        QString why;
        if (!m_display->start(&why))
            QSKIP(qPrintable(why));
    }
    void cleanupTestCase() { m_display.reset(); }
    void init() { g_sent.clear(); }

    // Each combination, pressed, held past two repeats and let go, sends
    // the manager's codes exactly as the simulated keyboard's does.
    void sameCodesAsTheStandIn_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<quint32>("flags");
        QTest::newRow("Command+Up") << "super+Up" << int(UpArrow) << CMD;
        QTest::newRow("Command+Left") << "super+Left" << int(LeftArrow) << CMD;
        QTest::newRow("Command+=") << "super+equal" << int(ANSI_Equal) << CMD;
        QTest::newRow("Command+keypad minus") << "super+KP_Subtract" << int(ANSI_KeypadMinus) << CMD;
        QTest::newRow("Command+L") << "super+l" << int(ANSI_L) << CMD;
        QTest::newRow("Option+5") << "alt+5" << int(ANSI_5) << OPT;
        QTest::newRow("Option+F") << "alt+f" << int(ANSI_F) << OPT;
        QTest::newRow("Option+Q") << "alt+q" << int(ANSI_Q) << OPT;
        QTest::newRow("Command+Option+1") << "super+alt+1" << int(ANSI_1) << (CMD | OPT);
    }
    void sameCodesAsTheStandIn()
    {
        QFETCH(QString, keys);
        QFETCH(int, keyCode);
        QFETCH(quint32, flags);

        SimHotKeyBackend sim;
        GlobalHotKeyCenter simCenter(&sim);
        ManualTimerClock simClock;
        MacHotKeyManager simManager(&simCenter, simClock.factory());
        simManager.setHotKeyCallbackFun(record);
        simManager.hotKeyRegister(true);
        QVERIFY(sim.pressKey(keyCode, flags));
        simClock.advance(250);
        QVERIFY(sim.releaseKey(keyCode, flags));
        const QList<int> expected = g_sent;
        QVERIFY(!expected.isEmpty());
        simManager.hotKeyRegister(false);
        g_sent.clear();

        Stage x(m_display->name());
        x.manager.hotKeyRegister(true);
        QVERIFY(m_display->xdotool({"keydown", keys}));
        QTRY_COMPARE_WITH_TIMEOUT(x.pressed.count(), 1, kWaitMs);
        x.clock.advance(250);
        QVERIFY(m_display->xdotool({"keyup", keys}));
        QTRY_COMPARE_WITH_TIMEOUT(x.released.count(), 1, kWaitMs);
        QCOMPARE(g_sent, expected);
        QCOMPARE(x.pressed.count(), 1);
    }

    // A lit lock key changes the state the server reports; the grab holds.
    void litLockKeysDoNotSwallowTheKey_data()
    {
        QTest::addColumn<QStringList>("locks");
        QTest::newRow("Caps Lock") << QStringList {"Caps_Lock"};
        QTest::newRow("Num Lock") << QStringList {"Num_Lock"};
        QTest::newRow("Caps Lock and Num Lock") << QStringList {"Caps_Lock", "Num_Lock"};
    }
    void litLockKeysDoNotSwallowTheKey()
    {
        QFETCH(QStringList, locks);
        Stage x(m_display->name());
        x.manager.hotKeyRegister(true);
        for (const QString &lock : locks)
            QVERIFY(m_display->xdotool({"key", lock}));
        QVERIFY(m_display->xdotool({"key", "super+Down"}));
        QTRY_COMPARE_WITH_TIMEOUT(x.released.count(), 1, kWaitMs);
        for (const QString &lock : locks)
            QVERIFY(m_display->xdotool({"key", lock})); // off again for the next row
        QCOMPARE(x.pressed.count(), 1);
        QCOMPARE(g_sent, (QList<int> {HotKeyTable::Control, HotKeyTable::Down, HotKeyTable::Released}));
    }

    // Held past the server's auto-repeat delay: the back end gives one press
    // and one release; the manager's own timer does the repeating.
    void heldKeyRepeatsThroughTheManager()
    {
        Stage x(m_display->name(), true);
        x.manager.hotKeyRegister(true);
        QVERIFY(m_display->xdotool({"keydown", "super+Right"}));
        QTRY_VERIFY_WITH_TIMEOUT(g_sent.count(HotKeyTable::Right) >= 12, kWaitMs); // 1.2 s at 0.1 s
        QVERIFY(m_display->xdotool({"keyup", "super+Right"}));
        QTRY_COMPARE_WITH_TIMEOUT(x.released.count(), 1, kWaitMs);
        QCOMPARE(x.pressed.count(), 1);
        QCOMPARE(g_sent.last(), int(HotKeyTable::Released));
        QCOMPARE(g_sent.mid(0, 4),
                 (QList<int> {HotKeyTable::Control, HotKeyTable::Right, HotKeyTable::Control, HotKeyTable::Right}));
    }

    // After unregistering, the set's keys reach nothing; a key registered
    // after them, pressed last, shows the earlier presses had their turn.
    void nothingArrivesAfterUnregister()
    {
        Stage x(m_display->name());
        x.manager.hotKeyRegister(true);
        x.manager.hotKeyRegister(false);
        QVERIFY(x.center.registeredHotKeys().isEmpty());
        QVERIFY(x.backend.registerHotKey(ANSI_W, CMD, 999));
        QVERIFY(m_display->xdotool({"key", "super+Up", "alt+5", "super+w"}));
        QTRY_COMPARE_WITH_TIMEOUT(x.pressed.count(), 1, kWaitMs);
        QCOMPARE(x.pressed.first().value(0).toUInt(), 999u);
        QVERIFY(g_sent.isEmpty());
    }

    // A combination another program holds is refused, and is free again
    // once that program lets it go.
    void aCombinationHeldElsewhereIsRefused()
    {
        XcbHotKeyBackend other(m_display->name());
        QVERIFY(other.registerHotKey(UpArrow, CMD, 1));
        XcbHotKeyBackend mine(m_display->name());
        QVERIFY(!mine.registerHotKey(UpArrow, CMD, 1));
        QVERIFY(mine.registerHotKey(DownArrow, CMD, 2));
        QVERIFY(!mine.registerHotKey(DownArrow, CMD, 3)); // its own twice
        QVERIFY(other.unregisterHotKey(1));
        QVERIFY(mine.registerHotKey(UpArrow, CMD, 1));
    }

    // No display (a Wayland session without X11) or one that does not
    // answer: one message, nothing registered, nothing breaks.
    void withoutADisplayOneMessage_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::newRow("no DISPLAY") << QByteArray();
        QTest::newRow("a display nobody serves") << QByteArray(":65000");
    }
    void withoutADisplayOneMessage()
    {
        QFETCH(QByteArray, display);
        const QByteArray saved = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        LogCapture log;
        {
            Stage x(display);
            QVERIFY(!x.backend.isConnected());
            x.manager.hotKeyRegister(true);
            QVERIFY(x.center.registeredHotKeys().isEmpty());
            x.manager.hotKeyRegister(false);
        }
        if (!saved.isEmpty())
            qputenv("DISPLAY", saved);
        int said = 0;
        for (const QString &line : LogCapture::lines())
            said += line.contains(XcbHotKeyBackend::unavailableMessage()) ? 1 : 0;
        QCOMPARE(said, 1);
    }
};

ORBICON_TEST_MAIN(TestX11HotKeys)
#include "tst_x11hotkeys.moc"
