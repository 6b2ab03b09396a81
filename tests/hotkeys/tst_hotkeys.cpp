/*
 * Sends simulated key events through the whole hot key chain and compares the codes that come out.
 * SimHotKeyBackend passes a press or release to GlobalHotKeyCenter, which hands it to
 * MacHotKeyManager, which calls the installed function with HotKeyTable codes. Held keys repeat on
 * a timer whose clock the tests move by hand, so the expected lists are exact; only the last test
 * uses real time. Keys are delivered only after hotKeyRegister(true) or a direct registration with
 * the center.
 */
#include "TestMain.h"

#include "HotKeyTable.h"
#include "MacHotKeyManager.h"
#include "hotkeys/GlobalHotKeyCenter.h"
#include "hotkeys/MacKeyCodes.h"
#include "hotkeys/RepeatTimer.h"
#include "hotkeys/sim/SimHotKeyBackend.h"

using namespace MacKeyCodes;

namespace {
// The callback is a plain function with no context argument, so the codes are collected in a
// global that init clears before each test and data row.
QList<int> g_sent;
void record(int code) { g_sent << code; }

constexpr quint32 CMD = CommandKeyMask;
constexpr quint32 OPT = OptionKeyMask;
constexpr int C = HotKeyTable::Control, A = HotKeyTable::Alt, R = HotKeyTable::Released;

// One step of a key sequence: press or release a combination, or let time pass.
struct Step
{
    enum Kind { Press, Release, Wait } kind;
    // Press and Release use keyCode and flags, and Wait uses only ms.
    int keyCode = 0;
    quint32 flags = 0;
    int ms = 0;
};
Step press(int code, quint32 flags) { return {Step::Press, code, flags, 0}; }
Step release(int code, quint32 flags) { return {Step::Release, code, flags, 0}; }
Step wait(int ms) { return {Step::Wait, 0, 0, ms}; }
} // namespace

// The data table carries the steps in a QVariant, which needs a metatype for the list. The macro
// has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<Step>)

class TestHotKeys : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // The order of the members matters: center points to backend, and manager uses center and
        // clock, so each is built after what it needs and destroyed before it.
        SimHotKeyBackend backend;
        GlobalHotKeyCenter center{&backend};
        ManualTimerClock clock;
        MacHotKeyManager manager{&center, clock.factory()};
        Fixture() { manager.setHotKeyCallbackFun(record); }
    };

private slots:
    void init() { g_sent.clear(); }

    void sequences_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<int>>("sent");
        // The press sends one pair, and the 100 ms timer adds more at 100, 200 and 300 ms: four
        // pairs before the release code.
        QTest::newRow("Command+Up held 0.35 s")
            << QList<Step>{press(UpArrow, CMD), wait(350), release(UpArrow, CMD)}
            << QList<int>{C, HotKeyTable::Up, C, HotKeyTable::Up, C, HotKeyTable::Up, C, HotKeyTable::Up, R};
        // Digits do not repeat: half a second of holding still gives one pair. 0x35 is the
        // character 5.
        QTest::newRow("Option+5") << QList<Step>{press(ANSI_5, OPT), wait(500), release(ANSI_5, OPT)}
                                  << QList<int>{A, 0x35, R};
        QTest::newRow("Command+Option+keypad 0") << QList<Step>{press(ANSI_Keypad0, CMD | OPT), release(ANSI_Keypad0, CMD | OPT)}
                                                 << QList<int>{C, A, 0x30, R};
        QTest::newRow("Option+keypad 9") << QList<Step>{press(ANSI_Keypad9, OPT)} << QList<int>{A, 0x39};
        // Q sends nothing when pressed or held, only the release code.
        QTest::newRow("Option+Q") << QList<Step>{press(ANSI_Q, OPT), wait(300), release(ANSI_Q, OPT)} << QList<int>{R};
        QTest::newRow("Option+F, Option+W, Command+L")
            << QList<Step>{press(ANSI_F, OPT), press(ANSI_W, OPT), press(ANSI_L, CMD)}
            << QList<int>{A, 0x46, A, 0x57, C, 0x4C};
        QTest::newRow("Command+= held 0.1 s") << QList<Step>{press(ANSI_Equal, CMD), wait(100), release(ANSI_Equal, CMD)}
                                              << QList<int>{C, HotKeyTable::Plus, C, HotKeyTable::Plus, R};
        QTest::newRow("Command+keypad plus held 0.1 s")
            << QList<Step>{press(ANSI_KeypadPlus, CMD), wait(100), release(ANSI_KeypadPlus, CMD)}
            << QList<int>{C, HotKeyTable::Plus, C, HotKeyTable::Plus, R};
        // 99 ms is just short of the first repeat, so the keypad key sends a single pair.
        QTest::newRow("Command+minus and keypad minus")
            << QList<Step>{press(ANSI_Minus, CMD), release(ANSI_Minus, CMD), press(ANSI_KeypadMinus, CMD), wait(99),
                           release(ANSI_KeypadMinus, CMD)}
            << QList<int>{C, HotKeyTable::Minus, R, C, HotKeyTable::Minus, R};
        // Left goes out at 0 and 100 ms. Down replaces it at 150 ms and goes out once more during
        // the next 100 ms. Releasing Left then stops Down's repeat, although Down is still held,
        // so the 500 ms add nothing, and the second release sends only its own code.
        QTest::newRow("second key replaces the first, one release stops all")
            << QList<Step>{press(LeftArrow, CMD), wait(150), press(DownArrow, CMD), wait(100), release(LeftArrow, CMD),
                           wait(500), release(DownArrow, CMD)}
            << QList<int>{C, HotKeyTable::Left, C, HotKeyTable::Left, C, HotKeyTable::Down, C, HotKeyTable::Down, R, R};
        QTest::newRow("digit pressed while an arrow is held stops its repeat")
            << QList<Step>{press(RightArrow, CMD), press(ANSI_2, OPT), wait(300)}
            << QList<int>{C, HotKeyTable::Right, A, 0x32};
    }
    void sequences()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<int>, sent);
        Fixture f;
        f.manager.hotKeyRegister(true);
        for (const Step &s : steps) {
            // pressKey and releaseKey return false for a combination that is not registered, so a
            // mistyped row fails here and not in the comparison.
            if (s.kind == Step::Press)
                QVERIFY(f.backend.pressKey(s.keyCode, s.flags));
            else if (s.kind == Step::Release)
                QVERIFY(f.backend.releaseKey(s.keyCode, s.flags));
            else
                f.clock.advance(s.ms);
        }
        QCOMPARE(g_sent, sent);
    }

    void releaseStopsTheTimer()
    {
        Fixture f;
        f.manager.hotKeyRegister(true);
        f.backend.pressKey(UpArrow, CMD);
        QVERIFY(f.manager.isRepeating());
        QCOMPARE(f.manager.ctrKey(), C);
        QCOMPARE(f.manager.funKey(), HotKeyTable::Up);
        f.backend.releaseKey(UpArrow, CMD);
        QVERIFY(!f.manager.isRepeating());
        // Drops the release code, so that anything found after the ten timer periods below would
        // be a repeat.
        g_sent.clear();
        f.clock.advance(1000);
        QVERIFY(g_sent.isEmpty());
    }

    void wholeSetIsRegisteredInOrder()
    {
        Fixture f;
        // ignoreMessage also fails the test if the message never comes, so this checks the log
        // line too.
        QTest::ignoreMessage(QtDebugMsg, "Registered hotkey!");
        f.manager.hotKeyRegister(true);
        const auto registered = f.backend.registered();
        QCOMPARE(registered.size(), 52);
        QCOMPARE(registered.first(), qMakePair(int(LeftArrow), CMD));
        // These indexes mark the ends of runs, so an entry lost or added before them shows up as a
        // shift. Digit 0 stands at 7 with Option and at 17 with both modifiers, ten digits apart.
        QCOMPARE(registered[6], qMakePair(int(ANSI_KeypadMinus), CMD));
        QCOMPARE(registered[7], qMakePair(int(ANSI_0), OPT));
        QCOMPARE(registered[17], qMakePair(int(ANSI_0), CMD | OPT));
        QCOMPARE(registered[27], qMakePair(int(ANSI_Equal), CMD));
        QCOMPARE(registered[29], qMakePair(int(ANSI_Keypad0), OPT));
        QCOMPARE(registered[48], qMakePair(int(ANSI_Keypad9), CMD | OPT));
        QCOMPARE(registered.last(), qMakePair(int(ANSI_Q), OPT));

        f.backend.clearLog();
        f.manager.hotKeyRegister(false);
        QVERIFY(f.backend.registered().isEmpty());
        QCOMPARE(f.backend.requestLog().size(), 52);
        // 123 is the key code of the left arrow and 0x100000 the Command flag, so unregistering
        // starts with the same combination as registering.
        QCOMPARE(f.backend.requestLog().first(), QStringLiteral("unregister 123 0x100000"));
        QVERIFY(!f.backend.pressKey(UpArrow, CMD)); // nothing is delivered any more
    }

    void twentiethFailureStopsRegistration()
    {
        Fixture f;
        f.backend.failRegistrationNumber(20);
        QTest::ignoreMessage(QtDebugMsg, "Unable to register hotkey");
        f.manager.hotKeyRegister(true);
        const auto registered = f.backend.registered();
        QCOMPARE(registered.size(), 19);
        QCOMPARE(f.backend.requestLog().size(), 20); // no attempt after the failure
        // The run with both modifiers starts at index 17 with digit 0, so the 19th entry, index
        // 18, is digit 1 and the refused 20th is digit 2.
        QCOMPARE(registered.last(), qMakePair(int(ANSI_1), CMD | OPT)); // the 19th combination
        QVERIFY(!f.backend.pressKey(ANSI_2, CMD | OPT)); // the 20th never went in
        // The nineteen that went in still work.
        QVERIFY(f.backend.pressKey(ANSI_1, CMD | OPT));
        QCOMPARE(g_sent, (QList<int>{C, A, 0x31}));
        // Unregistering covers the whole set, ignoring the ones never registered.
        f.manager.hotKeyRegister(false);
        QVERIFY(f.backend.registered().isEmpty());
    }

    void centerDeliversPressAndReleaseAsRepeatFlag()
    {
        SimHotKeyBackend backend;
        GlobalHotKeyCenter center(&backend);
        QList<HotKeyEvent> events;
        QVERIFY(center.registerHotKeyWithKeyCode(ANSI_W, OPT, [&](const HotKeyEvent &e) { events << e; }));
        QVERIFY(!center.registerHotKeyWithKeyCode(ANSI_W, OPT, nullptr)); // taken
        backend.pressKey(ANSI_W, OPT, 12.5);
        backend.releaseKey(ANSI_W, OPT, 13.0);
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].isARepeat, true);
        QCOMPARE(events[1].isARepeat, false);
        QCOMPARE(events[0].keyCode, int(ANSI_W));
        QCOMPARE(events[0].modifierFlags, OPT);
        // The type is KeyUp even for the press, so a handler has to tell press from release by
        // isARepeat.
        QCOMPARE(events[0].type, HotKeyEvent::KeyUp);
        QCOMPARE(events[0].windowNumber, -1);
        QCOMPARE(events[0].timestamp, 12.5);
        QVERIFY(!backend.pressKey(ANSI_F, OPT)); // not registered
    }

    void noCallbackInstalled()
    {
        SimHotKeyBackend backend;
        GlobalHotKeyCenter center(&backend);
        ManualTimerClock clock;
        MacHotKeyManager manager(&center, clock.factory());
        manager.hotKeyRegister(true);
        QVERIFY(backend.pressKey(UpArrow, CMD));
        // Three timer periods pass with no function installed: the keys are still taken and the
        // repeats send nothing.
        clock.advance(300);
        QVERIFY(backend.releaseKey(UpArrow, CMD));
        QVERIFY(g_sent.isEmpty());
    }

    void qtTimerRepeatsOnTheEventLoop()
    {
        SimHotKeyBackend backend;
        GlobalHotKeyCenter center(&backend);
        MacHotKeyManager manager(&center);
        manager.setHotKeyCallbackFun(record);
        manager.hotKeyRegister(true);
        backend.pressKey(DownArrow, CMD);
        // Without a factory argument the manager uses real timers, which run while QTRY_VERIFY
        // spins the event loop. Four codes are the pair of the press and one repeat. More may
        // follow before the release, so only the first four and the last are compared.
        QTRY_VERIFY(g_sent.size() >= 4);
        backend.releaseKey(DownArrow, CMD);
        QCOMPARE(g_sent.last(), R);
        QCOMPARE(g_sent.mid(0, 4), (QList<int>{C, HotKeyTable::Down, C, HotKeyTable::Down}));
    }
};

ORBICON_TEST_MAIN(TestHotKeys)
#include "tst_hotkeys.moc"
