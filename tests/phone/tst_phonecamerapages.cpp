// The camera settings and diagnostics pages on a simulated camera with a
// speakerphone side: the speakerphone rows loaded from the device, their
// live writes, a failing read, Cancel and the factory default; the
// diagnostics pictures and counts from the status word (every chosen picture
// is in the resources), the test dialog and the password reset question.

#include "TestMain.h"

#include "FormResources.h"
#include "PhoneWorld.h"
#include "UVCZirRegistry.h"
#include "UiDeviceStatusForm.h"
#include "UiDiagnosticForm.h"
#include "UiResetPasswordDialog.h"
#include "UiSettingForm.h"
#include "UiSpeakerphoneDialog.h"
#include "Ui_UiDiagnosticForm.h"
#include "Ui_UiSettingForm.h"

#include "sim/SimUvcFacet.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

#include <memory>

using namespace PhoneWorld;

namespace {

// The speakerphone settings of the tests' devices, report -> value; every
// value differs from the page's item defaults.
const QMap<int, int> kStored = {{2, 1}, {3, 1}, {4, 7}, {5, 1}, {6, 2}, {7, 1}, {35, 0}, {36, 0}, {37, 1}, {45, 1}, {46, 0}};

// Builds the device configuration with the keys in the map's ascending order: {2: 1, 3: 1} gives {
// "values": { "2": 1, "3": 1 } }. The text in more lands behind the inner brace, so it has to
// bring its own leading comma, as aFailedReadWritesNothing() does.
QByteArray config(const QMap<int, int> &values, const QString &more = QString())
{
    QStringList pairs;
    for (auto it = values.begin(); it != values.end(); ++it)
        pairs << QStringLiteral("\"%1\": %2").arg(it.key()).arg(it.value());
    return QStringLiteral(R"({ "values": { %1 }%2 })").arg(pairs.join(", "), more).toUtf8();
}

// A fragment, not a whole object: it ends in a comma and is valid only in front of another member.
// diagnosticsFor() passes it so that the page has a version to read, which isFirmwareVersionRead()
// checks.
QByteArray firmware()
{
    return R"("firmware": { "version": "1.0.12" },)";
}

// The picture file of a connection label's style sheet; empty without one.
QString pictureOf(const QWidget *label)
{
    // The capture stops at the closing parenthesis and leaves out the resource folder, so the
    // tests compare bare file names and add the folder again for QFile::exists().
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("border-image:url\\(:/images/bin/images/([^)]*)\\)")).match(label->styleSheet());
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

// settingsFor() and diagnosticsFor() put up the device before the page and return an empty pointer
// when that fails. The tests then compare both ends, the page's controls and the device's reports
// and stored bytes. value() and setValue() link report numbers to controls and have to agree with
// each other.
class TestPhoneCameraPages : public QObject
{
    Q_OBJECT

    NoPauses noPauses;

    static int value(const Ui::UiSettingForm *f, int report)
    {
        switch (report) {
        case 2: return f->gainCombo->currentIndex();
        case 3: return f->aecCombo->currentIndex();
        case 4: return f->noiseHorizontalSlider->value();
        case 5: return f->kbPaperCombo->currentIndex();
        case 6: return f->phoneInJackSpeakerphoneCombo->currentIndex();
        case 7: return f->expansionMicMuteCombo->currentIndex();
        case 35: return f->disableDeviceButtonsCombo->currentIndex();
        case 36: return f->displaylinkCombo->currentIndex();
        case 37: return f->autoPowerOnCombo->currentIndex();
        case 45: return f->audioFenceCombo->currentIndex();
        case 46: return f->beamformingCombo->currentIndex();
        }
        return -100;
    }

    // Moves the control itself, so the page's own change handling runs. Qt signals a change only
    // when the value is a new one; setting what the control already shows would send nothing.
    static void setValue(Ui::UiSettingForm *f, int report, int v)
    {
        switch (report) {
        case 2: f->gainCombo->setCurrentIndex(v); break;
        case 3: f->aecCombo->setCurrentIndex(v); break;
        case 4: f->noiseHorizontalSlider->setValue(v); break;
        case 5: f->kbPaperCombo->setCurrentIndex(v); break;
        case 6: f->phoneInJackSpeakerphoneCombo->setCurrentIndex(v); break;
        case 7: f->expansionMicMuteCombo->setCurrentIndex(v); break;
        case 35: f->disableDeviceButtonsCombo->setCurrentIndex(v); break;
        case 36: f->displaylinkCombo->setCurrentIndex(v); break;
        case 37: f->autoPowerOnCombo->setCurrentIndex(v); break;
        case 45: f->audioFenceCombo->setCurrentIndex(v); break;
        case 46: f->beamformingCombo->setCurrentIndex(v); break;
        }
    }

    // The log is cleared before followDevice(), so afterwards it holds the traffic of the load. A
    // test interested in later writes has to clear it once more.
    std::unique_ptr<UiSettingForm> settingsFor(const QString &model, const QByteArray &speakerphone)
    {
        // QVERIFY returns without a value and cannot be used in a function that returns one; the
        // null pointer hands the failure to the caller's QVERIFY(page).
        if (!oneDevice(model, speakerphone))
            return nullptr;
        auto page = std::make_unique<UiSettingForm>(nullptr, nullptr);
        page->show();
        hid()->clearSentReports();
        page->followDevice(model);
        return page;
    }

    std::unique_ptr<UiDiagnosticForm> diagnosticsFor(const QString &model, const QByteArray &speakerphone)
    {
        if (!oneDevice(model, speakerphone, firmware()))
            return nullptr;
        auto page = std::make_unique<UiDiagnosticForm>(nullptr);
        page->show();
        page->onChangeDevice(model, QString());
        return page;
    }

private slots:
    void initTestCase()
    {
        SimHidFacet::registerWith(SimWorld::instance());
        UVCZirRegistry::instance()->backgroundMode = false;
        FormResources::load();
    }

    // ---------------------------------------------------------- settings page

    void speakerphoneRowsLoadFromTheDevice_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QList<int>>("loaded");
        const QList<int> all = kStored.keys();
        QTest::newRow("TX35") << "TX35" << all;
        QTest::newRow("TX35+ after opening its audio interface") << "TX35+" << all;
        QTest::newRow("TX38") << "TX38" << all;
        QTest::newRow("RL46 Pro") << "RL46 Pro" << all;
        QTest::newRow("RL23: rows hidden, values still read") << "RL23" << all;
        QTest::newRow("RL46: nothing read") << "RL46" << QList<int>{};
        QTest::newRow("OPT47 Pro: nothing read") << "OPT47 Pro" << QList<int>{};
    }

    void speakerphoneRowsLoadFromTheDevice()
    {
        QFETCH(QString, model);
        QFETCH(QList<int>, loaded);
        std::unique_ptr<UiSettingForm> page = settingsFor(model, config(kStored));
        QVERIFY(page);
        Ui::UiSettingForm *f = page->form();
        QSet<int> asked;
        for (const QString &r : audioReads())
            asked.insert(r.toInt());
        for (int report : kStored.keys()) {
            // Compares both answers, so it fails for a report that was read although it should not
            // be as well as for one left out.
            QCOMPARE(asked.contains(report), loaded.contains(report));
            if (loaded.contains(report))
                QCOMPARE(value(f, report), kStored.value(report));
        }
        // What the load shows is what the device holds: no other value went out.
        for (const QString &w : audioWrites()) {
            // An entry reads "report=value": "4=7" splits into 4 and 7, and 7 has to equal the
            // stored value of report 4. Writing a stored value back is thus allowed while loading.
            const QStringList kv = w.split('=');
            QCOMPARE(kv.at(1).toInt(), kStored.value(kv.at(0).toInt()));
        }
        // Every speakerphone report went to the audio interface.
        for (const SimHidFacet::SentReport &r : hid()->sentReports()) {
            if (r.bytes.startsWith(QByteArray("\x08\x11", 2)))
                QCOMPARE(r.interfaceIndex, 1);
        }
    }

    void aChangeWritesItsReport_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("report");
        QTest::addColumn<int>("newValue");
        // Each new value differs from kStored, or the control would not signal a change: gain goes
        // from 1 to 0, the slider from 7 to 12, the jack from 2 to 1.
        QTest::newRow("gain") << "TX35" << 2 << 0;
        QTest::newRow("echo cancellation") << "TX35" << 3 << 0;
        QTest::newRow("noise suppression slider") << "TX35" << 4 << 12;
        QTest::newRow("keyboard noise") << "TX35" << 5 << 0;
        QTest::newRow("phone in jack") << "TX35" << 6 << 1;
        QTest::newRow("expansion microphone mute") << "TX35" << 7 << 0;
        QTest::newRow("device buttons, shown") << "TX35" << 35 << 1;
        QTest::newRow("DisplayLink") << "TX35" << 36 << 1;
        QTest::newRow("auto power on") << "TX35" << 37 << 0;
        // The fence row needs the TX38 because the TX35 hides it, see
        // hiddenRowsWriteNothing_data().
        QTest::newRow("audio fence, shown") << "TX38" << 45 << 0;
        QTest::newRow("beamforming") << "TX38" << 46 << 1;
    }

    void aChangeWritesItsReport()
    {
        QFETCH(QString, model);
        QFETCH(int, report);
        QFETCH(int, newValue);
        std::unique_ptr<UiSettingForm> page = settingsFor(model, config(kStored));
        QVERIFY(page);
        hid()->clearSentReports();
        setValue(page->form(), report, newValue);
        // Exactly one entry is expected, "4=12" for the slider, so a change may neither write
        // twice nor touch another report.
        QCOMPARE(audioWrites(), QStringList{QStringLiteral("%1=%2").arg(report).arg(newValue)});
        QCOMPARE(speakerphone()->value(report), newValue);
    }

    // Hidden rows (the TX38's device buttons, the TX35's audio fence) write nothing.
    void hiddenRowsWriteNothing_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("report");
        QTest::newRow("TX38 device buttons") << "TX38" << 35;
        QTest::newRow("TX35 audio fence") << "TX35" << 45;
    }

    void hiddenRowsWriteNothing()
    {
        QFETCH(QString, model);
        QFETCH(int, report);
        std::unique_ptr<UiSettingForm> page = settingsFor(model, config(kStored));
        QVERIFY(page);
        hid()->clearSentReports();
        // Flips a stored 0 or 1: report 35 goes from 0 to 1, report 45 from 1 to 0. The formula
        // fits two-valued settings only; for report 4 with its 7 it would give -6.
        setValue(page->form(), report, 1 - kStored.value(report));
        QCOMPARE(audioWrites(), QStringList());
        QCOMPARE(speakerphone()->value(report), kStored.value(report));
    }

    // A read that fails leaves its control and saved value alone, and the
    // value of the read before it is not written in its place.
    void aFailedReadWritesNothing()
    {
        std::unique_ptr<UiSettingForm> page = settingsFor("TX35", config(kStored, R"(, "unanswered": [5])"));
        QVERIFY(page);
        QCOMPARE(page->form()->kbPaperCombo->currentIndex(), 0);
        // The test is on the start of the entry, so "5=" does not match writes of reports 35 or
        // 45, such as "35=0".
        for (const QString &w : audioWrites())
            QVERIFY2(!w.startsWith(QLatin1String("5=")), qPrintable(w));
        // The failure stays confined to its own report: report 6 still arrives with its 2.
        QCOMPARE(page->form()->phoneInJackSpeakerphoneCombo->currentIndex(), kStored.value(6));
        // Cancel puts back the saved value, still the control's own.
        page->form()->kbPaperCombo->setCurrentIndex(1);
        hid()->clearSentReports();
        page->form()->cancelButton->click();
        QCOMPARE(page->form()->kbPaperCombo->currentIndex(), 0);
    }

    void cancelRestoresAndSaveKeeps()
    {
        std::unique_ptr<UiSettingForm> page = settingsFor("TX35", config(kStored));
        QVERIFY(page);
        Ui::UiSettingForm *f = page->form();
        f->gainCombo->setCurrentIndex(0);
        f->noiseHorizontalSlider->setValue(15);
        // The change has reached the device before any Save, which is why Cancel has to write the
        // old values back and not just reset the controls.
        QCOMPARE(speakerphone()->value(2), 0);
        f->cancelButton->click();
        QCOMPARE(speakerphone()->value(2), kStored.value(2));
        QCOMPARE(speakerphone()->value(4), kStored.value(4));
        QCOMPARE(f->noiseSuppressionEdit->text(), QString::number(kStored.value(4)));

        // Save moves the point that Cancel returns to. Echo cancellation goes from 1 to 0, is
        // saved, then goes back to 1 unsaved; Cancel brings 0, where the value first loaded would
        // have been 1.
        f->aecCombo->setCurrentIndex(0);
        f->saveButton->click();
        f->aecCombo->setCurrentIndex(1);
        f->cancelButton->click();
        QCOMPARE(speakerphone()->value(3), 0);
        QCOMPARE(f->aecCombo->currentIndex(), 0);
    }

    void theHubsFactoryDefaultResetsTheSpeakerphone()
    {
        std::unique_ptr<UiSettingForm> page = settingsFor("TX35", config(kStored));
        QVERIFY(page);
        // Called by name with three int arguments. invokeMethod() returns false when no slot
        // matches, so a renamed slot or changed signature fails here.
        QVERIFY(page->metaObject()->invokeMethod(page.get(), "onFactoryDefault", Q_ARG(int, 0), Q_ARG(int, 0), Q_ARG(int, 255)));
        const QMap<int, int> defaults = SimSpeakerphoneFacet::defaultValues();
        QCOMPARE(speakerphone()->value(2), defaults.value(2));
        // The page shows the device's values again at once.
        QCOMPARE(page->form()->gainCombo->currentIndex(), defaults.value(2));
        QCOMPARE(page->form()->noiseHorizontalSlider->value(), defaults.value(4));
        // The reset leaves the button disabled until loading ends. The test calls finishLoading()
        // itself rather than waiting for it.
        QVERIFY(!page->form()->defaultButton->isEnabled());
        QVERIFY(QMetaObject::invokeMethod(page.get(), "finishLoading"));
        QVERIFY(page->form()->defaultButton->isEnabled());
    }

    // ------------------------------------------------------- diagnostics page

    void diagnosticsFromTheStatusWord_data()
    {
        QTest::addColumn<QString>("model");
        // The status words are decimal because they stand in JSON. Bits 0 to 3 are attached units,
        // bits 4 to 7 their mutes, bit 8 the device's own mute and bit 9 the phone input; on the
        // RL46 Pro bit 14 marks the word as valid and bit 15 tells speakerphones from microphones.
        QTest::addColumn<QByteArray>("speakerphone");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("speakerphones");
        QTest::addColumn<int>("microphones");
        QTest::addColumn<bool>("connected");
        // 16387 is 0x4003: two units on bits 0 and 1 with bit 15 clear, so they count as
        // microphones and the device itself is the one speakerphone.
        QTest::newRow("RL46 Pro, two expansion microphones")
            << "RL46 Pro" << QByteArray(R"({ "status": 16387 })") << "connectionRL46ProMic2.png" << 1 << 2 << true;
        QTest::newRow("RL46 Pro, two expansion speakerphones")
            << "RL46 Pro" << QByteArray(R"({ "status": 49155 })") << "connectionRL46ProHalo3.png" << 3 << 0 << true;
        // A failed read shows as zeros in the record, not as -1, and this model still gets a
        // picture, the one without units.
        QTest::newRow("RL46 Pro, status unreadable")
            << "RL46 Pro" << QByteArray(R"({ "unanswered": [1] })") << "connectionRL46ProHalo0.png" << 0 << 0 << false;
        QTest::newRow("TX35 alone, microphone live")
            << "TX35" << QByteArray(R"({ "status": 0 })") << "connectionTX35Usb2DPLinkNoneHaloOn.png" << 0 << 0 << false;
        // 768 is 0x300: bit 8 mutes the device's own microphone, giving HaloMute, and bit 9 adds
        // PhoneEnabled.
        QTest::newRow("TX35, phone input, own microphone muted")
            << "TX35" << QByteArray(R"({ "status": 768 })") << "connectionTX35Usb2PhoneEnabledDPLinkNoneHaloMute.png" << 0 << 0
            << false;
        // 257 is 0x101: bit 0 is the attached unit, its mute bit 4 is clear, and bit 8 mutes the
        // device's own microphone. The unit is counted under microphones.
        QTest::newRow("TX35, attached speakerphone live, own muted")
            << "TX35" << QByteArray(R"({ "status": 257 })") << "connectionTX35Usb2SpeakerphoneOnDPLinkNoneHaloMute.png" << 0 << 1
            << false;
        QTest::newRow("TX35, attached speakerphone muted")
            << "TX35" << QByteArray(R"({ "status": 17 })") << "connectionTX35Usb2SpeakerphoneMuteDPLinkNoneHaloOn.png" << 0 << 1
            << false;
        QTest::newRow("TX35, status unreadable: no picture, no negative count")
            << "TX35" << QByteArray(R"({ "unanswered": [1] })") << QString() << 0 << 0 << false;
        QTest::newRow("TX35 Pro, one expansion microphone")
            << "TX35 Pro" << QByteArray(R"({ "status": 16385 })") << QString() << 0 << 1 << false;
        QTest::newRow("TX35 Pro, status unreadable")
            << "TX35 Pro" << QByteArray(R"({ "unanswered": [1] })") << QString() << 0 << 0 << false;
        // The count is the picture's: two speakerphones drawn, two counted.
        QTest::newRow("RL23 with two speakerphones")
            << "RL23" << QByteArray(R"({ "status": 3 })") << "connectionRL23Usb2Audio2.png" << 2 << 0 << false;
        // Unlike the TX35, the RL23 has a picture for zero units and shows it after a failed read.
        QTest::newRow("RL23, status unreadable")
            << "RL23" << QByteArray(R"({ "unanswered": [1] })") << "connectionRL23Usb2Audio0.png" << 0 << 0 << false;
    }

    void diagnosticsFromTheStatusWord()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, speakerphone);
        QFETCH(QString, picture);
        QFETCH(int, speakerphones);
        QFETCH(int, microphones);
        QFETCH(bool, connected);
        std::unique_ptr<UiDiagnosticForm> page = diagnosticsFor(model, speakerphone);
        QVERIFY(page);
        QVERIFY(page->isFirmwareVersionRead());
        QCOMPARE(pictureOf(page->form()->connectionLabel), picture);
        // Rows that expect no picture skip this. For the others the right name is not enough,
        // since a style sheet that names a missing resource draws no image.
        if (!picture.isEmpty())
            QVERIFY2(QFile::exists(":/images/bin/images/" + picture), qPrintable(picture));
        const DeviceStatusInfo record = page->statusRecord();
        QCOMPARE(record.speakersConnected, speakerphones);
        QCOMPARE(record.micsConnected, microphones);
        QCOMPARE(page->isSpeakerphoneConnected(), connected);
    }

    // Every picture the TX35 rule can name is drawn.
    void everyTx35PictureExists()
    {
        // Two USB kinds, two phone input states, two display states and six tails make 2 x 2 x 2 x
        // 6 = 48 names. The final count fails if a list is shortened or extended without notice.
        int n = 0;
        for (const QString usb : {"Usb2", "Usb3"})
            for (const QString phoneIn : {"", "PhoneEnabled"})
                for (const QString display : {"Plug", "None"})
                    for (const QString tail : {"HaloOn", "HaloMute", "SpeakerphoneHaloOn", "SpeakerphoneHaloMute",
                                                "SpeakerphoneMuteHaloOn", "SpeakerphoneOnHaloMute"}) {
                        QString t = tail;
                        // The tail is cut at "Halo" because the display part goes in between:
                        // "SpeakerphoneMuteHaloOn" yields "SpeakerphoneMute" in front of DPLink
                        // and "HaloOn" behind the display state. For "HaloOn" the front part is
                        // empty.
                        const QString part = t.left(t.indexOf("Halo"));
                        const QString name = "connectionTX35" + usb + phoneIn + part + "DPLink" + display + t.mid(part.size()) + ".png";
                        QVERIFY2(QFile::exists(":/images/bin/images/" + name), qPrintable(name));
                        ++n;
                    }
        QCOMPARE(n, 48);
    }

    void testDialogIsReplacedAndGetsTheUnitState()
    {
        std::unique_ptr<UiDiagnosticForm> page = diagnosticsFor("RL46 Pro", R"({ "status": 16387 })");
        QVERIFY(page);
        QVERIFY(page->isSpeakerphoneConnected());
        page->form()->testSpeakerphoneButton->click();
        // A QPointer turns null when its object is destroyed, so the test can still ask about this
        // dialog after the second click.
        QPointer<UiSpeakerphoneDialog> first = page->speakerphoneTestDialog();
        QVERIFY(first);
        QCOMPARE(first->parentWidget(), page.get());
        QVERIFY(first->isVisible());
        QVERIFY(first->isSpeakerphoneConnected());
        QCOMPARE(first->deviceNameValue(), QStringLiteral("RL46 Pro"));

        // While the test runs the poll leaves the page alone.
        hid()->clearSentReports();
        page->onUpdateAudioUi();
        QCOMPARE(audioReads(), QStringList());

        page->form()->testSpeakerphoneButton->click();
        // The old dialog has to be destroyed by now; one merely hidden or closed would leave the
        // pointer set.
        QVERIFY(!first);
        QVERIFY(page->speakerphoneTestDialog());
        QVERIFY(page->speakerphoneTestDialog()->isSpeakerphoneConnected());
    }

    void passwordResetQuestionSendsBothResets()
    {
        std::unique_ptr<UiDiagnosticForm> page = diagnosticsFor("RL46 Pro", R"({ "status": 16385 })");
        QVERIFY(page);
        QVERIFY(!page->form()->resetPasswordButton->isHidden());
        page->form()->resetPasswordButton->click();
        QPointer<UiResetPasswordDialog> first = page->passwordResetDialog();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        page->form()->resetPasswordButton->click();
        QVERIFY(!first);
        SimUvcFacet *uvc = device()->facet<SimUvcFacet>();
        // Cleared after the page has loaded, so that the list below holds only what the
        // confirmation causes.
        uvc->clearRequests();
        page->passwordResetDialog()->findChild<QPushButton *>("confirmButton")->click();
        QVERIFY(speakerphone()->passwordWasReset());
        QStringList selectors;
        for (const SimUvcFacet::LoggedRequest &r : uvc->requests()) {
            if (r.bRequest == SimUvcFacet::SetCur)
                selectors << QString::number(r.selector()) + ":" + QString::fromLatin1(r.data.toHex());
        }
        // The selector is decimal and the data hexadecimal: one request on selector 26 with the
        // single byte 0x2C.
        QCOMPARE(selectors, QStringList{"26:2c"});
    }
};

ORBICON_TEST_MAIN_GUI(TestPhoneCameraPages)
#include "tst_phonecamerapages.moc"
