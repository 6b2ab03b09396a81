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
#include "UiDiagnosticForm.h"
#include "UiDiagnosticHaloForm.h"
#include "UiInfoForm.h"
#include "UiInfoThirtyEightForm.h"
#include "UiPtzForm.h"
#include "Ui_UiPtzForm.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

using namespace BluetoothWorld;

namespace {

QString labelText(QWidget *w, const char *name)
{
    QLabel *l = w ? w->findChild<QLabel *>(QLatin1String(name)) : nullptr;
    return l ? l->text() : QStringLiteral("<no label>");
}

} // namespace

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
        module()->setLinkState(3);
        module()->setConnected({"", "Pixel"});
        UiDiagnosticForm page(nullptr);
        page.onChangeDevice("Zolt RL21", QString());
        page.on_testBluetoothButton_clicked();
        UiBluetoothDialog *dialog = page.bluetoothDialog();
        QVERIFY(dialog);
        QVERIFY(!page.bluetoothPlusDialog() && !page.bluetoothThirtyEightDialog());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->currentBluetooth(), page.pageBluetooth());
        QCOMPARE(labelText(dialog, "currentFirstDeviceLabel"), QStringLiteral("Pixel"));
        QCOMPARE(labelText(dialog, "rememberedFourthDeviceLabel"), QStringLiteral("Old"));
        // A second press replaces the dialog.
        QPointer<UiBluetoothDialog> first = dialog;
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
        QCOMPARE(module()->linkState(), 1);
        QCOMPARE(page.pageBluetooth()->transport(), 1);
        QCOMPARE(labelText(page.bluetoothPlusDialog(), "currentFirstDeviceLabel"), QStringLiteral("No bluetooth device is paired."));
        module()->setLinkState(3);
        module()->setConnected({"", "Tab"});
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
        QVERIFY(!dialog->pairTimer()->isActive());
        // No link switch for this model.
        QVERIFY(!module()->requests().contains("set 21 01"));
    }

    // The info buttons fill their tooltip each time; leaving the button hides it.
    void infoTooltips()
    {
        QVERIFY(oneDevice("TX38", R"({ "linkState": 3, "connected": ["Pixel"] })"));
        UiDiagnosticForm page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.onChangeDevice("Zolt TX38", QString());
        page.on_infoThirtyEightButton_clicked();
        UiInfoThirtyEightForm *tip = page.infoThirtyEightTooltip();
        QVERIFY(tip && tip->isVisible());
        QCOMPARE(tip->geometry(), QRect(40, 45, 190, 83));
        QVERIFY(tip->content().contains("Pixel"));
        module()->setConnected({"Tab"});
        page.on_infoThirtyEightButton_clicked();
        QCOMPARE(page.infoThirtyEightTooltip(), tip);
        QVERIFY(tip->content().contains("Tab"));
        QEvent leave(QEvent::Leave);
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
        QVERIFY(!page.form()->bluetoothButton->isHidden());
        page.on_bluetoothButton_clicked();
        QCOMPARE(module()->linkState(), 2);
        QCOMPARE(page.bluetoothPairTimer()->interval(), 120000);
        QVERIFY(page.bluetoothPairTimer()->isActive() && page.bluetoothCheckTimer()->isActive());
        page.onCheckTimerTick();
        QVERIFY(page.bluetoothCheckTimer()->isActive());
        module()->setLinkState(3);
        page.onCheckTimerTick();
        QVERIFY(!page.bluetoothPairTimer()->isActive() && !page.bluetoothCheckTimer()->isActive());
        // A bar whose module reports no support hides the button.
        module()->setSupport(1);
        page.onChangeDevice("Zolt TX35+", QString());
        QVERIFY(page.form()->bluetoothButton->isHidden());
    }

    void haloMacRow_data()
    {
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
        page.show();
        page.onChangeDevice("HALO63", QString());
        QLabel *mac = page.findChild<QLabel *>("btMacLabel");
        QPushButton *info = page.findChild<QPushButton *>("infoButton");
        QVERIFY(mac && info);
        QCOMPARE(mac->isVisible(), shown);
        QCOMPARE(info->isVisible(), shown);
        if (shown)
            QCOMPARE(mac->text(), QStringLiteral("BT MAC 00:1a:7d:da:71:13"));
    }
};

ORBICON_TEST_MAIN_GUI(TestBluetoothPages)
#include "tst_bluetoothpages.moc"
