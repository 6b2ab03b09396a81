// The dongle page and the scanned-device list: the list's order, limits and
// duplicates; the page's suffix, its reaction to pairing changes made
// elsewhere, the 20 s pairing time-out and both Retry roads over a simulated
// Zoltlink; and the real hub choosing the dongle, scanning and pairing.

#include "TestMain.h"

#include "BluetoothWorld.h"
#include "IfDongleBT.h"
#include "UiCamera.h"
#include "UiSettingDongleForm.h"
#include "UiSettingListForm.h"

#include "hid/sim/SimDongleFacet.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

using namespace BluetoothWorld;

namespace {

using View = UiSettingDongleForm::View;

// Returns the first simulated device that carries a dongle facet, or null when no device does. The
// tests use the result without a null check, so a world with a dongle has to be loaded before this
// is called.
SimDongleFacet *dongleFacet()
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
        if (SimDongleFacet *f = d->facet<SimDongleFacet>())
            return f;
    }
    return nullptr;
}

// Counts with isHidden() and not isVisible(): the list tests never show their form, and a child of
// an unshown window is not visible even when its row is in use. Row numbers run from 1 to kRows
// inclusive.
int shownRows(const UiSettingListForm &list)
{
    int n = 0;
    for (int k = 1; k <= UiSettingListForm::kRows; ++k)
        n += list.rowFrame(k)->isHidden() ? 0 : 1;
    return n;
}

// Only the dongle, so the default camera object takes it.
bool onlyDongle(const QByteArray &dongle)
{
    releaseCameras();
    // The argument is pasted in as the value of the "dongle" key, so it must be a complete JSON
    // object. Callers wrap the returned bool in QVERIFY, which ends the test if the world did not
    // load.
    return SimWorld::instance()->resetFromJson(R"({ "devices": [ { "vendorId": "0x34a1", "productId": "0x0205",
        "serialNumber": "ZL000001", "name": "Zoltlink", "locationId": "0x14300000",
        "hid": { "interfaces": [ {} ] }, "dongle": )" + dongle + " } ] }");
}

// Two devices for the pairing tests: one that pairs and one marked "pairs": false. An address in
// neither entry, such as the 99-88-77-66-55-4 typed in pairingByAddress, gives the refused
// request.
const QByteArray kNearby = R"({ "nearby": [ { "name": "Halo63 Room", "address": "00-1a-7d-da-71-13" },
                                           { "name": "Mute", "address": "01-02-03-04-05-06", "pairs": false } ] })";

} // namespace

// The page tests call the timer slots by hand and move the world's clock with advanceTime(), so a
// 20 s time-out costs no real waiting. Each test builds its own form; the hub test also polls with
// the QTRY macros, because the hub reacts through the event loop.
class TestDonglePages : public QObject
{
    Q_OBJECT

    NoPauses noPauses;

private slots:
    void initTestCase()
    {
        // Qt Test runs this slot once before the first test, so the registration is in place
        // before a world with a "hid" entry is loaded.
        SimHidFacet::registerWith(SimWorld::instance());
    }

    // ------------------------------------------------------------ list page

    void listOrderAndDuplicates()
    {
        UiSettingListForm list;
        QSignalSpy pair(&list, &UiSettingListForm::pairDevice);
        list.onSendScanDevice("A", "aa-00-00-00-00-01");
        list.onSendScanDevice("B", "aa-00-00-00-00-02");
        list.onSendScanDevice("C", "aa-00-00-00-00-03");
        // The same address under another name keeps its first entry; another
        // letter case is another device.
        list.onSendScanDevice("A again", "aa-00-00-00-00-01");
        // The newest device comes first. The fourth call neither renames "A" nor moves it to the
        // top.
        QCOMPARE(list.names(), QStringList({"C", "B", "A"}));
        list.onSendScanDevice("Upper", "AA-00-00-00-00-01");
        QCOMPARE(list.names(), QStringList({"Upper", "C", "B", "A"}));
        QCOMPARE(shownRows(list), 4);
        // Rows count from 1 while names() counts from 0: after "Upper" took row 1, row 2 is
        // names().at(1), "C". The click must send the name and address of the row as it stands
        // now, not of the second device found.
        QCOMPARE(list.rowLabel(2)->text(), QStringLiteral("C"));
        list.rowButton(2)->click();
        QCOMPARE(pair.size(), 1);
        QCOMPARE(pair.at(0), QVariantList({"C", "aa-00-00-00-00-03"}));
    }

    void listShowsTwentyNewest()
    {
        UiSettingListForm list;
        // The two-digit padding gives each device its own address, 00-00-00-00-00-01 up to
        // 00-00-00-00-00-21; a repeated address would be dropped and spoil the count.
        for (int i = 1; i <= 21; ++i)
            list.onSendScanDevice(QStringLiteral("D%1").arg(i), QStringLiteral("00-00-00-00-00-%1").arg(i, 2, 10, QLatin1Char('0')));
        // The list remembers more than it shows: 21 names are kept, but the 20 rows hold D21 down
        // to D2 and the oldest, D1, has no row.
        QCOMPARE(list.names().size(), 21);
        QCOMPARE(shownRows(list), 20);
        QCOMPARE(list.rowLabel(1)->text(), QStringLiteral("D21"));
        QCOMPARE(list.rowLabel(20)->text(), QStringLiteral("D2"));
        list.onClearBtDeviceList();
        QCOMPARE(shownRows(list), 0);
        // After a clear the list fills from row 1 again, and none of the old entries comes back
        // with the new one.
        list.onSendScanDevice("New", "00-00-00-00-00-99");
        QCOMPARE(shownRows(list), 1);
        QCOMPARE(list.rowLabel(1)->text(), QStringLiteral("New"));
    }

    // ------------------------------------------------------------ dongle page

    void suffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        // The suffix runs from the first digit to the end of the name, not just over the digits:
        // "Halo63 Room" loses its four leading letters and keeps "63 Room". A name without a digit
        // is returned whole.
        QTest::newRow("from the first digit") << "Halo63 Room" << "63 Room";
        QTest::newRow("no digits") << "Speaker" << "Speaker";
        QTest::newRow("empty") << "" << "";
    }

    void suffix()
    {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        QCOMPARE(UiSettingDongleForm::suffixOf(name), suffix);
    }

    // The first look at a paired dongle shows its device; a pairing lost
    // elsewhere shows the unpaired view at the next tick, one made elsewhere
    // shows 1.5 s after its tick.
    void pairingChangesElsewhere()
    {
        QVERIFY(onlyDongle(R"({ "paired": { "name": "Halo63 Room", "address": "00-1a-7d-da-71-13" } })"));
        UiSettingDongleForm page;
        // The spy has to exist before onChangeDevice(), which already emits the suffix for the
        // paired device.
        QSignalSpy suffix(&page, &UiSettingDongleForm::updateDeviceSuffix);
        page.onChangeDevice("Zoltlink", "path");
        QCOMPARE(page.pageState(), int(UiSettingDongleForm::Paired));
        QCOMPARE(page.findChild<QLabel *>("pairedDeviceLabel")->text(), QStringLiteral("Halo63 Room"));
        QCOMPARE(page.findChild<QLabel *>("macAddressLabel")->text(), QStringLiteral("00-1a-7d-da-71-13"));
        // takeLast() reads the newest signal and removes it, so the later checks need a newer one
        // unless several were sent.
        QCOMPARE(suffix.takeLast(), QVariantList({true, "63 Room"}));
        // A second look changes nothing.
        dongleFacet()->clearPaired();
        // The dongle has already lost its pairing here, but the page has looked at this dongle
        // before and does not read it again. The loss comes to light at the refresh tick below.
        page.onChangeDevice("Zoltlink", "path");
        QCOMPARE(page.pageState(), int(UiSettingDongleForm::Paired));

        QVERIFY(page.refreshTimer()->isActive());
        page.onRefreshTimerTick();
        QCOMPARE(page.view(), View::Unpaired);
        QCOMPARE(suffix.takeLast(), QVariantList({false, ""}));

        dongleFacet()->setPaired("Desk 7", SimDongleFacet::addressBytes("11-22-33-44-55-66"));
        page.onRefreshTimerTick();
        // State and view part for a while: the tick sets pageState() to Paired at once, but view()
        // stays Unpaired until onRefreshDongleSetting() runs. Code that needs to know what the
        // user sees must ask view().
        QCOMPARE(page.pageState(), int(UiSettingDongleForm::Paired));
        QCOMPARE(page.view(), View::Unpaired);
        QVERIFY(page.refreshSettingTimer()->isActive());
        QCOMPARE(page.refreshSettingTimer()->interval(), 1500);
        page.onRefreshDongleSetting();
        QCOMPARE(page.view(), View::Paired);
        QCOMPARE(page.findChild<QLabel *>("pairedDeviceLabel")->text(), QStringLiteral("Desk 7"));
        QCOMPARE(suffix.takeLast(), QVariantList({true, "7"}));
    }

    // A listed device that does not pair within 20 s is abandoned with an
    // unpair request; Retry goes back to the list.
    void listedPairingTimesOut()
    {
        QVERIFY(onlyDongle(kNearby));
        UiSettingDongleForm page;
        page.onChangeDevice("Zoltlink", "path");
        QCOMPARE(page.view(), View::Unpaired);
        // Both spies are attached after the first look at the dongle, so signals from
        // onChangeDevice() cannot add to the exact counts below.
        QSignalSpy toList(&page, &UiSettingDongleForm::switchToDeviceList);
        QSignalSpy toPage(&page, &UiSettingDongleForm::switchToPairingStatus);
        // "Mute" answers the pair request but never pairs.
        page.onPairDevice("Mute", "01-02-03-04-05-06");
        QCOMPARE(toPage.size(), 1);
        QCOMPARE(page.view(), View::PairingListed);
        QCOMPARE(page.pairTimer()->interval(), 20000);
        QVERIFY(page.checkTimer()->isActive());
        // A check that finds no pairing leaves the view alone and the attempt running; giving up
        // is left to the pair timer's tick.
        page.onCheckTimerTick();
        QCOMPARE(page.view(), View::PairingListed);
        // Emptying the log first makes sure that the last report read below was sent by the
        // time-out and not by the pair request.
        hid()->clearSentReports();
        page.onPairTimerTick();
        QCOMPARE(page.view(), View::Failure);
        QVERIFY(!page.checkTimer()->isActive() && !page.pairTimer()->isActive());
        // The three bytes are report id 2, then 0x11 and sub-command 0x17, which is 23 in decimal.
        QCOMPARE(hid()->sentReports().last().bytes.left(3), QByteArray("\x02\x11\x17"));
        page.on_retryButton_clicked();
        QCOMPARE(page.pageState(), int(UiSettingDongleForm::Unpaired));
        QCOMPARE(toList.size(), 1);
        QCOMPARE(page.view(), View::Unpaired);
    }

    // Pairing by a typed address: a refused request shows the failure at
    // once and Retry returns to the entry with the address; a good one pairs.
    void pairingByAddress()
    {
        QVERIFY(onlyDongle(kNearby));
        UiSettingDongleForm page;
        page.onChangeDevice("Zoltlink", "path");
        page.on_addButton_clicked();
        QCOMPARE(page.view(), View::AddressEntry);
        QLineEdit *first = page.findChild<QLineEdit *>("lineEdit");
        QVERIFY(first);
        // The last part is a single digit on purpose: after Retry the field must still read "4" as
        // typed, not a padded "04".
        const QStringList bad = {"99", "88", "77", "66", "55", "4"};
        const QStringList good = {"00", "1a", "7d", "da", "71", "13"};
        const char *names[6] = {"lineEdit", "lineEdit_2", "lineEdit_3", "lineEdit_4", "lineEdit_5", "lineEdit_6"};
        // An empty field: nothing happens.
        page.on_pairButton_clicked();
        QCOMPARE(page.view(), View::AddressEntry);
        for (int i = 0; i < 6; ++i)
            page.findChild<QLineEdit *>(names[i])->setText(bad.at(i));
        page.on_pairButton_clicked();
        QCOMPARE(page.view(), View::Failure);
        QVERIFY(!page.addTimer()->isActive());
        page.on_retryButton_clicked();
        QCOMPARE(page.view(), View::AddressEntry);
        QCOMPARE(page.findChild<QLineEdit *>("lineEdit_6")->text(), QStringLiteral("4"));
        for (int i = 0; i < 6; ++i)
            page.findChild<QLineEdit *>(names[i])->setText(good.at(i));
        page.on_pairButton_clicked();
        QCOMPARE(page.view(), View::PairingByAddress);
        QCOMPARE(page.findChild<QLabel *>("pairingDeviceMacLabel")->text(), QStringLiteral("00-1a-7d-da-71-13"));
        QVERIFY(page.addTimer()->isActive());
        // World time and the page's timers are driven separately: the first step lets the dongle
        // finish pairing, the tick then lets the page notice it.
        SimWorld::instance()->advanceTime(1000);
        page.onAddTimerTick();
        QCOMPARE(page.view(), View::Paired);
        QCOMPARE(page.findChild<QLabel *>("pairedDeviceLabel")->text(), QStringLiteral("Halo63 Room"));
        // Success empties the address fields, whereas a failure keeps them for Retry.
        QCOMPARE(first->text(), QString());
        QVERIFY(!page.addTimer()->isActive() && !page.pairTimer()->isActive());
    }

    // ------------------------------------------------------------ real hub

    void hubScanAndPair()
    {
        releaseCameras();
        QFile file(QFINDTESTDATA("data/dongle-world.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(SimWorld::instance()->resetFromJson(file.readAll()));
        UVCZirRegistry::instance()->backgroundMode = false;
        UiCamera hub(nullptr, false);
        QComboBox *combo = hub.deviceCombo();
        int dongleItem = -1;
        // QTRY_VERIFY evaluates its expression again on each try, so the assignment inside it
        // refreshes dongleItem until the hub has listed the dongle. The match is by prefix because
        // the item may carry a suffix, as in "Zoltlink/63 Room".
        QTRY_VERIFY((dongleItem = combo->findText("Zoltlink", Qt::MatchStartsWith)) >= 0);
        UiSettingDongleForm *page = hub.settingDonglePage();
        UiSettingListForm *list = hub.settingListPage();
        QVERIFY(page && list);
        QCOMPARE(hub.page(UiCamera::Page::SettingDongle), static_cast<QWidget *>(page));
        combo->setCurrentIndex(dongleItem);
        QTRY_COMPARE(page->pageState(), int(UiSettingDongleForm::Paired));
        QCOMPARE(page->view(), View::Paired);
        QCOMPARE(page->findChild<QLabel *>("pairedDeviceLabel")->text(), QStringLiteral("Old Speaker"));

        // The unpair button alone is not the whole step; the confirm button has to follow before
        // the dongle is expected to be unpaired.
        page->on_unpairButton_clicked();
        page->on_confirmButton_clicked();
        QCOMPARE(page->view(), View::Unpaired);
        QVERIFY(!dongleFacet()->isPaired());

        hub.openSettingPanel();
        page->findChild<QPushButton *>("scanButton")->click();
        QVERIFY(!list->isHidden());
        QVERIFY(page->isHidden());
        QVERIFY(dongleFacet()->isScanning());
        // Each round moves the world by one second and then reads once, as a scan tick delivers at
        // most one device. Three rounds are enough for the two devices expected.
        for (int second = 0; second < 3; ++second) {
            SimWorld::instance()->advanceTime(1000);
            page->dongle()->onScanTimerTick();
        }
        QCOMPARE(list->names(), QStringList({"Desk Phone", "Halo63 Room"}));
        // Newest first puts "Halo63 Room", found before "Desk Phone", in row 2. One click must
        // swap the pages back, stop the scan and start the pairing.
        list->rowButton(2)->click();
        QVERIFY(!page->isHidden());
        QVERIFY(list->isHidden());
        QVERIFY(!dongleFacet()->isScanning());
        QCOMPARE(page->view(), View::PairingListed);
        SimWorld::instance()->advanceTime(1000);
        page->onCheckTimerTick();
        QCOMPARE(page->view(), View::Paired);
        QCOMPARE(dongleFacet()->pairedName(), QStringLiteral("Halo63 Room"));
        // The hub joins the dongle's name and the page's suffix with a slash. The text is polled
        // because the combo box may be updated later than the page.
        QTRY_COMPARE(combo->currentText(), QStringLiteral("Zoltlink/63 Room"));
    }
};

ORBICON_TEST_MAIN_GUI(TestDonglePages)
#include "tst_donglepages.moc"
