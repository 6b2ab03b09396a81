// The firmware dialog's flashing phases on a simulated camera: what the
// device's ISP status makes the dialog report, which restart command the
// camera gets and how long the dialog waits, the power phase's ticks, and
// two dialogs hearing the library's one check result.

#include "TestMain.h"

#include "FirmwareWorld.h"

#include "KespaZirFWUpdater.h"
#include "UVCZir.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiFwUpdateProcess.h"
#include "system/Paths.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace FirmwareWorld;

namespace {

const QString kSerial = QStringLiteral("SN047");

QString promptOf(const UiFirmwareUpdateDialog &dialog)
{
    return dialog.findChild<QLabel *>(QStringLiteral("promptLabel"))->text();
}

// Every wait a different length, none short enough to run out in a test.
FirmwareDialogIntervals distinctIntervals()
{
    FirmwareDialogIntervals iv;
    iv.dotMs = 600000;
    iv.reprogramMs = 600000;
    iv.reprogramPowerMs = 600000;
    iv.restartTickMs = 600000;
    iv.abNormalMs = 600000;
    iv.restartShortMs = 610000;
    iv.restartRebootMs = 620000;
    iv.restartSpeakerMs = 630000;
    iv.restartLongMs = 640000;
    iv.restartKespaMs = 650000;
    return iv;
}

QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &m : spy)
        out << m.first().toString();
    return out;
}

// The restart commands among the reports the camera got: "reboot",
// "isp restart" (variant 1) and "isp no restart" (variant 2).
QStringList restartCommands(int from)
{
    QStringList out;
    for (const QString &hex : sentHex(from, 3)) {
        if (hex.startsWith(QLatin1String("08 07")))
            out << QStringLiteral("reboot");
        else if (hex.startsWith(QLatin1String("08 0d")))
            out << QStringLiteral("isp restart");
        else if (hex == QLatin1String("08 10 0a"))
            out << QStringLiteral("isp no restart");
    }
    return out;
}

} // namespace

class TestFwPhases : public QObject
{
    Q_OBJECT
    NoWaits m_noWaits;

    // One camera of the model whose ISP status record is fixed to status and text.
    bool useCamera(const QString &model, int status, const QString &text, bool audioHid = false)
    {
        releaseAll();
        const QString firmware =
            QStringLiteral("\"version\":\"1.0.1040.1\",\"status\":%1,\"statusText\":\"%2\"").arg(status).arg(text);
        if (!SimWorld::instance()->resetFromJson(camera(model, 0x0102, kSerial, firmware, true)))
            return false;
        UVCZirPtr zir = getUVCZirInstance(255);
        if (!zir)
            return false;
        zir->reOpenHid(audioHid ? 1 : 0);
        return zir->getHidDeviceType() == (audioHid ? 1 : 0);
    }

private slots:
    void initTestCase()
    {
        KespaZirFWUpdater::getInstance();
    }

    // ST_ERROR: the reason is the digit before the text's last comma.
    void refusalStatus_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("page"); // empty: the page is not a failure page
        const QString incompatible = QStringLiteral("This firmware is incompatible with the selected device!");
        const QString downgrade = QStringLiteral("Firmware version cannot be downgraded!");
        QTest::newRow("0,3, does not fit") << "0,3," << QStringList{"WRONG_FW"} << incompatible;
        QTest::newRow("1,2, downgrade") << "1,2," << QStringList{"CANT_DOWNGRADE"} << downgrade;
        QTest::newRow("2,3 reason before the last comma") << "2,3" << QStringList{"CANT_DOWNGRADE"} << downgrade;
        QTest::newRow("3,5, power") << "3,5," << QStringList() << QString();
        QTest::newRow("no comma") << "3" << QStringList() << QString();
        QTest::newRow("empty") << "" << QStringList() << QString();
    }
    void refusalStatus()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, messages);
        QFETCH(QString, page);
        QVERIFY(useCamera(QStringLiteral("OPT47 Pro"), SimFirmwareFacet::Error, text));
        UiFirmwareUpdateDialog dialog;
        dialog.setIntervals(distinctIntervals());
        dialog.deviceName = QStringLiteral("Zolt OPT47 Pro");
        dialog.state = UiFirmwareUpdateDialog::StateUpdating;
        // The upload's end starts the status poll for this model.
        dialog.onUploadFinish(UiFwUpdateProcess::CODE_SUCCESS);
        QVERIFY(dialog.reprogramPolling());
        QSignalSpy msgs(&dialog, &UiFirmwareUpdateDialog::updateMsg);
        QSignalSpy reboot(&dialog, &UiFirmwareUpdateDialog::ispReboot);

        dialog.onReprogramTimerTimeout();
        QCOMPARE(texts(msgs), messages);
        // A refused file ends the restart the hub waits for.
        QList<bool> reboots;
        for (const QList<QVariant> &r : reboot)
            reboots << r.first().toBool();
        QCOMPARE(reboots, page.isEmpty() ? QList<bool>() : QList<bool>{false});
        // A refusal ends the poll; any other reason leaves it running.
        QCOMPARE(dialog.reprogramPolling(), page.isEmpty());
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
        QCOMPARE(ok->isVisibleTo(&dialog), !page.isEmpty());
        if (!page.isEmpty()) {
            QCOMPARE(promptOf(dialog), page);
            QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("warningLabel"))->isVisibleTo(&dialog));
        }
        // The camera is back on its video HID interface after the error.
        QCOMPARE(getUVCZirInstance(255)->getHidDeviceType(), 0);
    }

    // ST_REBOOT: the second part of a two-part model, or the restart command
    // and the wait that follows it.
    void rebootStatus_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("audioHid");
        QTest::addColumn<QString>("component"); // a second part: its component
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("wait");
        const FirmwareDialogIntervals iv = distinctIntervals();
        QTest::newRow("TX35+ video part") << "TX35+" << false << "RLA35+" << QStringList() << -1;
        QTest::newRow("TX12 video part") << "TX12" << false << "RLA35+" << QStringList() << -1;
        QTest::newRow("RL46 Pro video part") << "RL46 Pro" << false << "RLA46" << QStringList() << -1;
        QTest::newRow("TX35+ audio part") << "TX35+" << true << "" << QStringList{"reboot"} << iv.restartRebootMs;
        QTest::newRow("RL46 Pro audio part")
            << "RL46 Pro" << true << "" << QStringList{"isp restart", "isp no restart"} << iv.restartRebootMs;
        QTest::newRow("OPT47 Pro") << "OPT47 Pro" << false << "" << QStringList{"isp no restart"} << iv.restartRebootMs;
        QTest::newRow("OPT14") << "OPT14" << false << "" << QStringList{"isp no restart"} << iv.restartRebootMs;
        QTest::newRow("TX35 Pro audio part")
            << "TX35 Pro" << true << "" << QStringList{"isp no restart"} << iv.restartRebootMs;
        QTest::newRow("OPT49HI") << "OPT49HI" << false << "" << QStringList{"reboot"} << iv.restartRebootMs;
        QTest::newRow("RL23") << "RL23" << false << "" << QStringList{"reboot"} << iv.restartRebootMs;
        QTest::newRow("HALO61") << "HALO61" << false << "" << QStringList() << iv.restartSpeakerMs;
        QTest::newRow("HALO63") << "HALO63" << false << "" << QStringList{"isp restart"} << iv.restartSpeakerMs;
        QTest::newRow("Expansion HALO") << "Expansion HALO" << false << "" << QStringList{"isp restart"}
                                        << iv.restartSpeakerMs;
        QTest::newRow("HALO80") << "HALO80" << false << "" << QStringList{"isp restart"} << iv.restartLongMs;
        QTest::newRow("any other model") << "OPT31" << false << "" << QStringList() << iv.restartShortMs;
    }
    void rebootStatus()
    {
        QFETCH(QString, model);
        QFETCH(bool, audioHid);
        QFETCH(QString, component);
        QFETCH(QStringList, commands);
        QFETCH(int, wait);
        QVERIFY(useCamera(model, SimFirmwareFacet::RebootReady, QString(), audioHid));
        UiFirmwareUpdateDialog dialog;
        dialog.setIntervals(distinctIntervals());
        dialog.deviceName = QStringLiteral("Zolt ") + model;
        dialog.state = UiFirmwareUpdateDialog::StateUpdating;
        QObject::disconnect(&dialog, &UiFirmwareUpdateDialog::firmwareUpload, nullptr, nullptr);
        QSignalSpy uploads(&dialog, &UiFirmwareUpdateDialog::firmwareUpload);
        QSignalSpy msgs(&dialog, &UiFirmwareUpdateDialog::updateMsg);
        const int sentBefore = hid()->sentReports().size();

        dialog.onReprogramTimerTimeout();
        QCOMPARE(restartCommands(sentBefore), commands);
        QCOMPARE(dialog.restartWaitMs(), wait);
        if (!component.isEmpty()) {
            QCOMPARE(uploads.count(), 1);
            const QList<QVariant> args = uploads.first();
            QCOMPARE(args.at(0).toString(), component);
            QVERIFY2(args.at(1).toString().endsWith(QLatin1String(".audio.dat")), qPrintable(args.at(1).toString()));
            QCOMPARE(args.at(2).toString(), Paths::firmwarePartsDir() + QLatin1Char('/'));
            QCOMPARE(texts(msgs), QStringList());
        } else {
            QCOMPARE(uploads.count(), 0);
            QCOMPARE(texts(msgs), QStringList{"UPDATING,90"});
            QVERIFY(promptOf(dialog).startsWith(QLatin1String("Device is restarting")));
        }
    }

    // ST_POWERISP: the first tick only arms the power timer; later ticks
    // report the part's progress; the timer's end is the restart wait.
    void powerPhaseTicks_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("pollStops");
        QTest::addColumn<int>("wait");
        const FirmwareDialogIntervals iv = distinctIntervals();
        QTest::newRow("OPT47 Pro at the end") << "OPT47 Pro" << "2,1" << 90 << true << iv.restartShortMs;
        QTest::newRow("OPT47 Pro half way") << "OPT47 Pro" << "1,2" << 0 << false << iv.restartShortMs;
        QTest::newRow("Expansion HALO") << "Expansion HALO" << "2,1" << 90 << true << iv.restartSpeakerMs;
        QTest::newRow("HALO63") << "HALO63" << "2,1" << 90 << true << iv.restartSpeakerMs;
    }
    void powerPhaseTicks()
    {
        QFETCH(QString, model);
        QFETCH(QString, text);
        QFETCH(int, percent);
        QFETCH(bool, pollStops);
        QFETCH(int, wait);
        QVERIFY(useCamera(model, 7, text));
        UiFirmwareUpdateDialog dialog;
        dialog.setIntervals(distinctIntervals());
        dialog.deviceName = QStringLiteral("Zolt ") + model;
        dialog.state = UiFirmwareUpdateDialog::StateUpdating;
        dialog.onUploadFinish(UiFwUpdateProcess::CODE_SUCCESS);
        QVERIFY(dialog.reprogramPolling());
        QSignalSpy msgs(&dialog, &UiFirmwareUpdateDialog::updateMsg);

        dialog.onReprogramTimerTimeout();
        QCOMPARE(texts(msgs), QStringList());
        QVERIFY(dialog.powerPhaseRunning());
        QCOMPARE(dialog.reprogramStatusCount, 1);

        dialog.onReprogramTimerTimeout();
        QCOMPARE(texts(msgs), QStringList{QStringLiteral("UPDATING,%1").arg(percent)});
        QVERIFY(dialog.powerPhaseRunning());
        QCOMPARE(dialog.reprogramPolling(), !pollStops);
        QCOMPARE(dialog.reprogramStatusCount, 2);
        QVERIFY(!dialog.restartPending());

        dialog.onReprogramPowerTimerTimeout();
        QVERIFY(promptOf(dialog).startsWith(QLatin1String("Device is restarting")));
        QVERIFY(!dialog.powerPhaseRunning());
        QVERIFY(!dialog.reprogramPolling());
        QCOMPARE(dialog.restartWaitMs(), wait);
        // The power timer's end reports nothing of its own.
        QCOMPARE(msgs.count(), 1);
    }

    // Progress of a part that the device counts past its end stays within
    // the model's window.
    void progressPastThePartStaysInTheWindow()
    {
        QVERIFY(useCamera(QStringLiteral("OPT14"), SimFirmwareFacet::Progress, QStringLiteral("2,2")));
        SimFirmwareFacet *fw = firmware();
        QVERIFY(fw);
        UiFirmwareUpdateDialog dialog;
        dialog.setIntervals(distinctIntervals());
        dialog.deviceName = QStringLiteral("Zolt OPT14");
        QSignalSpy msgs(&dialog, &UiFirmwareUpdateDialog::updateMsg);
        // The second of two parts with 250 in the last byte is past 100 %.
        QCOMPARE(UiFirmwareUpdateDialog::reprogramPercent("2,2", 250, 40, 90), 90);
        QCOMPARE(UiFirmwareUpdateDialog::reprogramPercent("1,2", 50, 40, 90), 52);
        dialog.onReprogramTimerTimeout();
        QCOMPARE(texts(msgs), QStringList{"UPDATING,65"});
    }

    // Every dialog hears the library's check result; only one that asked
    // for a check goes on with it.
    void aCheckResultNobodyAskedForIsIgnored_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid") << true;
        QTest::newRow("not valid") << false;
    }
    void aCheckResultNobodyAskedForIsIgnored()
    {
        QFETCH(bool, valid);
        QVERIFY(useCamera(QStringLiteral("OPT47 Pro"), SimFirmwareFacet::Ready, QString()));
        UiFirmwareUpdateDialog first;
        UiFirmwareUpdateDialog second;
        QSignalSpy firstMsgs(&first, &UiFirmwareUpdateDialog::updateMsg);
        QSignalSpy secondMsgs(&second, &UiFirmwareUpdateDialog::updateMsg);
        const int serialSwitches = firmware()->serialSwitches();
        emit KespaZirFWUpdater::getInstance()->firmwareCheckResult(valid);
        QCoreApplication::processEvents();
        QCOMPARE(texts(firstMsgs), QStringList());
        QCOMPARE(texts(secondMsgs), QStringList());
        QCOMPARE(first.state, int(UiFirmwareUpdateDialog::StateChecked));
        QCOMPARE(second.state, int(UiFirmwareUpdateDialog::StateChecked));
        // Nobody switched the camera to its serial port for a file it never asked about.
        QCOMPARE(firmware()->serialSwitches(), serialSwitches);
    }

    // A new check leaves nothing of the replug page of an update given up.
    void aNewCheckHidesTheReplugPage()
    {
        QVERIFY(useCamera(QStringLiteral("OPT47 Pro"), SimFirmwareFacet::Ready, QString()));
        UiFirmwareUpdateDialog dialog;
        qint64 now = 0;
        dialog.setClock([&now] { return now; });
        dialog.setIntervals(distinctIntervals());
        dialog.deviceName = QStringLiteral("Zolt OPT47 Pro");
        // Six ticks without the device start the countdown; ten minutes on, the replug page.
        QVERIFY(SimWorld::instance()->resetFromJson("[]"));
        for (int i = 0; i < 6; ++i)
            dialog.onReprogramTimerTimeout();
        now += 600 * 1000;
        dialog.onAbNormalTimeout();
        auto *replug = dialog.findChild<QLabel *>(QStringLiteral("replugLabel"));
        QVERIFY(replug->isVisibleTo(&dialog));
        dialog.prepareCheck();
        QVERIFY(!replug->isVisibleTo(&dialog));
    }

    // The code-4 page: the incompatible text without the red warning of the updating page.
    void fileNotCorrectPageDropsTheWarning()
    {
        QVERIFY(useCamera(QStringLiteral("OPT51"), SimFirmwareFacet::Ready, QString()));
        UiFirmwareUpdateDialog dialog;
        dialog.deviceName = QStringLiteral("Zolt OPT51");
        auto *warning = dialog.findChild<QLabel *>(QStringLiteral("warningLabel"));
        warning->show(); // as the updating page of these models shows it
        QSignalSpy msgs(&dialog, &UiFirmwareUpdateDialog::updateMsg);
        dialog.onUploadFinish(UiFwUpdateProcess::CODE_FILE_NOT_CORRECT);
        QCOMPARE(texts(msgs), QStringList{"WRONG_FW"});
        QCOMPARE(promptOf(dialog), QStringLiteral("This firmware is incompatible with the selected device!"));
        QVERIFY(!warning->isVisibleTo(&dialog));
    }
};

ORBICON_TEST_MAIN_GUI(TestFwPhases)
#include "tst_fwphases.moc"
