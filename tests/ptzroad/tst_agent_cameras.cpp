// The bridge's camera list, update reports and ready-made commands against a
// stand-in executor, and the executor's camera, PTZ and preset handlers
// against a hub that records what it was asked.

#include "TestMain.h"

#include "AgentTestSupport.h"

#include "CommandHub.h"
#include "UiCMSManager.h"
#include "ZirAgent.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <memory>

namespace {

// One camera of the camera-list answer: 15 fields.
QString cameraText(const QString &id, const QString &model, const QString &state = QStringLiteral("READY"),
                   const QString &tag = QStringLiteral("RL"), const QString &section = QStringLiteral("S23"),
                   int ai = 0, int diag = 1)
{
    return QStringLiteral("%1,%2,%3,%4,1.0.23.4,%5,1,1,0,%6,1,%7,0,10.0.0.%8,00:11:22:33:44:55")
        .arg(id, model, section, tag, state)
        .arg(ai)
        .arg(diag)
        .arg(id.right(1));
}

QStringList idsOf(const QList<AgentCameraInfo> &cameras)
{
    QStringList ids;
    for (const AgentCameraInfo &c : cameras)
        ids << c.UvcId;
    return ids;
}

// Writes down each hub call as one line of text, in order, so that a test can compare what the
// executor's handlers asked for, or that they asked for nothing.
class RecordingHub : public StubCommandHub
{
public:
    QStringList calls;
    QMap<QString, QByteArray> pictures; // by UVC id; missing: the read fails

    QString getZirUpdateProportion(const QString &id) override
    {
        calls << "proportion " + id;
        // One id has weights; other ids get an empty string, which executorAnswersTheUpdateWeights
        // uses as the unknown camera.
        return id == "46000001" ? id + ",20,40,40" : QString();
    }
    void setPtzValue(const QString &id, int pan, int tilt, int zoom) override
    {
        calls << QStringLiteral("value %1 %2 %3 %4").arg(id).arg(pan).arg(tilt).arg(zoom);
    }
    void runPtzAction(const QString &id, int kind, int value) override
    {
        calls << QStringLiteral("move %1 %2 %3").arg(id).arg(kind).arg(value);
    }
    void runPresetCommand(const QString &id, int preset, int action) override
    {
        calls << QStringLiteral("preset %1 %2 %3").arg(id).arg(preset).arg(action);
    }
    bool getPresetImage(const QString &id, int preset, QByteArray &out) override
    {
        // Recorded before the lookup, so failed reads count as well. The retry test at the end
        // relies on this.
        calls << QStringLiteral("picture %1 %2").arg(id).arg(preset);
        if (!pictures.contains(id))
            return false;
        out = pictures.value(id);
        return true;
    }
};

} // namespace

// The first part drives a ZirAgent whose requests land in FakeExecutor. The part from
// executorPtzHandlers on builds its own UiCMSManager over a RecordingHub and leaves the agent from
// init() aside.
class TestAgentCameras : public QObject
{
    Q_OBJECT

    std::unique_ptr<ZirAgent> agent;
    // Declared after the agent, whose raw pointer it is given, so that it is destroyed first at
    // the end.
    std::unique_ptr<FakeExecutor> executor;
    FakeClock clock;

    // Delivers a list as if the manager had answered, without a request before it. Records are
    // joined by the same comma that separates their fields, so the agent can tell them apart only
    // by counting 15 fields. No cameras give an empty text.
    void giveList(const QStringList &cameras)
    {
        agent->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, cameras.join(QLatin1Char(',')));
    }

private slots:
    void init()
    {
        agent = std::make_unique<ZirAgent>();
        // Time for the agent comes from this clock, which lets videoStartFailures run into a
        // timeout without really waiting for it.
        agent->setClock(clock.source());
        executor = std::make_unique<FakeExecutor>(agent.get());
    }

    void listRecordsFromTheAnswer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        const QString a = cameraText("46000001", "RL46");
        const QString b = cameraText("47000002", "OPT47 Pro", "BUSY");
        QTest::newRow("two cameras, 30 fields") << a + "," + b << QStringList{"46000001", "47000002"};
        // Sections 0 to 13 are 14 of the 15 fields, so the text has 15 + 14 = 29. The incomplete
        // record is dropped as a whole, not filled with blanks.
        QTest::newRow("29 fields: the short group is lost") << a + "," + b.section(',', 0, 13)
                                                            << QStringList{"46000001"};
        // An empty text must give no camera at all, not one camera with empty fields.
        QTest::newRow("empty answer") << QString() << QStringList();
        // The empty model still counts as a field, so the record after it starts at the right
        // place and is kept.
        QTest::newRow("a group without a model name")
            << cameraText("99", "") + "," + a << QStringList{"46000001"};
    }
    void listRecordsFromTheAnswer()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        agent->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, text);
        QCOMPARE(idsOf(agent->cameraList()), ids);
        // The stored reply is the untouched text, including the parts that the list left out.
        QCOMPARE(agent->reply(ZirAgent::CMD_GET_ALLCAM_INFO), text);
    }

    void recordFieldsAndStatusWords_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("status");
        QTest::newRow("ready") << "READY" << "Ready";
        QTest::newRow("busy") << "BUSY" << "Used";
        QTest::newRow("updating") << "UPDATING" << "Updating";
        // A word without a translation is passed on as it came.
        QTest::newRow("other") << "OFFLINE" << "OFFLINE";
    }
    void recordFieldsAndStatusWords()
    {
        QFETCH(QString, state);
        QFETCH(QString, status);
        // AI support 1 and diagonal support 0 are the reverse of the defaults, so reading one in
        // place of the other would show.
        giveList({cameraText("46000001", "RL46", state, "RL", "S23", 1, 0)});
        const AgentCameraInfo info = agent->cameraList().value(0);
        QCOMPARE(info.Status, status);
        QCOMPARE(info.DevType, QStringLiteral("RL46"));
        QCOMPARE(info.UpdateSection, QStringLiteral("S23"));
        QCOMPARE(info.ProductTag, QStringLiteral("RL"));
        QCOMPARE(info.FwVer, QStringLiteral("1.0.23.4"));
        QCOMPARE(info.AISupport, 1);
        QCOMPARE(info.DiagImageSupport, 0);
        QCOMPARE(info.IpAddress, QStringLiteral("10.0.0.1"));
        QCOMPARE(info.MacAddress, QStringLiteral("00:11:22:33:44:55"));
        // A camera listed while no update runs counts as complete. The three weights must add up
        // to 100 because the total progress is made of them.
        QCOMPARE(info.Progress, 100);
        QCOMPARE(info.DownloadWeight + info.UploadWeight + info.UpdateWeight, 100);
    }

    void firmwareOfferIsMatchedByLineAndSection()
    {
        // The first offer has the right line but section S24, so it must be passed over although
        // it comes first and has the higher version. The last field of the second offer is the one
        // that ends up in ForceUpdateEndVer.
        agent->setOtaFirmwareList({{"RL", "S24", "9.9", "1", "2"}, {"RL", "S23", "1.1.0", "1.0.0", "1.0.9"}});
        giveList({cameraText("46000001", "RL46"), cameraText("47000002", "OPT47", "READY", "OPT", "S23")});
        const QList<AgentCameraInfo> cameras = agent->cameraList();
        QCOMPARE(cameras.at(0).OtaFwVer, QStringLiteral("1.1.0"));
        QCOMPARE(cameras.at(0).ForceUpdateEndVer, QStringLiteral("1.0.9"));
        // The section S23 matches an offer here but the line OPT does not, so the camera has no
        // offer.
        QCOMPARE(cameras.at(1).OtaFwVer, QString());
    }

    void currentCameraFollowsTheList()
    {
        giveList({cameraText("46000001", "RL46"), cameraText("47000002", "OPT47")});
        // Nothing was current before, so the first camera of the list becomes it.
        QCOMPARE(agent->getCurrentUvcId(), QStringLiteral("46000001"));
        agent->setCurrentUvcId("47000002");
        // With several cameras listed, a current id that is still among them is kept instead of
        // falling back to the first.
        giveList({cameraText("46000001", "RL46"), cameraText("47000002", "OPT47")});
        QCOMPARE(agent->getCurrentUvcId(), QStringLiteral("47000002"));
        // One camera left: it is the page's camera, whatever was current.
        giveList({cameraText("46000001", "RL46")});
        QCOMPARE(agent->getCurrentUvcId(), QStringLiteral("46000001"));
        // Not while busy.
        agent->setCurrentUvcId("47000002");
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "BUSY");
        giveList({cameraText("46000001", "RL46")});
        QCOMPARE(agent->getCurrentUvcId(), QStringLiteral("47000002"));
    }

    void deviceChangesReachThePageOnce()
    {
        QSignalSpy first(agent.get(), &ZirAgent::firstInfoCompleted);
        QSignalSpy changed(agent.get(), &ZirAgent::deviceChanged);
        giveList({cameraText("46000001", "RL46")});
        // The same list again is no news, and the first list is announced by firstInfoCompleted
        // alone, so deviceChanged stays at 0.
        giveList({cameraText("46000001", "RL46")});
        QCOMPARE(first.count(), 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(agent->takeDeviceChangedFlag(), false);

        // The count changed.
        giveList({cameraText("46000001", "RL46"), cameraText("47000002", "OPT47")});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(agent->takeDeviceChangedFlag(), true);
        // Taking the flag clears it, so one change is reported to one caller once.
        QCOMPARE(agent->takeDeviceChangedFlag(), false);

        // A plug event asks for the list; the next list raises the flag even
        // with the same count.
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_ZIR_STAT_EVENT, QString());
        // The event itself carries no cameras; the agent sends this request on its own.
        QCOMPARE(executor->received.last().first, int(ZirAgent::CMD_GET_ALLCAM_INFO));
        giveList({cameraText("46000001", "RL46"), cameraText("47000002", "OPT47")});
        QCOMPARE(agent->takeDeviceChangedFlag(), true);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(first.count(), 1);
    }

    void modelKeys_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("key");
        // The plus sign is spelled out, blanks are removed and letters are raised to capitals.
        // "Content Camera" is shortened to "CT", where the blank and case rules alone would give
        // "OPT14CONTENTCAMERA".
        QTest::newRow("plus") << "OPT31+" << "OPT31PLUS";
        QTest::newRow("blank and case") << "RL46 Pro2" << "RL46PRO2";
        QTest::newRow("content camera") << "OPT14 Content Camera" << "OPT14CT";
    }
    void modelKeys()
    {
        QFETCH(QString, model);
        QFETCH(QString, key);
        giveList({cameraText("46000001", model)});
        QCOMPARE(agent->getDeviceType("46000001"), key);
        // An id that is not listed gives an empty key and index -1, so callers have to check
        // before they use either.
        QCOMPARE(agent->getDeviceType("12345678"), QString());
        QCOMPARE(agent->indexOfUvcId("46000001"), 0);
        QCOMPARE(agent->indexOfUvcId("12345678"), -1);
    }

    void updateProgressIsWeightedAndNeverGoesBack()
    {
        giveList({cameraText("46000001", "RL46"), cameraText("47000002", "OPT47")});
        QCOMPARE(agent->cameraList().at(1).Progress, 100);
        // An update makes the application busy; the list it brings starts at 0.
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "BUSY");
        giveList({cameraText("46000001", "RL46"), cameraText("47000002", "OPT47")});
        // The reports carry no camera id, "DOWNLOADING,50" for example, so this call decides whose
        // progress they change. The list must already hold the camera.
        agent->setUpdatingUvcId("47000002");
        QSignalSpy changed(agent.get(), &ZirAgent::deviceChanged);
        QSignalSpy finished(agent.get(), &ZirAgent::updateZirFwFinished);
        // Feeds one report and returns a copy of the second camera's record as it stands
        // afterwards.
        const auto report = [this](const QString &text) {
            agent->receiveCmdFromManager(ZirAgent::CMD_REPT_ZIR_UPDATE, text);
            return agent->cameraList().at(1);
        };
        // Half of the download gives 10, so the download makes up 20 of the 100. The 30 after half
        // of the upload fits a weight of 40: 10 + 20.
        QCOMPARE(report("DOWNLOADING,50").Progress, 10);
        QCOMPARE(changed.count(), 1); // the first progress report only
        QCOMPARE(report("UPLOADING,50").Progress, 30);
        QCOMPARE(report("DOWNLOADING,0").Progress, 30);
        QCOMPARE(agent->cameraList().at(1).Status, QStringLiteral("Updating"));
        QCOMPARE(agent->cameraList().at(0).Progress, 0);
        int download = -1, upload = -1, update = -1;
        QCOMPARE(agent->getZirUpdateProgress(0, &download, &upload, &update), 30);
        // The phase values follow the reports, so the download is back at 0 here, while the total
        // keeps the 30 it had reached.
        QCOMPARE(QList<int>({download, upload, update}), QList<int>({0, 50, 0}));
        // With 1 the call gives the upload's own 50 percent, not its weighted part of the total.
        QCOMPARE(agent->getZirUpdateProgress(1), 50);
        QCOMPARE(changed.count(), 1);

        const AgentCameraInfo latest = report("LATEST");
        // Results are negative numbers and replace the percentage, so the rule that progress does
        // not fall covers the phases only. -1 stands for LATEST and -6 for WRITE_FAILED, and a
        // later result overwrites an earlier one.
        QCOMPARE(latest.Progress, -1);
        QCOMPARE(latest.Status, QStringLiteral("Ready"));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(report("WRITE_FAILED").Progress, -6);

        // A report for a camera that is not listed changes nothing.
        agent->setUpdatingUvcId("99999999");
        report("FAILED");
        QCOMPARE(agent->cameraList().at(1).Progress, -6);
        // The total is also kept outside the list: FAILED sets it to -10 while the listed camera
        // stays at -6.
        QCOMPARE(agent->getZirUpdateProgress(0), -10);
    }

    // "getstatus" follows the update's own end: a phase at 100 % is not the
    // end, a camera list read afresh (the camera gone while it restarts, or
    // back at 0 %) neither ends an update nor undoes its success, and a
    // refusal says why.
    void updateStatusFollowsTheUpdatesResult()
    {
        // The update is given a real file in the agent's own firmware folder. It is closed before
        // use so that its bytes are on disk.
        QDir().mkpath(ZirAgent::firmwareFileFolder());
        QFile file(ZirAgent::firmwareFileFolder() + QStringLiteral("/1.0.1042.1.dat"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("image");
        file.close();
        // The upload carries the full weight, which makes the total equal to the upload
        // percentage: 40 uploaded reads as 40 in the status.
        executor->answer(ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION, QStringLiteral("47000002,0,100,0"));
        giveList({cameraText("47000002", "OPT47")});
        // Folds the JSON into one comparable line such as "Updating 40". A missing Progress reads
        // as 0, and trimming removes the blank that an empty Reason leaves.
        const auto status = [this] {
            const QJsonObject o = QJsonDocument::fromJson(agent->makeZirUpdateStatusJson().toUtf8()).object();
            return QStringLiteral("%1 %2 %3")
                .arg(o.value("Status").toString())
                .arg(o.value("Progress").toInt())
                .arg(o.value("Reason").toString())
                .trimmed();
        };
        const auto report = [this](const QString &text) {
            agent->receiveCmdFromManager(ZirAgent::CMD_REPT_ZIR_UPDATE, text);
        };

        QVERIFY(agent->runZirFwUpdate("47000002", "FILE:" + file.fileName(), 0));
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "BUSY");
        report("UPLOADING,40");
        QCOMPARE(status(), QStringLiteral("Updating 40"));
        // Uploaded: the camera now writes and restarts.
        report("UPLOADING,100");
        // The total is 100 by now but is shown as 99, so a reader that waits for 100 does not take
        // the end of the upload for the end of the update.
        QCOMPARE(status(), QStringLiteral("Updating 99"));
        giveList({});
        // The camera's record is gone and its progress with it, yet the status stays "Updating"
        // because no result has been reported.
        QCOMPARE(status(), QStringLiteral("Updating 0"));
        giveList({cameraText("47000002", "OPT47")});
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "READY");
        // Only this report ends the update. Neither the camera's return to the list nor the
        // application's READY did.
        report("SUCCESS");
        QCOMPARE(status(), QStringLiteral("Success 0"));
        giveList({cameraText("47000002", "OPT47")});
        QCOMPARE(status(), QStringLiteral("Success 0"));
        giveList({});
        QCOMPARE(status(), QStringLiteral("Success 0"));

        // A refused package: its reason, after the comma-free separator.
        giveList({cameraText("47000002", "OPT47")});
        QVERIFY(agent->runZirFwUpdate("47000002", "FILE:" + file.fileName(), 0));
        // Starting an update clears the earlier "Success" at once, before any report has come in.
        QCOMPARE(status(), QStringLiteral("Updating 0"));
        // The reason begins after the first colon, so the second colon belongs to the reason and
        // has to survive.
        report("FAILED:link or special member: update/link.bin");
        QCOMPARE(status(), QStringLiteral("Fail 0 link or special member: update/link.bin"));
        giveList({cameraText("47000002", "OPT47")});
        QCOMPARE(status(), QStringLiteral("Fail 0 link or special member: update/link.bin"));
        // The next update starts afresh.
        QVERIFY(agent->runZirFwUpdate("47000002", "FILE:" + file.fileName(), 0));
        QCOMPARE(status(), QStringLiteral("Updating 0"));
        report("DOWNLOAD_FAILED");
        // This failure has its own status word, and the reason of the refused package must not
        // reappear behind it.
        QCOMPARE(status(), QStringLiteral("DownloadFailed 0"));
    }

    void movesSendWithoutWaiting_data()
    {
        // The slot is an index into the names array of the test function, so rows and array have
        // to stay in step.
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("code");
        QTest::newRow("pan") << 0 << int(ZirAgent::CMD_RUN_ZIR_PAN_ACTION);
        QTest::newRow("tilt") << 1 << int(ZirAgent::CMD_RUN_ZIR_TILT_ACTION);
        QTest::newRow("left diagonal") << 2 << int(ZirAgent::CMD_RUN_ZIR_LEFTDIAGONAL_ACTION);
        QTest::newRow("right diagonal") << 3 << int(ZirAgent::CMD_RUN_ZIR_RIGHTDIAGONAL_ACTION);
        QTest::newRow("zoom") << 4 << int(ZirAgent::CMD_RUN_ZIR_ZOOM_ACTION);
    }
    void movesSendWithoutWaiting()
    {
        QFETCH(int, slot);
        QFETCH(int, code);
        const char *names[] = {"RunPanAction", "RunTiltAction", "RunLeftDiagonalAction", "RunRightDiagonalAction",
                               "RunZoomAction"};
        // Called by name, as the PTZ thread is connected to them.
        QVERIFY(QMetaObject::invokeMethod(agent.get(), names[slot], Qt::DirectConnection, Q_ARG(QString, "46000001"),
                                          Q_ARG(int, -1)));
        QCOMPARE(executor->received, (QList<QPair<int, QString>>{{code, "46000001,-1"}}));
        // No waiter is registered, so a move cannot hold up its caller when the executor is slow
        // or silent.
        QCOMPARE(agent->waiterCount(code), 0);
        // An id that would add a field is not sent.
        QVERIFY(QMetaObject::invokeMethod(agent.get(), names[slot], Qt::DirectConnection, Q_ARG(QString, "4,6"),
                                          Q_ARG(int, 1)));
        QCOMPARE(executor->received.size(), 1);
    }

    void zoomValueUsesTheListedRange()
    {
        agent->RunZoomValue("46000001", 50);
        QVERIFY(executor->received.isEmpty()); // not listed: nothing is sent
        giveList({cameraText("46000001", "RL46")});
        agent->RunZoomValue("46000001", 50);
        // The 50 is not passed on as it is: for this record 0 is sent. The number therefore
        // depends on what the list says about the camera, which is why nothing could be sent
        // before the list was there.
        QCOMPARE(executor->received.last(),
                 (QPair<int, QString>(ZirAgent::CMD_SET_ZIR_PTZ_VALUE, "46000001,65535,65535,0")));
    }

    void smartDirectorTextKeepsItsFields()
    {
        agent->RunSDStart(4, "10.0.0.1,admin", "", "10.0.0.3", "");
        // The comma inside the first address becomes a colon so that it does not start a new
        // field, and empty addresses are left out instead of leaving empty fields between the
        // commas.
        QCOMPARE(executor->received.last(), (QPair<int, QString>(ZirAgent::CMD_START_SD, "4,10.0.0.1:admin,10.0.0.3")));
        agent->RunSDStart(2, "", "", "", "");
        // The comma after the number stays even when no address follows.
        QCOMPARE(executor->received.last().second, QStringLiteral("2,"));
        // Still 4 after a call with 2, so this value does not follow the first argument of the
        // latest call.
        QCOMPARE(agent->videoState().webStreamKind, 4);
    }

    void networkSettingsByMode()
    {
        agent->setCurrentUvcId("47000002");
        executor->answer(ZirAgent::CMD_SET_NETWORK, "SUCCESS");
        QSignalSpy watch(agent.get(), &ZirAgent::checkNetworkInfo);
        // A mode other than 0 or 1 is turned down before anything is sent, with an empty result in
        // place of an answer.
        QCOMPARE(agent->setNetwork(2, "1", "2", "3", "4"), QString());
        QVERIFY(executor->received.isEmpty());
        // Mode 1 sends the id and the mode alone; mode 0 adds the four addresses. The executor's
        // answer is handed back unchanged.
        QCOMPARE(agent->setNetwork(1, "", "", "", ""), QStringLiteral("SUCCESS"));
        QCOMPARE(executor->received.last().second, QStringLiteral("47000002,1"));
        QCOMPARE(watch.count(), 1);
        QCOMPARE(agent->setNetwork(0, "10.0.0.9", "255.0.0.0", "10.0.0.1", "10.0.0.1"), QStringLiteral("SUCCESS"));
        QCOMPARE(executor->received.last().second, QStringLiteral("47000002,0,10.0.0.9,255.0.0.0,10.0.0.1,10.0.0.1"));
        // An address holding the separator would shift the other fields.
        QCOMPARE(agent->setNetwork(0, "10.0.0.9,1", "255.0.0.0", "10.0.0.1", "10.0.0.1"), QString());
        // Two requests went out, one for each accepted call; the refused address sent nothing.
        QCOMPARE(executor->received.size(), 2);
    }

    void videoStartSizesAndRates_data()
    {
        QTest::addColumn<bool>("serverFirst");
        QTest::addColumn<bool>("webFirst");
        QTest::addColumn<bool>("byServer");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("sent");
        // One video serves both viewers. The server started with 320x180 at 5 frames, so a page
        // asking for 640x360 gets 320x180 at its own rate of 30, while a request for 1280x720 goes
        // out as asked.
        QTest::newRow("web while the server watches, 640") << true << false << false << 30 << 640 << 360
                                                          << "46000001,0,30,320,180";
        QTest::newRow("web while the server watches, 1280") << true << false << false << 30 << 1280 << 720
                                                           << "46000001,0,30,1280,720";
        // The reverse case: the server asks for 5 frames, but the page is already watching at 30,
        // and 30 is what is sent.
        QTest::newRow("server while the page watches") << false << true << true << 5 << 320 << 180
                                                      << "46000001,0,30,320,180";
        QTest::newRow("web alone") << false << false << false << 30 << 1920 << 1080 << "46000001,0,30,1920,1080";
    }
    void videoStartSizesAndRates()
    {
        QFETCH(bool, serverFirst);
        QFETCH(bool, webFirst);
        QFETCH(bool, byServer);
        QFETCH(int, fps);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, sent);
        giveList({cameraText("46000001", "RL46")});
        // A start first asks for the camera's information and then sends the start command, so
        // both need an answer here.
        executor->answer(ZirAgent::CMD_GET_ZIR_INFO, cameraText("46000001", "RL46"));
        executor->answer(ZirAgent::CMD_RUN_VIDEO_START, "OK");
        if (serverFirst)
            QCOMPARE(agent->RunVideoStart("46000001", false, 5, 320, 180, true, true), 0);
        if (webFirst)
            QCOMPARE(agent->RunVideoStart("46000001", false, 30, 640, 360, false, true), 0);
        QCOMPARE(agent->RunVideoStart("46000001", false, fps, width, height, byServer, true), 0);
        QCOMPARE(executor->received.last(), (QPair<int, QString>(ZirAgent::CMD_RUN_VIDEO_START, sent)));
        // 0 after a start that worked; videoStartFailures finds 1 here after a failed one, and
        // pauseAndPeopleCount finds 2 after a pause.
        QCOMPARE(agent->videoState().state0, 0);
    }

    void videoStartFailures()
    {
        QSignalSpy errors(agent.get(), &ZirAgent::videoErrorToVnt);
        // No cameras: nothing is sent.
        QCOMPARE(agent->RunVideoStart("", false, 30, 640, 360, false, true), -2);
        QVERIFY(executor->received.isEmpty());
        giveList({cameraText("46000001", "RL46")});
        // The list says READY, but the fresh answer says UPDATING and decides. The start ends with
        // -1 and the reason BUSY.
        executor->answer(ZirAgent::CMD_GET_ZIR_INFO, cameraText("46000001", "RL46", "UPDATING"));
        QCOMPARE(agent->RunVideoStart("46000001", false, 30, 640, 360, false, true), -1);
        QCOMPARE(errors.takeLast().at(0).toString(), QStringLiteral("BUSY"));

        // A start that is never answered did not start.
        executor->answer(ZirAgent::CMD_GET_ZIR_INFO, cameraText("46000001", "RL46"));
        int result = 0;
        // The start blocks its caller until an answer or the timeout, so it runs on a thread of
        // its own while this one keeps processing events and moves the clock on by 200 per pass.
        // The result is read after wait(), when the other thread can no longer write it.
        QThread *caller = QThread::create([&] { result = agent->RunVideoStart("46000001", false, 30, 640, 360, false, true); });
        caller->start();
        while (!caller->isFinished()) {
            QCoreApplication::processEvents();
            clock.advance(200);
            QThread::msleep(1);
        }
        caller->wait();
        delete caller;
        QCOMPARE(result, -2);
        QCOMPARE(errors.takeLast().at(0).toString(), QStringLiteral("FAIL"));
        QCOMPARE(agent->videoState().state0, 1);
    }

    void videoStopWhileBothWatch()
    {
        giveList({cameraText("46000001", "RL46")});
        executor->answer(ZirAgent::CMD_GET_ZIR_INFO, cameraText("46000001", "RL46"));
        executor->answer(ZirAgent::CMD_RUN_VIDEO_START, "OK");
        agent->RunVideoStart("46000001", false, 30, 640, 360, false, true);
        agent->RunVideoStart("46000001", false, 5, 320, 180, true, true);
        QSignalSpy stopped(agent.get(), &ZirAgent::videoStopToVnt);
        // Counted before the server's stop, because a stop that reached the executor would also
        // cut the page's video.
        const int sent = executor->received.size();
        // The server's stop leaves the page its video.
        agent->RunVideoStop("46000001", 0, true, false);
        QCOMPARE(executor->received.size(), sent);
        QVERIFY(!agent->videoState().openedByVnt);
        agent->RunVideoStart("46000001", false, 5, 320, 180, true, true);
        // The page's stop ends it for both and tells the server.
        agent->RunVideoStop("46000001", 0, false, true);
        QCOMPARE(executor->received.last(), (QPair<int, QString>(ZirAgent::CMD_RUN_VIDEO_STOP, "46000001,0")));
        QCOMPARE(stopped.count(), 1);
        // Both marks are cleared by the page's stop, and the single videoStopToVnt is how the
        // server learns of it.
        QVERIFY(!agent->videoState().openedByWeb && !agent->videoState().openedByVnt);
        agent->RunVideoResume();
        // Resuming repeats the page's start, 30 frames at 640x360, although the server's 5 frames
        // at 320x180 were requested later.
        QCOMPARE(executor->received.last(), (QPair<int, QString>(ZirAgent::CMD_RUN_VIDEO_START, "46000001,0,30,640,360")));
    }

    void pauseAndPeopleCount()
    {
        // The AI field is 1 because the people count is asked only of a camera that has it.
        giveList({cameraText("46000001", "RL46", "READY", "RL", "S23", 1)});
        executor->answer(ZirAgent::CMD_GET_ZIR_INFO, cameraText("46000001", "RL46"));
        executor->answer(ZirAgent::CMD_RUN_VIDEO_START, "OK");
        QCOMPARE(agent->RunVideoStart("46000001", false, 5, 320, 180, true, true), 0);
        const int sent = executor->received.size();
        // The server keeps receiving: nothing is sent, the page's stream pauses.
        agent->RunVideoPause("46000001", 1);
        QCOMPARE(executor->received.size(), sent);
        QCOMPARE(agent->videoState().state0, 2);
        agent->RunVideoStop("46000001", 0, true, false);
        agent->RunVideoPause("46000001", 1);
        // With the server gone nobody else needs the stream, so this pause does reach the
        // executor, as a stop command.
        QCOMPARE(executor->received.last(), (QPair<int, QString>(ZirAgent::CMD_RUN_VIDEO_STOP, "46000001,1")));
        QCOMPARE(agent->videoState().state1, 2);

        int count = 0, interval = 0;
        // The fields are id, count and interval.
        executor->answer(ZirAgent::CMD_GET_PEOPLE_COUNT, "46000001,4,500");
        agent->getPeopleCount(&count, &interval);
        QCOMPARE(QList<int>({count, interval}), QList<int>({4, 500}));
        // One field short: both numbers become -1, so the 4 and 500 of the previous call cannot be
        // taken for new ones.
        executor->answer(ZirAgent::CMD_GET_PEOPLE_COUNT, "46000001,4");
        agent->getPeopleCount(&count, &interval);
        QCOMPARE(QList<int>({count, interval}), QList<int>({-1, -1}));
        // A camera without people counting is not asked.
        giveList({cameraText("46000001", "RL46")});
        const int asked = executor->received.size();
        agent->getPeopleCount(&count, &interval);
        QCOMPARE(QList<int>({count, interval}), QList<int>({-1, -1}));
        QCOMPARE(executor->received.size(), asked);
    }

    void theAddressWatchFollowsTheCurrentCamera()
    {
        giveList({cameraText("46000001", "RL46")});
        QString address = "10.0.0.7";
        // The answer is built at each request from the captured variable, so assigning to address
        // later changes what the next tick sees.
        executor->answer(ZirAgent::CMD_GET_NETWORK, [&address](const QString &id) {
            return id + ",0," + address + ",255.255.255.0,10.0.0.1,10.0.0.1";
        });
        agent->onCheckNetworkInfo();
        QVERIFY(agent->isNetworkWatchRunning());
        // Whatever the start of the watch sent is dropped here, so that the checks below see the
        // tick's requests alone.
        executor->received.clear();

        agent->onFpsTimer();
        QCOMPARE(executor->received.first(), (QPair<int, QString>(ZirAgent::CMD_GET_NETWORK, "46000001")));
        QCOMPARE(executor->received.last().first, int(ZirAgent::CMD_GET_ALLCAM_INFO));
        QCOMPARE(agent->cameraList().at(0).IpAddress, QStringLiteral("10.0.0.7"));
        QCOMPARE(agent->takeDeviceChangedFlag(), true);

        // The same address again: nothing to tell.
        executor->received.clear();
        agent->onFpsTimer();
        // The address question alone; without a change the list is not asked for.
        QCOMPARE(executor->received.size(), 1);
        QCOMPARE(agent->takeDeviceChangedFlag(), false);
        QVERIFY(agent->isNetworkWatchRunning());

        // The second change ends the watch.
        address = "10.0.0.8";
        agent->onFpsTimer();
        QCOMPARE(agent->takeDeviceChangedFlag(), true);
        QVERIFY(!agent->isNetworkWatchRunning());
    }

    void theAddressWatchEndsAfterAHundredTicks()
    {
        giveList({cameraText("46000001", "RL46")});
        // Too short to carry an address: the address stays the empty text.
        executor->answer(ZirAgent::CMD_GET_NETWORK, "46000001,0");
        agent->onCheckNetworkInfo();
        // The limit is exact: the watch still runs after 100 ticks and tick 101 ends it. As no
        // address ever changes here, the rule about the second change cannot end it earlier.
        for (int i = 0; i < 100; ++i)
            agent->onFpsTimer();
        QVERIFY(agent->isNetworkWatchRunning());
        agent->onFpsTimer();
        QVERIFY(!agent->isNetworkWatchRunning());
        QCOMPARE(agent->takeDeviceChangedFlag(), false);
    }

    // ------------------------------------------------------ the executor

    void executorPtzHandlers_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("calls");
        // The middle number is the kind of move: 7 pan, 8 tilt, 9 zoom, 15 and 16 the diagonals.
        // The direction is passed on with its sign. A text with the wrong number of fields makes
        // no hub call, not one with made-up values.
        QTest::newRow("pan right") << int(ZirAgent::CMD_RUN_ZIR_PAN_ACTION) << "46000001,1"
                                   << QStringList{"move 46000001 7 1"};
        QTest::newRow("pan with a third field") << int(ZirAgent::CMD_RUN_ZIR_PAN_ACTION) << "46000001,1,2"
                                                << QStringList();
        QTest::newRow("tilt down") << int(ZirAgent::CMD_RUN_ZIR_TILT_ACTION) << "46000001,-1"
                                   << QStringList{"move 46000001 8 -1"};
        QTest::newRow("left diagonal stop") << int(ZirAgent::CMD_RUN_ZIR_LEFTDIAGONAL_ACTION) << "46000001,0"
                                            << QStringList{"move 46000001 15 0"};
        QTest::newRow("right diagonal") << int(ZirAgent::CMD_RUN_ZIR_RIGHTDIAGONAL_ACTION) << "46000001,1"
                                        << QStringList{"move 46000001 16 1"};
        // A value that cannot be read becomes 0, the same call as a stop, so a damaged message
        // does not set the camera moving.
        QTest::newRow("zoom, not a number: stop") << int(ZirAgent::CMD_RUN_ZIR_ZOOM_ACTION) << "46000001,x"
                                                  << QStringList{"move 46000001 9 0"};
        QTest::newRow("position") << int(ZirAgent::CMD_SET_ZIR_PTZ_VALUE) << "46000001,65535,65535,20"
                                  << QStringList{"value 46000001 65535 65535 20"};
        QTest::newRow("position with three fields") << int(ZirAgent::CMD_SET_ZIR_PTZ_VALUE) << "46000001,1,2"
                                                    << QStringList();
        // The last number is the preset action: 0 stores, 1 recalls and 2 clears.
        QTest::newRow("store") << int(ZirAgent::CMD_SET_PRESET) << "46000001,3" << QStringList{"preset 46000001 3 0"};
        QTest::newRow("recall") << int(ZirAgent::CMD_GO_PRESET) << "46000001,3" << QStringList{"preset 46000001 3 1"};
        QTest::newRow("clear") << int(ZirAgent::CMD_CLEAR_PRESET) << "46000001,3" << QStringList{"preset 46000001 3 2"};
        QTest::newRow("preset without a number") << int(ZirAgent::CMD_GO_PRESET) << "46000001" << QStringList();
        QTest::newRow("preset name: no handler") << int(ZirAgent::CMD_SET_PRESET_NAME) << "46000001,3" << QStringList();
        // Refused before the picture is read, so the hub sees no call at all.
        QTest::newRow("picture slot out of range") << int(ZirAgent::CMD_GET_PRESET_IMAGE) << "46000001,3,12"
                                                   << QStringList();
        QTest::newRow("picture with two fields") << int(ZirAgent::CMD_GET_PRESET_IMAGE) << "46000001,3"
                                                 << QStringList();
    }
    void executorPtzHandlers()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QStringList, calls);
        RecordingHub hub;
        UiCMSManager manager(nullptr, &hub);
        QSignalSpy answers(&manager, qOverload<int, QString>(&UiCMSManager::sendCmdToAgent));
        manager.onCmdProcedure(code, text);
        QCOMPARE(hub.calls, calls);
        // These commands send nothing back, which fits the agent's side, where a move registers no
        // waiter.
        QCOMPARE(answers.count(), 0);
    }

    void executorAnswersTheUpdateWeights()
    {
        RecordingHub hub;
        UiCMSManager manager(nullptr, &hub);
        QSignalSpy answers(&manager, qOverload<int, QString>(&UiCMSManager::sendCmdToAgent));
        manager.onCmdProcedure(ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION, "46000001");
        manager.onCmdProcedure(ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION, "12345678");
        // The unknown camera is answered too, with an empty text under the same command code, so
        // whoever asked is not left without a reply.
        QCOMPARE(answers.count(), 2);
        QCOMPARE(answers.at(0).at(1).toString(), QStringLiteral("46000001,20,40,40"));
        QCOMPARE(answers.at(1).at(0).toInt(), int(ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION));
        QCOMPARE(answers.at(1).at(1).toString(), QString());
    }

    void aRemoteUpdateIsIgnoredWhileOneRuns()
    {
        RecordingHub hub;
        UiCMSManager manager(nullptr, &hub);
        manager.onUpdateFWing(true);
        QSignalSpy isp(&manager, &UiCMSManager::remoteISP);
        QSignalSpy silent(&manager, &UiCMSManager::silentUpdate);
        manager.onCmdProcedure(ZirAgent::CMD_RUN_ZIR_UPDATE, "46000001,FILE:/tmp/fw.bin");
        // Dropped, not queued: after the running update has ended, the next request raises each
        // signal once, and the first silentUpdate seen carries the second request's text.
        QCOMPARE(isp.count() + silent.count(), 0);
        manager.onUpdateFWing(false);
        manager.onCmdProcedure(ZirAgent::CMD_RUN_ZIR_UPDATE, "46000001,http://updates.invalid/fw.bin");
        QCOMPARE(isp.count(), 1);
        QCOMPARE(silent.count(), 1);
        QCOMPARE(silent.at(0).at(0).toString(), QStringLiteral("46000001"));
        QCOMPARE(silent.at(0).at(1).toString(), QStringLiteral("http://updates.invalid/fw.bin"));
    }

    void presetPicturesGoToTheirSlotAndFailuresStop()
    {
        RecordingHub hub;
        // The length is given because the bytes are picture data, not text: 2 marker bytes and 7
        // letters make 9.
        hub.pictures.insert("51000002", QByteArray("\xff\xd8picture", 9));
        UiCMSManager manager(nullptr, &hub);
        QList<ipc_frame> frames;
        QList<QByteArray> bytes;
        // The bytes are copied while the signal is being delivered, so the later comparison does
        // not depend on how long the frame's data stay valid.
        connect(&manager, &UiCMSManager::sendImageToAgent, this, [&](ipc_frame f) {
            frames << f;
            bytes << QByteArray(reinterpret_cast<const char *>(f.data), f.size);
        });
        manager.onCmdProcedure(ZirAgent::CMD_GET_PRESET_IMAGE, "51000002,2,7");
        QCOMPARE(frames.size(), 1);
        // The third field, 7, is the slot and arrives as chid; the 2 before it is the preset.
        QCOMPARE(frames.at(0).chid, 7);
        QCOMPARE(frames.at(0).zirSN, QStringLiteral("51000002"));
        QCOMPARE(bytes.at(0), QByteArray("\xff\xd8picture", 9));

        // A camera that never gives its picture is asked a few times, then no more.
        manager.onCmdProcedure(ZirAgent::CMD_GET_PRESET_IMAGE, "46000001,2,1");
        // Keeps the event loop running until the third attempt, as the repeats need not happen
        // inside onCmdProcedure(). The extra 400 ms afterwards give a fourth attempt the time to
        // show itself, and the frame count shows that a failed read sends no picture.
        QTRY_COMPARE(hub.calls.filter("picture 46000001").size(), 3);
        QTest::qWait(400);
        QCOMPARE(hub.calls.filter("picture 46000001").size(), 3);
        QCOMPARE(frames.size(), 1);
    }
};

ORBICON_TEST_MAIN(TestAgentCameras)
#include "tst_agent_cameras.moc"
