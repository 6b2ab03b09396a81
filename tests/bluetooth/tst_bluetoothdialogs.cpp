// The Bluetooth pairing dialogs and info tooltips on simulated modules, their
// timers driven through their slots: what each tick asks and shows, the
// attempts of the TX38 dialog, and that a closed dialog asks nothing more.

#include "TestMain.h"

#include "BluetoothWorld.h"
#include "IfBluetooth.h"
#include "UiBluetoothDialog.h"
#include "UiBluetoothPlusDialog.h"
#include "UiBluetoothThirtyEightDialog.h"
#include "UiInfoForm.h"
#include "UiInfoThirtyEightForm.h"

#include <QLabel>

using namespace BluetoothWorld;

namespace {

// Reads a label by its object name. The placeholder for a missing label keeps a wrong name from
// passing as an empty text.
QString labelText(QWidget *w, const char *name)
{
    QLabel *l = w->findChild<QLabel *>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<no label>");
}

// Tests whether the label itself was hidden, not whether it is on screen, so the result does not
// depend on its window being shown. A missing label counts as not shown.
bool labelShown(QWidget *w, const char *name)
{
    QLabel *l = w->findChild<QLabel *>(QLatin1String(name));
    return l && !l->isHidden();
}

// The four remembered names in slot order, empty slots included, so a name in the wrong slot fails
// the comparison.
QStringList remembered(QWidget *w)
{
    return {labelText(w, "rememberedFirstDeviceLabel"), labelText(w, "rememberedSecondDeviceLabel"),
            labelText(w, "rememberedThirdDeviceLabel"), labelText(w, "rememberedFourthDeviceLabel")};
}

const QString kNoDevice = QStringLiteral("No bluetooth device is paired.");

} // namespace

class TestBluetoothDialogs : public QObject
{
    Q_OBJECT

    NoPauses noPauses;

private slots:
    void initTestCase()
    {
        // Done once; the tests then load their own one-device world.
        SimHidFacet::registerWith(SimWorld::instance());
    }

    // The RL21 dialog refreshes the pair memory on every tick, connected or not.
    void rl21StateTick()
    {
        QVERIFY(oneDevice("RL21", R"({ "transport": "uvc", "linkState": 1, "remembered": ["Pixel", "", "Tab", ""] })"));
        UiBluetoothDialog dialog;
        // The constructor has already started the polling. The tests call the slots by hand
        // instead of waiting for the intervals.
        QVERIFY(dialog.stateTimer()->isActive());
        dialog.onStateTimerTick();
        QCOMPARE(labelText(&dialog, "currentFirstDeviceLabel"), kNoDevice);
        // Empty slots keep their place: "Tab" stays third and does not move up.
        QCOMPARE(remembered(&dialog), QStringList({"Pixel", "", "Tab", ""}));

        // Replaces the whole memory. Two entries are given, so the third and fourth labels must
        // turn empty and the old "Tab" must go.
        module()->setRemembered({{"Ann", '1'}, {"Bob", '0'}});
        module()->setLinkState(3);
        module()->setConnected({"Bob"});
        dialog.onStateTimerTick();
        // With state 3 the connected name takes the place of the text about no paired device.
        QCOMPARE(labelText(&dialog, "currentFirstDeviceLabel"), QStringLiteral("Bob"));
        QCOMPARE(remembered(&dialog), QStringList({"Ann", "Bob", "", ""}));
        // Connected but no name: the label keeps what it shows.
        module()->setConnected({});
        dialog.onStateTimerTick();
        QCOMPARE(labelText(&dialog, "currentFirstDeviceLabel"), QStringLiteral("Bob"));
    }

    // The TX35+ dialog shows both HID names and clears them when they are empty.
    void plusStateTick()
    {
        QVERIFY(oneDevice("TX35+", R"({ "linkState": 3, "connected": ["Pixel", "Tab"] })"));
        UiBluetoothPlusDialog dialog;
        // The names of this model are read over HID, so the dialog's interface is opened there
        // before the tick.
        dialog.currentBluetooth()->reOpenHid(1, 0);
        dialog.onStateTimerTick();
        QCOMPARE(labelText(&dialog, "currentFirstDeviceLabel"), QStringLiteral("Pixel"));
        QCOMPARE(labelText(&dialog, "currentSecondDeviceLabel"), QStringLiteral("Tab"));
        module()->setConnected({});
        dialog.onStateTimerTick();
        // Unlike the RL21 dialog, which keeps the last name, this one empties both labels when the
        // module reports no names, even though the state is still 3.
        QCOMPARE(labelText(&dialog, "currentFirstDeviceLabel"), QString());
        QCOMPARE(labelText(&dialog, "currentSecondDeviceLabel"), QString());
    }

    // Manual Pairing runs one attempt: the check tick ends it once the state
    // leaves 2; the RL21's 60 s pair tick only ends the animation.
    void manualPairing()
    {
        QVERIFY(oneDevice("RL21", R"({ "transport": "uvc", "linkState": 1 })"));
        UiBluetoothDialog dialog;
        dialog.show();
        // The animation label is judged on a window that is really open.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Starts the attempt on an idle module: the state goes from 1 to 2, and the pair and check
        // timers run side by side.
        dialog.on_manualButton_clicked();
        QCOMPARE(module()->linkState(), 2);
        QCOMPARE(dialog.pairTimer()->interval(), 60000);
        QVERIFY(dialog.pairTimer()->isActive() && dialog.checkTimer()->isActive());
        QVERIFY(labelShown(&dialog, "bluetoothPairingLabel"));
        // The module is still at 2 here, so the end of the animation must not end the attempt.
        dialog.onPairTimerTick();
        QVERIFY(!labelShown(&dialog, "bluetoothPairingLabel"));
        // Reading 2 again keeps the check timer going.
        dialog.onCheckTimerTick();
        QVERIFY(dialog.checkTimer()->isActive());
        // Any state other than 2 ends the attempt; here 3 also becomes the state the dialog holds.
        module()->setLinkState(3);
        dialog.onCheckTimerTick();
        QVERIFY(!dialog.checkTimer()->isActive());
        QCOMPARE(dialog.linkState(), 3);
        // Closing through accept stops the state polling as well, which the end of an attempt
        // leaves running.
        dialog.accept();
        QVERIFY(!dialog.stateTimer()->isActive());
    }

    // A module that refuses the clear keeps its names on screen; pairing
    // starts all the same.
    void clearRefused()
    {
        // The module does not answer command 8, the one this dialog uses to clear the memory.
        QVERIFY(oneDevice("RL21", R"({ "transport": "uvc", "linkState": 1, "remembered": ["Pixel"], "unanswered": [8] })"));
        UiBluetoothDialog dialog;
        // Fills the labels first, since otherwise there would be no name on screen to keep.
        dialog.onStateTimerTick();
        dialog.on_clearButton_clicked();
        QCOMPARE(remembered(&dialog).first(), QStringLiteral("Pixel"));
        QCOMPARE(module()->linkState(), 2);
        QVERIFY(dialog.checkTimer()->isActive());
        // With the command answered again, the same button empties the labels and the module's
        // memory.
        module()->setUnanswered({});
        dialog.on_clearButton_clicked();
        QCOMPARE(remembered(&dialog), QStringList({"", "", "", ""}));
        QCOMPARE(module()->remembered().first().name, QString());
    }

    // Abort leaves the page's interface on the extension unit and ends every timer.
    void plusAbort()
    {
        QVERIFY(oneDevice("TX35+", R"({ "linkState": 1 })"));
        // Stands in for the interface the page owns. It is declared before the dialog that is
        // given its address, so it is destroyed after it.
        IfBluetooth pageBluetooth;
        // Starts from 1, so the 0 expected after the abort is a real change.
        pageBluetooth.setTransport(1);
        UiBluetoothPlusDialog dialog;
        dialog.setBluetooth(&pageBluetooth);
        pageBluetooth.reOpenHid(1, 0);
        dialog.on_manualButton_clicked();
        // An attempt may last 120 s here, twice the 60 s of the RL21 dialog.
        QCOMPARE(dialog.pairTimer()->interval(), 120000);
        QVERIFY(dialog.checkTimer()->isActive());
        // Abort closes the dialog with Rejected and stops the state polling too, so nothing goes
        // on using the page's interface.
        dialog.on_abortButton_clicked();
        QCOMPARE(pageBluetooth.transport(), 0);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.pairTimer()->isActive() && !dialog.checkTimer()->isActive() && !dialog.stateTimer()->isActive());
    }

    // Page 1 shows the connected device and page 3 the pairing prompt. Of the four states only 1
    // starts an attempt: at 0 the link is off, at 2 pairing is already under way, and at 3 a
    // device is there.
    void thirtyEightOpening_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("attempt");
        QTest::newRow("connected") << 3 << 1 << false;
        QTest::newRow("idle: an attempt") << 1 << 3 << true;
        QTest::newRow("off") << 0 << 3 << false;
        QTest::newRow("pairing already") << 2 << 3 << false;
    }

    void thirtyEightOpening()
    {
        QFETCH(int, state);
        QFETCH(int, page);
        QFETCH(bool, attempt);
        QVERIFY(oneDevice("TX38", QStringLiteral(R"({ "linkState": %1 })").arg(state).toUtf8()));
        UiBluetoothThirtyEightDialog dialog;
        // The page is chosen from the state the dialog holds, so the state is set before
        // updatePage.
        dialog.setLinkState(state);
        dialog.updatePage();
        QCOMPARE(dialog.currentPage(), page);
        QCOMPARE(dialog.pairTimer()->isActive(), attempt);
        QCOMPARE(dialog.checkTimer()->isActive(), attempt);
        // An attempt shows at the module as the request "set 38 01"; in the other rows it must not
        // appear at all.
        QCOMPARE(module()->requests().contains("set 38 01"), attempt);
    }

    // An idle module is kept pairable: each attempt's end starts another
    // while it reads 1; a check reading 0 ends the attempts; a device that
    // connects shows page 1 with its name.
    void thirtyEightAttempts()
    {
        QVERIFY(oneDevice("TX38", R"({ "linkState": 1 })"));
        UiBluetoothThirtyEightDialog dialog;
        dialog.setLinkState(1);
        dialog.updatePage();
        // Opening the page on an idle module has already started the first attempt, without a
        // button being pressed.
        QCOMPARE(module()->linkState(), 2);
        // The module reads 2, so the attempt goes on.
        dialog.onCheckTimerTick();
        QVERIFY(dialog.checkTimer()->isActive());
        // The attempt ends with the module idle again: a new one starts.
        module()->setLinkState(1);
        // Empties the request log so that the count of 1 covers just the attempt started by the
        // next tick.
        module()->clearRequests();
        dialog.onPairTimerTick();
        QCOMPARE(module()->requests().count("set 38 01"), 1);
        QVERIFY(dialog.pairTimer()->isActive());
        // The link goes off: the check stops and nothing new starts.
        module()->setLinkState(0);
        module()->clearRequests();
        // Reading 0 stops the check timer without switching the link on again.
        dialog.onCheckTimerTick();
        QVERIFY(!dialog.checkTimer()->isActive());
        QVERIFY(!module()->requests().contains("set 38 01"));
        // Later a phone connects.
        module()->setLinkState(1);
        // The module is idle once more, so the end of the pair interval starts a new attempt,
        // whose check then finds the phone.
        dialog.onPairTimerTick();
        module()->setLinkState(3);
        // State and name are both set before the tick, as one check has to show the page and fill
        // in the label.
        module()->setConnected({"Pixel"});
        dialog.onCheckTimerTick();
        QCOMPARE(dialog.currentPage(), 1);
        QCOMPARE(labelText(&dialog, "pairedDeviceLabel"), QStringLiteral("Pixel"));
        // Unpair, Confirm: the memory is cleared and the prompt shows, no attempt.
        dialog.pairTimer()->stop();
        // The button only leads to page 2, which asks for confirmation; the memory is not touched
        // yet.
        dialog.on_unpairButton_clicked();
        QCOMPARE(dialog.currentPage(), 2);
        module()->clearRequests();
        dialog.on_confirmButton_clicked();
        QCOMPARE(dialog.currentPage(), 3);
        QVERIFY(module()->connected().isEmpty());
        // The complete log since the clear: one request to empty the memory and no "set 38 01"
        // after it.
        QCOMPARE(module()->requests(), QStringList{"set 32 00"});
        QVERIFY(!dialog.pairTimer()->isActive() && !dialog.checkTimer()->isActive());
    }

    void closedDialogAsksNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("RL21") << 0;
        QTest::newRow("TX35+") << 1;
        QTest::newRow("TX38") << 2;
    }

    // Closing the window ends the polling and the attempts: later ticks send nothing.
    void closedDialogAsksNothing()
    {
        QFETCH(int, kind);
        // The RL21 module is reached over UVC and its world entry says so; the other two use the
        // default transport.
        QVERIFY(oneDevice(kind == 0 ? "RL21" : kind == 1 ? "TX35+" : "TX38",
                          kind == 0 ? R"({ "transport": "uvc", "linkState": 1 })" : R"({ "linkState": 1 })"));
        std::unique_ptr<QDialog> dialog;
        // The timers belong to the dialog, which lives until the end of the test, so the plain
        // pointers stay valid.
        QList<QTimer *> timers;
        std::function<void()> ticks;
        // This dialog starts its attempt from updatePage and is driven by two timers; the other
        // two dialogs start theirs with the manual button and poll the state with a third.
        if (kind == 2) {
            auto *d = new UiBluetoothThirtyEightDialog;
            dialog.reset(d);
            d->setLinkState(1);
            d->updatePage();
            timers = {d->pairTimer(), d->checkTimer()};
            ticks = [d] {
                d->onPairTimerTick();
                d->onCheckTimerTick();
            };
        } else {
            // The cast gives both branches of the conditional the common base type.
            BluetoothPairingDialog *d = kind == 0 ? static_cast<BluetoothPairingDialog *>(new UiBluetoothDialog)
                                                  : new UiBluetoothPlusDialog;
            dialog.reset(d);
            d->currentBluetooth()->reOpenHid(1, 0);
            d->on_manualButton_clicked();
            timers = {d->pairTimer(), d->checkTimer(), d->stateTimer()};
            // Includes the manual button, as a click after closing must not start an attempt
            // either.
            ticks = [d] {
                d->onStateTimerTick();
                d->onCheckTimerTick();
                d->onPairTimerTick();
                d->on_manualButton_clicked();
            };
        }
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // Shows that an attempt is running, so finding the timers stopped later means something.
        QVERIFY(timers.first()->isActive());
        // Back to idle, the state in which a tick would start another attempt and move the module
        // to 2.
        module()->setLinkState(1);
        dialog->close();
        for (QTimer *t : timers)
            QVERIFY(!t->isActive());
        // Cleared after the close, so requests made while closing do not count; only the late
        // ticks are judged.
        module()->clearRequests();
        ticks();
        QCOMPARE(module()->requests(), QStringList());
        QCOMPARE(module()->linkState(), 1);
    }

    void tooltips_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("module");
        QTest::addColumn<bool>("thirtyEight");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        // The second name goes on a new line, indented by 34 spaces in language 0 and by 17 in
        // language 3.
        const QString sep34 = "\n" + QString(34, ' ');
        const QString sep17 = "\n" + QString(17, ' ');
        // The version text is the second info entry, "BT 5.0", not the "x" before it. An empty
        // first name is passed over and "Pixel" stands alone.
        QTest::newRow("RL21 connected") << "RL21"
                                        << QByteArray(R"({ "transport": "uvc", "linkState": 3, "connected": ["", "Pixel"], "info": ["x", "BT 5.0"] })")
                                        << false << 0 << "  Bluetooth: BT 5.0\n  Current paired device: \n  Pixel";
        // With the link off neither version nor names are shown, although the module holds both.
        QTest::newRow("TX35+ link off") << "TX35+" << QByteArray(R"({ "linkState": 0, "connected": ["Pixel"], "info": ["x", "BT"] })")
                                        << false << 0 << "  Bluetooth: \n  Current paired device: \n  ";
        QTest::newRow("TX35+ two names") << "TX35+" << QByteArray(R"({ "linkState": 3, "connected": ["Pixel", "Tab"], "info": ["x", "BT"] })")
                                         << false << 0 << "  Bluetooth: BT\n  Current paired device: \n  Pixel" + sep34 + "Tab\n";
        QTest::newRow("TX35+ two names, language 3")
            << "TX35+" << QByteArray(R"({ "linkState": 3, "connected": ["Pixel", "Tab"], "info": ["x", "BT"] })") << false << 3
            << "  Bluetooth: BT\n  Current paired device: \n  Pixel" + sep17 + "Tab\n";
        // The second name is left out here although the module has "Tab", while the line break and
        // indent after the first remain.
        QTest::newRow("TX38 first name only") << "TX38" << QByteArray(R"({ "linkState": 3, "connected": ["Pixel", "Tab"] })")
                                              << true << 0 << "  <b>Paired device</b> \n  Pixel" + sep34;
        // With the first name empty the second takes its place, followed by a line break and no
        // indent.
        QTest::newRow("TX38 second name") << "TX38" << QByteArray(R"({ "linkState": 3, "connected": ["", "Tab"] })")
                                          << true << 0 << "  <b>Paired device</b> \n  Tab\n";
        // State 1 shows the version but no names, since names belong to state 3.
        QTest::newRow("idle module: no names") << "TX35+" << QByteArray(R"({ "linkState": 1, "connected": ["Pixel"], "info": ["x", "BT"] })")
                                               << false << 0 << "  Bluetooth: BT\n  Current paired device: \n  ";
    }

    void tooltips()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, module);
        QFETCH(bool, thirtyEight);
        QFETCH(int, language);
        QFETCH(QString, text);
        QVERIFY(oneDevice(model, module));
        std::unique_ptr<BluetoothInfoTooltip> tip;
        if (thirtyEight)
            tip.reset(new UiInfoThirtyEightForm);
        else
            tip.reset(new UiInfoForm);
        // The language is set before the content is built because the indent of the second name
        // depends on it.
        tip->onSignalLanguage(language);
        // The name has the same form as in the simulated world, "Zolt " and the model, and the
        // content is built for that model.
        tip->updateContent(QStringLiteral("Zolt ") + model);
        QCOMPARE(tip->content(), text);
    }

    // A link state that cannot be read leaves the link as it is.
    void tooltipLeavesTheLinkAfterAFailedRead_data()
    {
        // The link is off in both rows and the module does not answer the request for its state:
        // 22 over HID, 1 over UVC. The third column is the start of the request that would switch
        // the link on.
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("linkOn");
        QTest::newRow("TX35+ over HID") << "TX35+" << QByteArray(R"({ "linkState": 0, "unanswered": [22], "info": ["x", "BT"] })")
                                        << "set 21 ";
        // The space at the end matters: "set 3 " does not match longer numbers such as "set 32
        // 00".
        QTest::newRow("RL21 over UVC") << "RL21" << QByteArray(R"({ "transport": "uvc", "linkState": 0, "unanswered": [1], "info": ["x", "BT"] })")
                                       << "set 3 ";
    }

    void tooltipLeavesTheLinkAfterAFailedRead()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, entry);
        QFETCH(QString, linkOn);
        QVERIFY(oneDevice(model, entry));
        UiInfoForm tip;
        // Leaves in the log only what updateContent itself sends.
        module()->clearRequests();
        tip.updateContent(QStringLiteral("Zolt ") + model);
        // The failed read must not be taken for a link that is off and needs switching on, so the
        // module stays at 0.
        QCOMPARE(module()->linkState(), 0);
        for (const QString &request : module()->requests())
            QVERIFY2(!request.startsWith(linkOn), qPrintable(request));
        // Without a state there are no names either, but the heading is still built.
        QVERIFY(tip.content().endsWith("  Current paired device: \n  "));
    }
};

ORBICON_TEST_MAIN_GUI(TestBluetoothDialogs)
#include "tst_bluetoothdialogs.moc"
