// The real camera hub on a world with a HALO61: choosing the speakerphone
// loads its settings page from the device and a control change reaches the
// device (seen in the world's state file); the hub reads the speakerphone's
// address through the speakerphone interface and runs the web API's audio
// dump in its test dialog.

#include "TestMain.h"

#include "IfSpeakerPhone.h"
#include "PhoneAnswers.h"
#include "PhoneWorld.h"
#include "UiCamera.h"
#include "UiDiagnosticHaloForm.h"
#include "UiSettingHaloForm.h"
#include "UiSpeakerphoneDialog.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

using namespace PhoneWorld;

namespace {

const QString kHaloSerial = QStringLiteral("61000002");

// Report 2 of the speakerphone as the state file shows it; -1 when absent.
int stateReport(const QString &stateFile, int report)
{
    QFile f(stateFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QJsonValue &d : QJsonDocument::fromJson(f.readAll()).object().value("devices").toArray()) {
        const QJsonObject o = d.toObject();
        if (o.value("serialNumber").toString() == kHaloSerial)
            return o.value("speakerphone").toObject().value("values").toObject().value(QString::number(report)).toInt(-1);
    }
    return -1;
}

SimSpeakerphoneFacet *halo()
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
        if (d->serialNumber() == kHaloSerial)
            return d->facet<SimSpeakerphoneFacet>();
    }
    return nullptr;
}

} // namespace

class TestPhoneHub : public QObject
{
    Q_OBJECT

    NoPauses noPauses;
    QTemporaryDir temp;
    std::unique_ptr<UiCamera> hub;

    int haloIndex() const
    {
        for (int i = 0; i < hub->devices().size(); ++i) {
            if (hub->devices().at(i).serialNumber == kHaloSerial)
                return i;
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(temp.isValid());
        SimHidFacet::registerWith(SimWorld::instance());
        SimWorld::instance()->setStateFile(temp.filePath("state.json"));
        UVCZirRegistry::instance()->backgroundMode = false;
        hub = std::make_unique<UiCamera>(nullptr, false);
        QVERIFY(hub->settingHaloPage());
        QVERIFY(hub->diagnosticHaloPage());
        QCOMPARE(hub->page(UiCamera::Page::SettingHalo), static_cast<QWidget *>(hub->settingHaloPage()));
        QCOMPARE(hub->page(UiCamera::Page::DiagnosticHalo), static_cast<QWidget *>(hub->diagnosticHaloPage()));
    }

    void cleanupTestCase()
    {
        hub.reset();
    }

    void choosingTheSpeakerphoneLoadsItsSettings()
    {
        const int index = haloIndex();
        QVERIFY(index >= 0);
        int comboItem = -1;
        for (int i = 0; i < hub->deviceCombo()->count(); ++i) {
            if (hub->listIndexOfComboItem(i) == index)
                comboItem = i;
        }
        QVERIFY(comboItem >= 0);
        hub->deviceCombo()->setCurrentIndex(comboItem);
        UiSettingHaloForm *page = hub->settingHaloPage();
        QTRY_COMPARE(page->deviceNameValue(), QStringLiteral("HALO61"));
        auto *gain = page->findChild<QComboBox *>("gainCombo");
        auto *aec = page->findChild<QComboBox *>("aecCombo");
        QCOMPARE(gain->currentIndex(), 1);
        QCOMPARE(aec->currentIndex(), 0);
        QCOMPARE(page->rememberedValues().noise, 22);

        const QString state = temp.filePath("state.json");
        QTRY_COMPARE(stateReport(state, 2), 1);
        gain->setCurrentIndex(0);
        QTRY_COMPARE(stateReport(state, 2), 0);
        gain->setCurrentIndex(1);
        QTRY_COMPARE(stateReport(state, 2), 1);
    }

    void speakerphoneAddressComesFromItsReport()
    {
        const int index = haloIndex();
        char buffer[32];
        std::memset(buffer, 'x', sizeof buffer);
        QCOMPARE(hub->readIpAddress(buffer, QStringLiteral("HALO61"), index), 0);
        QCOMPARE(QByteArray(buffer), QByteArray("10.0.0.61"));
    }

    void webDumpRunsInTheHubsDialog()
    {
        PhoneAnswers answers;
        answers.saveFile = temp.filePath("hub.dat");
        hub->requestSpeakerDump(QStringLiteral("no such camera"));
        QVERIFY(!hub->speakerDumpDialog());
        hub->requestSpeakerDump(kHaloSerial);
        QVERIFY(hub->speakerDumpDialog());
        hub->speakerDumpDialog()->speakerPhoneObject()->setDumpPauseMs(0);
        QTRY_COMPARE(UiSpeakerphoneDialog::dumpBox() ? UiSpeakerphoneDialog::dumpBox()->text() : QString(),
                     QStringLiteral("Gather audio information success!"));
        QFile f(answers.saveFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), halo()->dumpFile());
        UiSpeakerphoneDialog::dumpBox()->done(QMessageBox::Ok);
    }
};

ORBICON_TEST_MAIN_GUI(TestPhoneHub)
#include "tst_phonehub.moc"
