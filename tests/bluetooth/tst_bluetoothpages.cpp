// The pages that open the Bluetooth dialogs and tooltips: the camera
// diagnostics page's test button chooses and fills the dialog by model, its
// info buttons fill their tooltips, and the speakerphone diagnostics page
// shows a HALO63's MAC address when its module works.

#include "TestMain.h"

#include "BluetoothWorld.h"
#include "IfBluetooth.h"
#include "UiBluetoothDialog.h"
#include "UiBluetoothPlusDialog.h"
#include "UiBluetoothThirtyEightDialog.h"
#include "UiDeviceStatusForm.h"
#include "UiDiagnosticForm.h"
#include "UiDiagnosticHaloForm.h"
#include "UiInfoForm.h"
#include "UiInfoThirtyEightForm.h"
#include "UiPresentDialog.h"
#include "UiPtzForm.h"
#include "UiScale.h"
#include "UVCZirRegistry.h"
#include "Ui_UiPtzForm.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

#include <memory>

using namespace BluetoothWorld;

namespace {

// A null widget or a missing label gives a marker text, so the comparison fails with a readable
// message instead of a crash. The search goes through all levels of children.
QString labelText(QWidget *w, const char *name)
{
    QLabel *l = w ? w->findChild<QLabel *>(QLatin1String(name)) : nullptr;
    return l ? l->text() : QStringLiteral("<no label>");
}

} // namespace

// Each test that needs a device sets up its own with oneDevice(), so no test relies on the module
// state another one left.
class TestBluetoothPages : public QObject
{
    Q_OBJECT

    NoPauses noPauses;

private slots:
    void initTestCase()
    {
        SimHidFacet::registerWith(SimWorld::instance());
    }

    // The RL21 dialog gets the connected name and the pair memory over the extension unit.
    void rl21Dialog()
    {
        QVERIFY(oneDevice("RL21", R"({ "transport": "uvc", "linkState": 0, "phone": "Pixel", "pairAfterMs": 0,
                                       "remembered": ["Tab", "", "", "Old"] })"));
        // State and names are set before the page opens its dialog. The empty first name checks
        // that the label takes the first name that is not empty.
        module()->setLinkState(3);
        module()->setConnected({"", "Pixel"});
        UiDiagnosticForm page(nullptr);
        page.onChangeDevice("Zolt RL21", QString());
        page.on_testBluetoothButton_clicked();
        UiBluetoothDialog *dialog = page.bluetoothDialog();
        QVERIFY(dialog);
        // The model given to onChangeDevice() decides the dialog, and only one of the three may
        // exist.
        QVERIFY(!page.bluetoothPlusDialog() && !page.bluetoothThirtyEightDialog());
        QVERIFY(dialog->isVisible());
        // The dialog must work on the page's own Bluetooth object, not on a second one for the
        // same device.
        QCOMPARE(dialog->currentBluetooth(), page.pageBluetooth());
        QCOMPARE(labelText(dialog, "currentFirstDeviceLabel"), QStringLiteral("Pixel"));
        // Only the first and fourth memory slots are filled, so this also checks that the empty
        // slots between them do not shift the last name forward.
        QCOMPARE(labelText(dialog, "rememberedFourthDeviceLabel"), QStringLiteral("Old"));
        // A second press replaces the dialog.
        QPointer<UiBluetoothDialog> first = dialog;
        // The QPointer turns null when its dialog is destroyed, so the old dialog has to be gone
        // by the time this click returns. The raw pointer above must not be used after it.
        page.on_testBluetoothButton_clicked();
        QVERIFY(!first);
        QVERIFY(page.bluetoothDialog());
    }

    // The TX35+ dialog turns the link on and shows the first name over HID.
    void plusDialog()
    {
        QVERIFY(oneDevice("TX35+", R"({ "linkState": 0 })"));
        UiDiagnosticForm page(nullptr);
        page.onChangeDevice("Zolt TX35+", QString());
        page.on_testBluetoothButton_clicked();
        QVERIFY(page.bluetoothPlusDialog());
        // The module started at 0, so the click itself switched the link on.
        QCOMPARE(module()->linkState(), 1);
        QCOMPARE(page.pageBluetooth()->transport(), 1);
        QCOMPARE(labelText(page.bluetoothPlusDialog(), "currentFirstDeviceLabel"), QStringLiteral("No bluetooth device is paired."));
        module()->setLinkState(3);
        module()->setConnected({"", "Tab"});
        // The names changed while the dialog was open, and this second click brings them in. The
        // dialog is fetched from the page again because a press may replace it.
        page.on_testBluetoothButton_clicked();
        QCOMPARE(labelText(page.bluetoothPlusDialog(), "currentFirstDeviceLabel"), QStringLiteral("Tab"));
    }

    // The TX38 dialog opens on the page the module's state asks for.
    void thirtyEightDialog()
    {
        QVERIFY(oneDevice("TX38", R"({ "linkState": 3, "connected": ["Pixel"] })"));
        UiDiagnosticForm page(nullptr);
        page.onChangeDevice("Zolt TX38", QString());
        page.on_testBluetoothButton_clicked();
        UiBluetoothThirtyEightDialog *dialog = page.bluetoothThirtyEightDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->currentPage(), 1);
        QCOMPARE(labelText(dialog, "pairedDeviceLabel"), QStringLiteral("Pixel"));
        // The module is already connected, so opening the dialog must not start a pairing attempt.
        QVERIFY(!dialog->pairTimer()->isActive());
        // No link switch for this model.
        QVERIFY(!module()->requests().contains("set 21 01"));
    }

    // The TX12's picture shows the Bluetooth link once the module reports a connected device.
    void tx12PictureFollowsTheLink_data()
    {
        QTest::addColumn<int>("linkState");
        QTest::addColumn<QString>("picture");
        QTest::newRow("connected") << 3 << "connectionTX38BT.png";
        QTest::newRow("idle") << 1 << "connectionTX38.png";
        // The off module is switched on but has no connected device, so its state becomes 1 and
        // the plain picture stays, even though a name is scripted.
        QTest::newRow("off: switched on, idle") << 0 << "connectionTX38.png";
    }

    void tx12PictureFollowsTheLink()
    {
        QFETCH(int, linkState);
        QFETCH(QString, picture);
        QVERIFY(oneDevice("TX12", QStringLiteral(R"({ "linkState": %1, "connected": ["Pixel"] })").arg(linkState).toUtf8(),
                          R"("firmware": { "version": "1.0.12" },)"));
        UiDiagnosticForm page(nullptr);
        page.show();
        page.onChangeDevice("Zolt TX12", QString());
        // Checks that the page has read the firmware version before the picture is updated.
        QVERIFY(page.isFirmwareVersionRead());
        page.onUpdateAudioUi();
        QCOMPARE(page.statusRecord().model, QStringLiteral("Zolt TX12"));
        QLabel *label = page.findChild<QLabel *>("connectionLabel");
        QVERIFY(label);
        // The closing bracket ties the match to the end of the url() entry. On failure the whole
        // style sheet is printed.
        QVERIFY2(label->styleSheet().contains(picture + ")"), qPrintable(label->styleSheet()));
        // Holds for every row: 3 and 1 are at least 1 from the start, and 0 must have been raised
        // by the page.
        QVERIFY(module()->linkState() >= 1);
    }

    // On a large screen each dialog the page opens is scaled with its own
    // font factor: 0.8 for the Bluetooth dialogs, 0.9 for the present dialog.
    void dialogsScaleWithTheirFontFactor_data()
    {
        QTest::addColumn<bool>("bluetoothDialog");
        QTest::addColumn<double>("fontFactor");
        QTest::newRow("Bluetooth") << true << 0.8;
        QTest::newRow("present") << false << 0.9;
    }

    void dialogsScaleWithTheirFontFactor()
    {
        QFETCH(bool, bluetoothDialog);
        QFETCH(double, fontFactor);
        QVERIFY(oneDevice("TX35+", R"({ "linkState": 0 })"));
        constexpr float kScreenFactor = 2.0f;
        UVCZirRegistry::instance()->largeScreen = true;
        setUiScaleFactorOverride(kScreenFactor);
        // A failed check returns from the function at once, so a scope guard restores the global
        // flag and the override. Otherwise later tests would run with large-screen sizes.
        const auto restore = qScopeGuard([] {
            UVCZirRegistry::instance()->largeScreen = false;
            setUiScaleFactorOverride(0.0f);
        });
        UiDiagnosticForm page(nullptr);
        page.onChangeDevice("Zolt TX35+", QString());
        page.onResetStyleSheet();
        // Built directly and never passed through the page, so it keeps the size and fonts from
        // before the page's scaling. It has no parent, so the unique_ptr owns it.
        std::unique_ptr<QWidget> reference;
        QWidget *dialog = nullptr;
        if (bluetoothDialog) {
            reference.reset(new UiBluetoothPlusDialog(nullptr));
            page.on_testBluetoothButton_clicked();
            dialog = page.bluetoothPlusDialog();
        } else {
            reference.reset(new UiPresentDialog(nullptr));
            page.on_testPresentButton_clicked();
            dialog = page.presentDialog();
        }
        QVERIFY(dialog);
        // Width and height are each cut to whole pixels: a width of 401 gives 541.35, so 541.
        QCOMPARE(dialog->size(), QSize(int(reference->width() * 1.35), int(reference->height() * 1.35)));
        int compared = 0;
        for (QWidget *label : reference->findChildren<QWidget *>()) {
            // Widgets of the two dialogs are matched by object name, so those without a name are
            // skipped below. A point size of 0 or less, as Qt reports for a font set in pixels, is
            // skipped too.
            QWidget *scaled = dialog->findChild<QWidget *>(label->objectName());
            const int p = label->font().pointSize();
            // A style sheet's font size replaces the scaled font after the restyle.
            if (!scaled || label->objectName().isEmpty() || p <= 0 || scaled->styleSheet().contains("font-size"))
                continue;
            // For a 10 point font, the Bluetooth factor gives 10 * 0.8 * 1.45 * 1.35 / 2 = 7.83,
            // cut to 7, and the present dialog's 0.9 gives 8.8, cut to 8. The two rows thus tell
            // the factors apart. qMin keeps a font from growing beyond its original size.
            const int limit = int(p * fontFactor * 1.45 * 1.35 / kScreenFactor);
            QCOMPARE(scaled->font().pointSize(), qMin(p, limit));
            ++compared;
        }
        // Without this check the test would pass even if the loop had skipped every widget.
        QVERIFY(compared > 0);
    }

    // The info buttons fill their tooltip each time; leaving the button hides it.
    void infoTooltips()
    {
        QVERIFY(oneDevice("TX38", R"({ "linkState": 3, "connected": ["Pixel"] })"));
        UiDiagnosticForm page(nullptr);
        page.show();
        // A child widget counts as visible only while its parents are shown, so the page has to be
        // on screen before the tooltip is checked.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.onChangeDevice("Zolt TX38", QString());
        page.on_infoThirtyEightButton_clicked();
        UiInfoThirtyEightForm *tip = page.infoThirtyEightTooltip();
        QVERIFY(tip && tip->isVisible());
        QCOMPARE(tip->geometry(), QRect(40, 45, 190, 83));
        QVERIFY(tip->content().contains("Pixel"));
        module()->setConnected({"Tab"});
        page.on_infoThirtyEightButton_clicked();
        // Unlike the dialogs, the tooltip is kept: the second click must refill the same object
        // with the new name.
        QCOMPARE(page.infoThirtyEightTooltip(), tip);
        QVERIFY(tip->content().contains("Tab"));
        QEvent leave(QEvent::Leave);
        // sendEvent() delivers the event before it returns, so the tooltip can be checked at once
        // without moving a real mouse.
        QApplication::sendEvent(page.findChild<QPushButton *>("infoThirtyEightButton"), &leave);
        QVERIFY(!tip->isVisible());
    }

    // The PTZ page's button follows the TX35+ module's support report and
    // runs one pairing attempt, polled until the state leaves 2.
    void ptzPairing()
    {
        QVERIFY(oneDevice("TX35+", R"({ "linkState": 0, "support": 0 })"));
        UiPtzForm page(nullptr);
        page.onChangeDevice("Zolt TX35+", QString());
        // The page is never shown, so isVisible() would be false in any case. isHidden() tells
        // whether the button itself was hidden.
        QVERIFY(!page.form()->bluetoothButton->isHidden());
        page.on_bluetoothButton_clicked();
        QCOMPARE(module()->linkState(), 2);
        // One attempt may last two minutes (120000 ms); the check timer runs beside it to notice
        // an earlier end.
        QCOMPARE(page.bluetoothPairTimer()->interval(), 120000);
        QVERIFY(page.bluetoothPairTimer()->isActive() && page.bluetoothCheckTimer()->isActive());
        // The tick is called by hand instead of waiting for the timer. The state is still 2, so
        // polling goes on.
        page.onCheckTimerTick();
        QVERIFY(page.bluetoothCheckTimer()->isActive());
        module()->setLinkState(3);
        // The state has left 2, so this tick has to stop both timers.
        page.onCheckTimerTick();
        QVERIFY(!page.bluetoothPairTimer()->isActive() && !page.bluetoothCheckTimer()->isActive());
        // A bar whose module reports no support hides the button.
        module()->setSupport(1);
        // The support report is read again on a device change, so the same model is announced once
        // more to make the new value count.
        page.onChangeDevice("Zolt TX35+", QString());
        QVERIFY(page.form()->bluetoothButton->isHidden());
    }

    void haloMacRow_data()
    {
        // The module reports 0 when it works and 1 when it does not, the reverse of the hub's
        // support reply, where 1 means supported.
        QTest::addColumn<int>("support");
        QTest::addColumn<bool>("shown");
        QTest::newRow("working module") << 0 << true;
        QTest::newRow("no module") << 1 << false;
    }

    void haloMacRow()
    {
        QFETCH(int, support);
        QFETCH(bool, shown);
        QVERIFY(oneDevice("HALO63", QStringLiteral(R"({ "support": %1, "mac": "00:1a:7d:da:71:13" })").arg(support).toUtf8(),
                          R"("speakerphone": { "ip": "10.1.2.3" }, "firmware": { "version": "1.0.4.0000000" },)"));
        UiDiagnosticHaloForm page(nullptr);
        // The page must be shown here because the checks use isVisible(), which is false for
        // children of a hidden page.
        page.show();
        page.onChangeDevice("HALO63", QString());
        QLabel *mac = page.findChild<QLabel *>("btMacLabel");
        QPushButton *info = page.findChild<QPushButton *>("infoButton");
        QVERIFY(mac && info);
        QCOMPARE(mac->isVisible(), shown);
        QCOMPARE(info->isVisible(), shown);
        // The text is checked only for a working module; the other row asks only that the label
        // and the button are hidden.
        if (shown)
            QCOMPARE(mac->text(), QStringLiteral("BT MAC 00:1a:7d:da:71:13"));
    }

    // On a large screen the speakerphone page scales its children with
    // itself, and its info form is moved and sized up when made.
    void haloPageScalesOnALargeScreen()
    {
        QVERIFY(oneDevice("HALO63", R"({ "support": 0, "mac": "00:1a:7d:da:71:13" })",
                          R"("speakerphone": { "ip": "10.1.2.3" }, "firmware": { "version": "1.0.4.0000000" },)"));
        // Made before the large-screen flag is set, so its children keep their normal geometry for
        // comparison. Swapping these steps would scale both pages.
        UiDiagnosticHaloForm normal(nullptr);
        UVCZirRegistry::instance()->largeScreen = true;
        const auto restore = qScopeGuard([] { UVCZirRegistry::instance()->largeScreen = false; });
        UiDiagnosticHaloForm large(nullptr);
        // Each of the four values is scaled and cut to a whole number on its own. The info form's
        // (10, 20, 260, 83) becomes (13, 27, 351, 112).
        const auto times = [](const QRect &r) {
            return QRect(int(r.x() * 1.35), int(r.y() * 1.35), int(r.width() * 1.35), int(r.height() * 1.35));
        };
        for (const char *name : {"btMacLabel", "infoButton", "updateButton"}) {
            QWidget *before = normal.findChild<QWidget *>(name);
            QWidget *after = large.findChild<QWidget *>(name);
            QVERIFY2(before && after, name);
            QCOMPARE(after->geometry(), times(before->geometry()));
        }
        large.on_infoButton_clicked();
        // The form is made by the click and found as a child of the page, so it must have the page
        // among its parents.
        UiInfoForm *info = large.findChild<UiInfoForm *>();
        QVERIFY(info);
        QCOMPARE(info->geometry(), times(QRect(10, 20, 260, 83)));
    }
};

// This class is also declared in a source file, so the .moc include below has to stay with it.
ORBICON_TEST_MAIN_GUI(TestBluetoothPages)
#include "tst_bluetoothpages.moc"
