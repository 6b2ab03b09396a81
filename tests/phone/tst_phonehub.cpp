// The real camera hub on a world with a HALO61: choosing the speakerphone
// loads its settings page from the device and a control change reaches the
// device (seen in the world's state file); the hub reads the speakerphone's
// address through the speakerphone interface and runs the web API's audio
// dump without a window.

#include "TestMain.h"

#include "IfSpeakerPhone.h"
#include "PhoneAnswers.h"
#include "PhoneWorld.h"
#include "UiCamera.h"
#include "UiDiagnosticHaloForm.h"
#include "UiSettingHaloForm.h"
#include "UiSpeakerphoneDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QStandardPaths>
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

// One serial number finds the speakerphone in three places: the hub's device list, the simulated
// world and the state file.
const QString kHaloSerial = QStringLiteral("61000002");

// Report 2 of the speakerphone as the state file shows it; -1 when absent.
int stateReport(const QString &stateFile, int report)
{
    QFile f(stateFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // A file that is missing, empty or caught half written yields no devices and so -1. The tests
    // poll this function, so such a moment only costs them another try.
    for (const QJsonValue &d : QJsonDocument::fromJson(f.readAll()).object().value("devices").toArray()) {
        const QJsonObject o = d.toObject();
        if (o.value("serialNumber").toString() == kHaloSerial)
            return o.value("speakerphone").toObject().value("values").toObject().value(QString::number(report)).toInt(-1);
    }
    return -1;
}

// Gives null when the world has no device with this serial number.
SimSpeakerphoneFacet *halo()
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
        if (d->serialNumber() == kHaloSerial)
            return d->facet<SimSpeakerphoneFacet>();
    }
    return nullptr;
}

// Linux keeps one folder for each thread of the process under /proc/self/task, so counting the
// folders counts the threads.
int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

class TestPhoneHub : public QObject
{
    Q_OBJECT

    NoPauses noPauses;
    QTemporaryDir temp;
    // One hub serves all tests of the class. It is released in cleanupTestCase() because a widget
    // must be gone before the application object is.
    std::unique_ptr<UiCamera> hub;

    // Gives a position in hub->devices(), which is not the position in the combo box, or -1 when
    // the speakerphone isn't listed.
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
        // Set before the hub is built, so that the state file already covers what the hub does to
        // the devices at start.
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
        // The combo box has its own order, so each item is asked which device it stands for.
        for (int i = 0; i < hub->deviceCombo()->count(); ++i) {
            if (hub->listIndexOfComboItem(i) == index)
                comboItem = i;
        }
        QVERIFY(comboItem >= 0);
        hub->deviceCombo()->setCurrentIndex(comboItem);
        UiSettingHaloForm *page = hub->settingHaloPage();
        // Choosing the item may return before the page is loaded, so the name is waited for. The
        // values after it are those the device holds: gain 1, echo 0, noise 22.
        QTRY_COMPARE(page->deviceNameValue(), QStringLiteral("HALO61"));
        auto *gain = page->findChild<QComboBox *>("gainCombo");
        auto *aec = page->findChild<QComboBox *>("aecCombo");
        QCOMPARE(gain->currentIndex(), 1);
        QCOMPARE(aec->currentIndex(), 0);
        QCOMPARE(page->rememberedValues().noise, 22);

        const QString state = temp.filePath("state.json");
        // The file must show 1 before the control is moved to 0, or a 0 found there later would
        // prove nothing. The last change puts the device back as it was.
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
        // Filled with a non-zero byte so that the end of the string must have been written by the
        // call; a buffer of zeros would hide a missing terminator.
        std::memset(buffer, 'x', sizeof buffer);
        QCOMPARE(hub->readIpAddress(buffer, QStringLiteral("HALO61"), index), 0);
        QCOMPARE(QByteArray(buffer), QByteArray("10.0.0.61"));
    }

    // A flood of web dumps opens no window and starts no thread: each goes
    // to the one file in the Documents folder, one at a time, and the
    // process's working folder stays where it was.
    void webDumpsOpenNoWindow()
    {
        PhoneAnswers answers;
        // This is the answer a file question would get. The last check finds no such file, so the
        // web dump didn't save through the dialog's way.
        answers.saveFile = temp.filePath("dialog.dat");
        // Windows and threads are counted before the first request, so anything the dumps add
        // shows up against these numbers.
        const int windows = QApplication::topLevelWidgets().size();
        const int threads = threadCount();
        const QString workingFolder = QDir::currentPath();
        QCOMPARE(hub->requestSpeakerDump(QStringLiteral("no such camera")), QString());
        const QString path = hub->requestSpeakerDump(kHaloSerial);
        QCOMPARE(path, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                           + QStringLiteral("/Zolt/Zolt_Tevo/AudioDump/SpeakerDump.dat"));
        QVERIFY(hub->speakerDumpObject());
        // The dump object is reached only after the first request has been made, so the pause is
        // set here and not earlier.
        hub->speakerDumpObject()->setDumpPauseMs(0);
        for (int i = 0; i < 1250; ++i) {
            const QString again = hub->requestSpeakerDump(kHaloSerial);
            // A request is answered either with an empty string or with the one fixed path, never
            // with a second file name.
            QVERIFY(again.isEmpty() || again == path);
            // Events run on every 25th pass, 50 times in all, so the requests meet a dump at
            // different stages and not just at its start.
            if (i % 25 == 0)
                QCoreApplication::processEvents();
        }
        QTRY_VERIFY(!hub->speakerDumpObject()->isDumping() && QFile::exists(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), halo()->dumpFile());
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
        QVERIFY(!UiSpeakerphoneDialog::dumpBox());
        // Two more threads are tolerated for what else the process may start; one thread for each
        // of the 1250 requests would go far beyond that.
        QVERIFY2(threadCount() <= threads + 2, qPrintable(QString::number(threadCount())));
        QCOMPARE(QDir::currentPath(), workingFolder);
        QVERIFY(!QFile::exists(answers.saveFile));
    }
};

ORBICON_TEST_MAIN_GUI(TestPhoneHub)
#include "tst_phonehub.moc"
