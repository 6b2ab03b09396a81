// The executor's video and stream-mode handlers against a recording hub,
// and the bridge's frame relay to the web side with the page watchdog.

#include "TestMain.h"

#include "AgentTestSupport.h"
#include "CommandHub.h"
#include "UiCMSManager.h"
#include "ZirAgent.h"
#include "ipc_frame.h"

#include <QSignalSpy>

#include <memory>

namespace {

class RecordingHub : public QObject, public CommandHub
{
public:
    QStringList calls;
    // One preset shared by runVideo, startKSCVideo and setSGVideoStream. setWhiteBalanceGains does
    // not read it and returns true.
    bool boolResult = false;
    QString textResult;
    // Returned by setSDM1Enable and setSDM2Enable; the rows use 0 for accepted and -1 for refused.
    int intResult = 0;

    // These exist to satisfy the interface. They leave no entry in calls, so an expected list
    // never mentions them.
    void notifyRemoteAccess() override {}
    void setRemoteISPRunning(bool) override {}
    void setHidBlocked(bool) override {}
    int playAudio(bool) override { return 0; }
    void setVirtualStreamVideo(bool on) override { calls << QString("setVirtualStreamVideo %1").arg(on); }
    int setSDM1Enable(bool enable) override
    {
        calls << QString("setSDM1Enable %1").arg(enable);
        return intResult;
    }
    int startVirtaulStream(const QString &, bool) override { return -1; }
    int startVirtaulStream_K27(const QString &, bool) override { return -1; }
    QString startSG(const QString &, bool) override { return QString(); }

    // An empty id still takes its place in the text, which leaves two spaces in a row, as in the
    // expected "runVideo  0 0 0 0 0". The chained arg calls fill the lowest marker left, so a test
    // id must not itself contain a percent sign followed by a digit.
    bool runVideo(const QString &id, int fps, bool start, int width, int height, int mode) override
    {
        calls << QString("runVideo %1 %2 %3 %4 %5 %6").arg(id).arg(fps).arg(start).arg(width).arg(height).arg(mode);
        return boolResult;
    }
    void setVideoFps(const QString &id, int fps) override { calls << QString("setVideoFps %1 %2").arg(id).arg(fps); }
    // The result goes back through the two references. The fixed 4 and 60 come out in the answer
    // to command 403 as "S1,4,60".
    void getPeopleCount(const QString &id, int &count, int &interval) override
    {
        calls << QString("getPeopleCount %1").arg(id);
        count = 4;
        interval = 60;
    }
    QString startKSC(const QString &id, bool enable) override
    {
        calls << QString("startKSC %1 %2").arg(id).arg(enable);
        return textResult;
    }
    bool startKSCVideo(const QString &text, bool start) override
    {
        calls << QString("startKSCVideo %1 %2").arg(text).arg(start);
        return boolResult;
    }
    bool setSGVideoStream(bool start) override
    {
        calls << QString("setSGVideoStream %1").arg(start);
        return boolResult;
    }
    int setSDM2Enable(bool enable, int mode) override
    {
        calls << QString("setSDM2Enable %1 %2").arg(enable).arg(mode);
        return intResult;
    }
    void setSDM2Mode(int mode) override { calls << QString("setSDM2Mode %1").arg(mode); }
    QString getMicLevel(const QString &id) override
    {
        calls << QString("getMicLevel %1").arg(id);
        return textResult;
    }
    void setMicLevel(const QString &id, int level) override
    {
        calls << QString("setMicLevel %1 %2").arg(id).arg(level);
    }
    QString getWhiteBalanceRGain(const QString &id) override
    {
        calls << QString("getWhiteBalanceRGain %1").arg(id);
        return textResult;
    }
    bool setWhiteBalanceGains(const QString &id, int red, int blue) override
    {
        calls << QString("setWhiteBalanceGains %1 %2 %3").arg(id).arg(red).arg(blue);
        return true;
    }
    QString getKespaIsue1(const QString &id) override
    {
        calls << QString("getKespaIsue1 %1").arg(id);
        return textResult;
    }
};

using Answers = QList<QPair<int, QString>>;

// One comma-separated camera record of 15 fields with the id first. The relay test uses the same
// text for the camera list and for the single-camera query, so both agree on the camera.
QString cameraText(const QString &id)
{
    return QStringLiteral("%1,RL46,S23,RL,1.0.23.4,READY,1,1,0,0,1,1,0,10.0.0.5,00:11:22:33:44:55").arg(id);
}

} // namespace

// The alias is needed because the comma in QPair<int, QString> would split the macro's argument in
// two. Without the declaration the list could not be a column of the test table.
Q_DECLARE_METATYPE(Answers)

class TestVideoRoad : public QObject
{
    Q_OBJECT

    FakeClock clock;

private slots:
    // Each row gives the command and its parameter, then the three presets for the hub, then the
    // hub calls and the answers expected. An empty answer list means the handler must stay silent.
    void handlers_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QString>("param");
        QTest::addColumn<bool>("boolResult");
        QTest::addColumn<QString>("textResult");
        QTest::addColumn<int>("intResult");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<Answers>("answers");
        // The five fields are id, mode, fps, width and height. The second one moves to the end of
        // the hub call, and the start flag is 1 for command 400.
        QTest::newRow("400 five fields") << 400 << "S1,1,25,1280,720" << true << "" << 0
                                         << QStringList{"runVideo S1 25 1 1280 720 1"} << Answers{{400, "OK"}};
        // With four fields there is no mode: the second is the fps and the mode falls back to 0.
        QTest::newRow("400 four fields") << 400 << "S1,25,640,360" << true << "" << 0
                                         << QStringList{"runVideo S1 25 1 640 360 0"} << Answers{{400, "OK"}};
        // Missing width and height are passed as 0. The answer follows the hub's bool, here false,
        // so it is FAIL.
        QTest::newRow("400 two fields") << 400 << "S1,25" << false << "" << 0
                                        << QStringList{"runVideo S1 25 1 0 0 0"} << Answers{{400, "FAIL"}};
        // Five fields again, but x and y do not parse. They become mode 0 and fps 0 and the call
        // is still made, so bad numbers alone do not cause a refusal.
        QTest::newRow("400 not a number") << 400 << "S1,x,y,640,360" << true << "" << 0
                                          << QStringList{"runVideo S1 0 1 640 360 0"} << Answers{{400, "OK"}};
        // Command 401 goes through the same hub method with start 0 and takes its second field as
        // the mode. Nothing is answered, although the hub returns true.
        QTest::newRow("401 id and kind") << 401 << "S1,1" << true << "" << 0
                                         << QStringList{"runVideo S1 0 0 0 0 1"} << Answers{};
        // With a single field not even the id is taken over: the hub is called with an empty id
        // and zeros.
        QTest::newRow("401 one field") << 401 << "S1" << true << "" << 0 << QStringList{"runVideo  0 0 0 0 0"}
                                       << Answers{};
        QTest::newRow("402") << 402 << "S1,15" << true << "" << 0 << QStringList{"setVideoFps S1 15"} << Answers{};
        QTest::newRow("403") << 403 << "S1" << true << "" << 0 << QStringList{"getPeopleCount S1"}
                             << Answers{{403, "S1,4,60"}};
        QTest::newRow("602") << 602 << "" << true << "" << 0 << QStringList{"setVirtualStreamVideo 1"}
                             << Answers{{602, "OK"}};
        // Only the first field reaches the hub. The text the hub returns is sent back unchanged.
        QTest::newRow("604 started") << 604 << "S1,x" << true << "S1,1,660,390;" << 0
                                     << QStringList{"startKSC S1 1"} << Answers{{604, "S1,1,660,390;"}};
        // An empty text from the hub counts as a refusal and turns into FAIL.
        QTest::newRow("604 refused") << 604 << "S1" << true << "" << 0 << QStringList{"startKSC S1 1"}
                                     << Answers{{604, "FAIL"}};
        // The hub returns "x" here, yet it is dropped: stopping sends no answer.
        QTest::newRow("605") << 605 << "S1" << true << "x" << 0 << QStringList{"startKSC S1 0"} << Answers{};
        // The parameter is handed on whole, comma included, and is not split into fields.
        QTest::newRow("606") << 606 << "2,a" << true << "" << 0 << QStringList{"startKSCVideo 2,a 1"}
                             << Answers{{606, "OK"}};
        // The parameter is not forwarded; the hub gets an empty text and start 0. The reply
        // carries 606, so the receiver sees start and stop under one number.
        QTest::newRow("607 answers under 606") << 607 << "ignored" << false << "" << 0
                                               << QStringList{"startKSCVideo  0"} << Answers{{606, "FAIL"}};
        QTest::newRow("610") << 610 << "" << true << "" << 0 << QStringList{"setSGVideoStream 1"}
                             << Answers{{610, "OK"}};
        QTest::newRow("611 answers under 610") << 611 << "" << false << "" << 0
                                               << QStringList{"setSGVideoStream 0"} << Answers{{610, "FAIL"}};
        QTest::newRow("614") << 614 << "" << true << "" << 0 << QStringList{"setSDM1Enable 1"}
                             << Answers{{614, "OK"}};
        // "abc" parses to mode 0. The hub's -1 becomes NOT_SUPPORT, where its 0 in the row for 614
        // gives OK.
        QTest::newRow("616 not a number, refused") << 616 << "abc" << true << "" << -1
                                                   << QStringList{"setSDM2Enable 1 0"}
                                                   << Answers{{616, "NOT_SUPPORT"}};
        QTest::newRow("617") << 617 << "2" << true << "" << 0 << QStringList{"setSDM2Enable 0 2"} << Answers{};
        QTest::newRow("618") << 618 << "3" << true << "" << 0 << QStringList{"setSDM2Mode 3"} << Answers{{618, "OK"}};
        QTest::newRow("619") << 619 << "S1" << true << "12" << 0 << QStringList{"getMicLevel S1"}
                             << Answers{{619, "12"}};
        QTest::newRow("620") << 620 << "S1,7" << true << "" << 0 << QStringList{"setMicLevel S1 7"} << Answers{};
        // Without a second field the hub is not called at all, unlike 401, which fills in
        // defaults.
        QTest::newRow("620 short") << 620 << "S1" << true << "" << 0 << QStringList{} << Answers{};
        // An empty text is still sent as the answer here, whereas 604 replaces it with FAIL.
        QTest::newRow("621") << 621 << "S1" << true << "" << 0 << QStringList{"getWhiteBalanceRGain S1"}
                             << Answers{{621, ""}};
        // Gains keep their low 16 bits: 65537 - 65536 = 1 and 70000 - 65536 = 4464.
        QTest::newRow("623 gains cut to 16 bits") << 623 << "S1,65537,70000" << true << "" << 0
                                                  << QStringList{"setWhiteBalanceGains S1 1 4464"} << Answers{};
        QTest::newRow("624") << 624 << "S1" << true << "0" << 0 << QStringList{"getKespaIsue1 S1"}
                             << Answers{{624, "0"}};
    }

    // Runs one row on a fresh hub and manager. The hub is declared first, so it outlives the
    // manager that holds a pointer to it.
    void handlers()
    {
        QFETCH(int, cmd);
        QFETCH(QString, param);
        QFETCH(bool, boolResult);
        QFETCH(QString, textResult);
        QFETCH(int, intResult);
        QFETCH(QStringList, calls);
        QFETCH(Answers, answers);
        RecordingHub hub;
        hub.boolResult = boolResult;
        hub.textResult = textResult;
        hub.intResult = intResult;
        UiCMSManager manager(&hub);
        Answers got;
        // Connected before the command is sent. The answers are compared right afterwards without
        // running an event loop, so the handlers have to emit them before onCmdProcedure returns.
        connect(&manager, qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), this,
                [&got](int c, const QString &text) { got.append({c, text}); });
        manager.onCmdProcedure(cmd, param);
        QCOMPARE(hub.calls, calls);
        QCOMPARE(got, answers);
        // Both commands keep the camera id as the first address, on a stop and on a refused start
        // too. For "S1,x" only the part before the comma is kept, and the model stays empty.
        if (cmd == 604 || cmd == 605) {
            QCOMPARE(manager.currentFirstAddress(), QStringLiteral("S1"));
            QVERIFY(manager.currentFirstModel().isEmpty());
        }
    }

    // ------------------------------------------------------------ relay

    void relay_data()
    {
        QTest::addColumn<QString>("setup"); // how the web video was opened
        QTest::addColumn<int>("chid");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("webFrames");
        QTest::addColumn<int>("webStream");
        QTest::addColumn<QString>("webId");
        QTest::addColumn<int>("serverFrames");
        // The serial a frame carries wins over the id the video was opened with.
        QTest::newRow("started, stream 0, with serial") << "start" << 0 << "SN9" << 1 << 0 << "SN9" << 1;
        // Without a serial the frame goes out under the id given to RunVideoStart.
        QTest::newRow("started, stream 0, no serial") << "start" << 0 << "" << 1 << 0 << "CAM1" << 1;
        // A pause silences the web side alone; the server still gets the frame.
        QTest::newRow("paused: only the server") << "pause" << 0 << "" << 0 << 0 << "" << 1;
        QTest::newRow("resumed") << "resume" << 0 << "" << 1 << 0 << "CAM1" << 1;
        // The frame's chid selects the stream. Stream 1 is not open for the web here, but the
        // server receives it regardless.
        QTest::newRow("stream 1 not started") << "start" << 1 << "" << 0 << 0 << "" << 1;
        QTest::newRow("stream 1 started") << "second" << 1 << "" << 1 << 1 << "CAM1" << 1;
        // After RunSDStart the server gets nothing, and the next row shows that a missing serial
        // then gives an empty id instead of CAM1.
        QTest::newRow("smart director: serial of the record") << "sd" << 0 << "SN9" << 1 << 0 << "SN9" << 0;
        QTest::newRow("smart director: no serial") << "sd" << 0 << "" << 1 << 0 << "" << 0;
        // A chid of -1 is reported to the web as stream 0 with size 0 and the end flag set, and is
        // not passed to the server.
        QTest::newRow("end marker") << "start" << -1 << "" << 1 << 0 << "CAM1" << 0;
    }

    // Opens the video in the way the row names, sends one frame through the agent and counts what
    // comes out on each side.
    void relay()
    {
        QFETCH(QString, setup);
        QFETCH(int, chid);
        QFETCH(QString, serial);
        QFETCH(int, webFrames);
        QFETCH(int, webStream);
        QFETCH(QString, webId);
        QFETCH(int, serverFrames);
        ZirAgent agent;
        agent.setClock(clock.source());
        FakeExecutor executor(&agent);
        // The answers have to be in place before RunVideoStart, whose return value of 0 is checked
        // below.
        executor.answer(ZirAgent::CMD_RUN_VIDEO_START, QStringLiteral("OK"));
        executor.answer(ZirAgent::CMD_GET_ZIR_INFO, cameraText(QStringLiteral("CAM1")));
        agent.receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, cameraText(QStringLiteral("CAM1")));
        QCOMPARE(agent.RunVideoStart(QStringLiteral("CAM1"), false, 30, 640, 360, false, true), 0);
        // "start" matches no branch and leaves the video as the call above opened it.
        if (setup == "pause")
            agent.RunVideoPause(QStringLiteral("CAM1"), 0);
        else if (setup == "resume")
            agent.RunVideoResume();
        else if (setup == "second")
            QCOMPARE(agent.RunVideoStart(QStringLiteral("CAM1"), true, 30, 0, 0, false, false), 0);
        else if (setup == "sd")
            agent.RunSDStart(1, QStringLiteral("A"), QString(), QString(), QString());

        // The spies are created after the setup, so signals sent while opening or pausing are not
        // counted.
        QSignalSpy web(&agent, &ZirAgent::receiveVideoToWeb);
        QSignalSpy server(&agent, &ZirAgent::receiveVideoToVnt);
        QByteArray bytes("jpeg-bytes");
        ipc_frame f;
        f.tag = ipc_frame::kTag;
        f.size = bytes.size();
        f.chid = chid;
        f.zirSN = serial;
        // The frame only points into bytes, which therefore has to stay alive and unchanged until
        // the last receiveStreamFromManager call.
        f.data = reinterpret_cast<unsigned char *>(bytes.data());
        agent.receiveStreamFromManager(f);
        QCOMPARE(web.size(), webFrames);
        QCOMPARE(server.size(), serverFrames);
        if (webFrames) {
            QCOMPARE(web.first().at(0).toString(), webId);
            QCOMPARE(web.first().at(1).toInt(), webStream);
            QCOMPARE(web.first().at(3).toInt(), chid == -1 ? 0 : bytes.size());
            QCOMPARE(web.first().at(4).toInt(), chid == -1 ? 1 : 0);
        }
        if (serverFrames) {
            QCOMPARE(server.first().at(3).toBool(), true); // the first after the start
            QCOMPARE(server.first().at(4).toInt(), chid == 0 ? 0 : 1);
        }
        // Another tag is not ours.
        f.tag = 0x12345678;
        // The same frame with a foreign tag must leave both counts as they were.
        agent.receiveStreamFromManager(f);
        QCOMPARE(web.size(), webFrames);
        QCOMPARE(server.size(), serverFrames);
    }

    // Ten seconds of silence are still allowed, eleven are not. With byServer set the page's
    // silence does not matter.
    void watchdogStopsASilentPage_data()
    {
        QTest::addColumn<bool>("byServer");
        QTest::addColumn<int>("silentSeconds");
        QTest::addColumn<bool>("stops");
        QTest::newRow("10 s") << false << 10 << false;
        QTest::newRow("11 s") << false << 11 << true;
        QTest::newRow("11 s while the server watches") << true << 11 << false;
    }

    void watchdogStopsASilentPage()
    {
        QFETCH(bool, byServer);
        QFETCH(int, silentSeconds);
        QFETCH(bool, stops);
        ZirAgent agent;
        agent.setClock(clock.source());
        FakeExecutor executor(&agent);
        executor.answer(ZirAgent::CMD_RUN_VIDEO_START, QStringLiteral("OK"));
        agent.receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, cameraText(QStringLiteral("CAM1")));
        // Marks the start of the silence. The clock moves only through advance, so the gap at the
        // frame is exactly silentSeconds; the clock's absolute time, carried over from earlier
        // rows, plays no part.
        agent.refreshWebRequestTime();
        QCOMPARE(agent.RunVideoStart(QStringLiteral("CAM1"), false, 30, 640, 360, byServer, false), 0);
        QSignalSpy stopped(&agent, &ZirAgent::stopVideo);
        QSignalSpy web(&agent, &ZirAgent::receiveVideoToWeb);
        clock.advance(qint64(silentSeconds) * 1000);
        QByteArray bytes("frame");
        ipc_frame f;
        f.tag = ipc_frame::kTag;
        f.size = bytes.size();
        f.chid = 0;
        f.data = reinterpret_cast<unsigned char *>(bytes.data());
        // The arriving frame is what triggers the check; nothing else runs between the advance and
        // this call.
        agent.receiveStreamFromManager(f);
        // A stop is signalled once for each of the streams 0 and 1, and the frame that triggered
        // it is not relayed.
        QCOMPARE(stopped.size(), stops ? 2 : 0);
        QCOMPARE(web.size(), stops ? 0 : 1);
        if (!stops)
            return;
        QCOMPARE(stopped.at(0).at(0).toInt(), 0);
        QCOMPARE(stopped.at(1).at(0).toInt(), 1);
        // The stop refreshed the time: the next frame does not stop again.
        agent.receiveStreamFromManager(f);
        QCOMPARE(stopped.size(), 2);
        // The queued stops reach the executor.
        QTRY_VERIFY(std::count_if(executor.received.cbegin(), executor.received.cend(), [](const auto &r) {
                        return r.first == ZirAgent::CMD_RUN_VIDEO_STOP;
                    }) == 2);
        QCOMPARE(agent.videoState().state0, 1);
    }
};

ORBICON_TEST_MAIN(TestVideoRoad)
#include "tst_video_road.moc"
