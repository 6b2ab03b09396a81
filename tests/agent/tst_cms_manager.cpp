#include "TestMain.h"

#include "AgentTestSupport.h"
#include "CommandHub.h"
#include "ExecutorTestSupport.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "StoredPasswordCipher.h"
#include "UiCMSManager.h"
#include "ZirAgent.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <sys/stat.h>

#include <memory>

namespace {

// The hub as the executor sees it: records every call, answers from a script.
class FakeHub : public QObject, public CommandHub
{
public:
    QStringList calls;
    QList<int> streamResults; // results of successive startVirtaulStream calls (0 when used up)
    QString sgResult;

    void notifyRemoteAccess() override { calls << "notifyRemoteAccess"; }
    void setRemoteISPRunning(bool running) override { calls << QString("setRemoteISPRunning %1").arg(running); }
    void setHidBlocked(bool blocked) override { calls << QString("setHidBlocked %1").arg(blocked); }
    int playAudio(bool start) override
    {
        calls << QString("playAudio %1").arg(start);
        return 1;
    }
    void setVirtualStreamVideo(bool on) override { calls << QString("setVirtualStreamVideo %1").arg(on); }
    int setSDM1Enable(bool enable) override
    {
        calls << QString("setSDM1Enable %1").arg(enable);
        return 0;
    }
    int startVirtaulStream(const QString &address, bool enable) override
    {
        calls << QString("startVirtaulStream %1 %2").arg(address).arg(enable);
        return enable && !streamResults.isEmpty() ? streamResults.takeFirst() : 0;
    }
    int startVirtaulStream_K27(const QString &address, bool enable) override
    {
        calls << QString("startVirtaulStream_K27 %1 %2").arg(address).arg(enable);
        return 0;
    }
    QString startSG(const QString &field, bool enable) override
    {
        calls << QString("startSG %1 %2").arg(field).arg(enable);
        return sgResult;
    }
};


// The stored virtual-stream text with its password fields opened again.
QString revealedVs(const QString &raw)
{
    if (raw.isEmpty())
        return raw;
    QStringList fields = raw.split(',');
    for (int i : {3, 7})
        if (i < fields.size())
            fields[i] = StoredPasswordCipher::reveal(fields.at(i));
    return fields.join(',');
}

} // namespace

Q_DECLARE_METATYPE(Answers)

class TestCmsManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<LogCapture> log;
    std::unique_ptr<FakeHub> hub;
    std::unique_ptr<UiCMSManager> manager;
    std::unique_ptr<AnswerSink> sink;

    void makeManager()
    {
        manager = std::make_unique<UiCMSManager>(hub.get());
        sink = std::make_unique<AnswerSink>(manager.get());
    }

private slots:
    void init()
    {
        log = std::make_unique<LogCapture>();
        IniSettings().removeFile(IniKeys::AppInfo::File);
        hub = std::make_unique<FakeHub>();
        makeManager();
        LogCapture::clear();
    }
    void cleanup()
    {
        sink.reset();
        manager.reset();
        hub.reset();
        log.reset();
    }

    void dispatcherRunsItsOwnCases_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QStringList>("hubCalls");
        QTest::newRow("7 remote access") << 7 << "" << QStringList{"notifyRemoteAccess"};
        QTest::newRow("509 playback stop") << 509 << "x" << QStringList{"playAudio 0"};
        QTest::newRow("603 vc video stop") << 603 << "" << QStringList{"setVirtualStreamVideo 0"};
        QTest::newRow("615 sdm1 stop") << 615 << "" << QStringList{"setSDM1Enable 0"};
        QTest::newRow("901 exit guard") << 901 << "" << QStringList{"setRemoteISPRunning 1"};
        QTest::newRow("901 exit guard lowered") << 901 << "0" << QStringList{"setRemoteISPRunning 0"};
    }
    void dispatcherRunsItsOwnCases()
    {
        QFETCH(int, cmd);
        QFETCH(QString, param);
        QFETCH(QStringList, hubCalls);
        manager->onCmdProcedure(cmd, param);
        QCOMPARE(hub->calls, hubCalls);
        QVERIFY(sink->answers.isEmpty());
    }

    // A remote camera update: the camera id is the first field, the address
    // all that follows it, commas included.
    void remoteUpdateAddressKeepsItsCommas_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("address");
        QTest::newRow("file with a comma") << "SN1,FILE:/home/u/Zolt/a,b.dat" << "FILE:/home/u/Zolt/a,b.dat";
        QTest::newRow("plain file") << "SN1,FILE:/home/u/Zolt/1.0.2.dat" << "FILE:/home/u/Zolt/1.0.2.dat";
        QTest::newRow("no address") << "SN1," << "";
        QTest::newRow("address with a query") << "SN1,http://h/fw?a=1,2" << "http://h/fw?a=1,2";
    }
    void remoteUpdateAddressKeepsItsCommas()
    {
        QFETCH(QString, param);
        QFETCH(QString, address);
        QSignalSpy silent(manager.get(), &UiCMSManager::silentUpdate);
        manager->onCmdProcedure(ZirAgent::CMD_RUN_ZIR_UPDATE, param);
        QCOMPARE(silent.count(), 1);
        QCOMPARE(silent.first().at(0).toString(), QStringLiteral("SN1"));
        QCOMPARE(silent.first().at(1).toString(), address);
    }

    void updateCommandsGoToTheHub()
    {
        QSignalSpy update(manager.get(), &UiCMSManager::appUpdate);
        QSignalSpy cancel(manager.get(), &UiCMSManager::cancelUpdate);
        manager->onCmdProcedure(ZirAgent::CMD_RUN_APP_UPDATE, "http://h/app.pkg");
        manager->onCmdProcedure(ZirAgent::CMD_RUN_KSC_UPDATE, "http://h/ksc.pkg");
        manager->onCmdProcedure(ZirAgent::CMD_CANCEL_KSC_UPDATE);
        QCOMPARE(update.size(), 2);
        QCOMPARE(update.at(0), (QList<QVariant>{"http://h/app.pkg", 2}));
        QCOMPARE(update.at(1), (QList<QVariant>{"http://h/ksc.pkg", 3}));
        QCOMPARE(cancel.size(), 1);
        QVERIFY(sink->answers.isEmpty());
    }

    void codeWithoutCaseChangesNothing_data()
    {
        QTest::addColumn<int>("cmd");
        for (int cmd : {0, 1, 2, 12, 13, 203, 204, 310, 313, 314, 900, 19, 4711, -1})
            QTest::newRow(qPrintable(QString::number(cmd))) << cmd;
    }
    void codeWithoutCaseChangesNothing()
    {
        QFETCH(int, cmd);
        QSignalSpy frames(manager.get(), qOverload<ipc_frame>(&UiCMSManager::sendCmdToAgent));
        QSignalSpy update(manager.get(), &UiCMSManager::appUpdate);
        manager->onCmdProcedure(cmd, "a,b");
        QVERIFY(hub->calls.isEmpty());
        QVERIFY(sink->answers.isEmpty());
        QVERIFY(frames.isEmpty());
        QVERIFY(update.isEmpty());
        QVERIFY(LogCapture::lines().isEmpty());
        QVERIFY(!manager->isFwUpdating());
    }

    void progressNotifications()
    {
        manager->onUpdateAppPercentage(42);
        manager->onUpdateKSCPercentage(7);
        manager->onVideoStop();
        QCOMPARE(sink->answers, (Answers{{12, "DOWNLOADING,42"}, {13, "UPDATING,7"}, {401, ""}}));
    }

    void firmwareUpdatingGivesOneBusy_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<Answers>("expected");
        QTest::newRow("local update") << false << Answers{{2, "BUSY"}, {204, ""}};
        QTest::newRow("update started by a command") << true << Answers{{2, "BUSY"}};
    }
    void firmwareUpdatingGivesOneBusy()
    {
        QFETCH(bool, remote);
        QFETCH(Answers, expected);
        manager->setRemoteZirUpdate(remote);
        manager->onUpdateFWing(true);
        manager->onUpdateFWing(true);
        QCOMPARE(sink->answers, expected);
        QCOMPARE(hub->calls, QStringList{"setHidBlocked 1"});
        QVERIFY(manager->isFwUpdating());
        QCOMPARE(LogCapture::lines(), QStringList{"onUpdateFWing true"});
    }

    void updateMessages()
    {
        QSignalSpy remoteIsp(manager.get(), &UiCMSManager::remoteISP);
        manager->setRemoteZirUpdate(true);
        manager->onUpdateFWing(true);
        sink->answers.clear();

        // A progress message only travels on.
        manager->onUpdateMsg("WRITE,35");
        QCOMPARE(sink->answers, (Answers{{203, "WRITE,35"}}));
        QVERIFY(manager->isFwUpdating());
        QVERIFY(remoteIsp.isEmpty());

        // A final word also ends the update; the command-started update
        // raises no camera-set event on its end.
        sink->answers.clear();
        manager->onUpdateMsg("SUCCESS");
        QCOMPARE(sink->answers, (Answers{{2, "READY"}, {203, "SUCCESS"}}));
        QVERIFY(!manager->isFwUpdating());
        QCOMPARE(remoteIsp.size(), 1);
        QCOMPARE(remoteIsp.at(0).at(0).toInt(), 0);
        QCOMPARE(hub->calls, (QStringList{"setHidBlocked 1", "setHidBlocked 0"}));

        // The next update is a local one again.
        sink->answers.clear();
        manager->onUpdateFWing(true);
        QCOMPARE(sink->answers, (Answers{{2, "BUSY"}, {204, ""}}));
    }

    void cameraSetEventsAreHeldBack()
    {
        manager->onDeviceChange();
        manager->onNotifyVideoChangeEvent();
        QCOMPARE(sink->answers, (Answers{{204, ""}, {204, ""}}));

        sink->answers.clear();
        manager->onIspReboot(true);
        manager->onDeviceChange();
        QVERIFY(sink->answers.isEmpty());
        manager->onNotifyVideoChangeEvent();
        QCOMPARE(sink->answers, (Answers{{204, ""}}));
        manager->onIspReboot(false);

        manager->onUpdateFWing(true);
        sink->answers.clear();
        manager->onDeviceChange();
        manager->onNotifyVideoChangeEvent();
        QVERIFY(sink->answers.isEmpty());
    }

    void videoFrameHandOff()
    {
        QList<ipc_frame> seen;
        QByteArray firstBytes;
        connect(manager.get(), qOverload<ipc_frame>(&UiCMSManager::sendCmdToAgent), this,
                [&](ipc_frame f) {
                    seen.append(f);
                    firstBytes = QByteArray(reinterpret_cast<const char *>(f.data), f.size);
                });
        manager->onSendVideoFrame(nullptr, 10, 640, 360, 0, "SN1");
        QVERIFY(seen.isEmpty());

        unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
        manager->onSendVideoFrame(bytes, 6, 640, 360, 1, "SN1");
        QCOMPARE(seen.size(), 1);
        const ipc_frame &f = seen.first();
        QCOMPARE(f.tag, 0x5A4F4C54);
        QCOMPARE(f.size, 6);
        QCOMPARE(f.chid, 1);
        QCOMPARE(f.width, 640);
        QCOMPARE(f.height, 360);
        QCOMPARE(f.zirSN, QString("SN1"));
        QCOMPARE(f.data, bytes); // handed over, not copied
        QCOMPARE(firstBytes, QByteArray("\x01\x02\x03\x04\x05\x06", 6));
    }

    void virtualStreamStart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("hubCalls");
        QTest::addColumn<QString>("answerText");
        QTest::addColumn<QString>("stored");
        QTest::newRow("one camera, no password")
            << "ZV20,10.0.0.5,,," << 0 << QStringList{"startVirtaulStream rtsp://10.0.0.5/live_st1 1"} << "OK"
            << "ZV20,10.0.0.5,,,";
        QTest::newRow("password, empty user")
            << "ZV20,10.0.0.5,,pw" << 0 << QStringList{"startVirtaulStream rtsp://:pw@10.0.0.5/live_st1 1"}
            << "OK" << "ZV20,10.0.0.5,,pw";
        QTest::newRow("speakerphone road")
            << "HALO80,10.0.0.9,u,p" << 0 << QStringList{"startVirtaulStream_K27 rtsp://u:p@10.0.0.9/live_st1 1"}
            << "OK" << "HALO80,10.0.0.9,u,p";
        QTest::newRow("two sources")
            << "ZV20,10.0.0.5,u,p,HALO80,10.0.0.9,v,q" << 0
            << QStringList{"startVirtaulStream rtsp://u:p@10.0.0.5/live_st1 1",
                           "startVirtaulStream_K27 rtsp://v:q@10.0.0.9/live_st1 1"}
            << "OK" << "ZV20,10.0.0.5,u,p,HALO80,10.0.0.9,v,q";
        QTest::newRow("second address empty")
            << "ZV20,10.0.0.5,u,p,HALO80,,v,q" << 0
            << QStringList{"startVirtaulStream rtsp://u:p@10.0.0.5/live_st1 1"} << "OK"
            << "ZV20,10.0.0.5,u,p,HALO80,,v,q";
        QTest::newRow("second source keeps first credentials")
            << "ZV20,10.0.0.5,u,p,ZV21,10.0.0.6" << 0
            << QStringList{"startVirtaulStream rtsp://u:p@10.0.0.5/live_st1 1",
                           "startVirtaulStream rtsp://u:p@10.0.0.6/live_st1 1"}
            << "OK" << "ZV20,10.0.0.5,u,p,ZV21,10.0.0.6";
        QTest::newRow("unauthorized")
            << "ZV20,10.0.0.5,u,bad" << int(0xCECFCB08u)
            << QStringList{"startVirtaulStream rtsp://u:bad@10.0.0.5/live_st1 1"} << "WRONG_ACCOUNT" << "";
        QTest::newRow("unreachable")
            << "ZV20,10.0.0.77,," << -5 << QStringList{"startVirtaulStream rtsp://10.0.0.77/live_st1 1"}
            << "INVALID_IP" << "";
    }
    void virtualStreamStart()
    {
        QFETCH(QString, text);
        QFETCH(int, result);
        QFETCH(QStringList, hubCalls);
        QFETCH(QString, answerText);
        QFETCH(QString, stored);
        storeParams(IniKeys::AppInfo::VSParam, "old");
        hub->streamResults = {result};
        manager->onCmdProcedure(ZirAgent::CMD_START_VC, text);
        QCOMPARE(hub->calls, hubCalls);
        QCOMPARE(sink->answers, (Answers{{600, answerText}}));
        const QString raw = storedParams(IniKeys::AppInfo::VSParam);
        QCOMPARE(revealedVs(raw), stored);
        // No password lands in the settings file in clear.
        const QStringList fields = stored.split(',');
        for (int i : {3, 7}) {
            if (i < fields.size() && !fields.at(i).isEmpty())
                QVERIFY(StoredPasswordCipher::isProtected(raw.split(',').at(i)));
        }
    }

    void virtualStreamStop_data()
    {
        QTest::addColumn<QString>("storedBefore");
        QTest::addColumn<QString>("stopText");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<QString>("firstModel");
        const QString two = "ZV20,10.0.0.5,u,p,HALO80,10.0.0.9,v,q";
        QTest::newRow("stop phone keeps camera") << two << "HALO80" << "ZV20,10.0.0.5,u,p,,,admin," << "ZV20";
        QTest::newRow("stop camera keeps phone") << two << "ZV20" << "HALO80,10.0.0.9,v,q,,,admin," << "HALO80";
        QTest::newRow("phone first, stop phone keeps camera")
            << "HALO80,10.0.0.9,v,q,ZV20,10.0.0.5,u,p" << "HALO80" << "ZV20,10.0.0.5,u,p,,,admin," << "ZV20";
        QTest::newRow("phone first, stop camera keeps phone")
            << "HALO80,10.0.0.9,v,q,ZV20,10.0.0.5,u,p" << "ZV20" << "HALO80,10.0.0.9,v,q,,,admin," << "HALO80";
        QTest::newRow("two cameras: nothing qualifies") << "ZV20,a,,,ZV21,b,," << "ZV20" << "" << "";
        QTest::newRow("one entry stored") << "ZV20,10.0.0.5,u,p" << "ZV20" << "" << "";
        QTest::newRow("short second entry") << "ZV20,10.0.0.5,u,p,HALO80" << "ZV20" << "HALO80,,,,,,admin,"
                                            << "HALO80";
    }
    void virtualStreamStop()
    {
        QFETCH(QString, storedBefore);
        QFETCH(QString, stopText);
        QFETCH(QString, storedAfter);
        QFETCH(QString, firstModel);
        storeParams(IniKeys::AppInfo::VSParam, storedBefore);
        // The stop works from the text read at construction.
        hub->streamResults = {-1, -1, -1, -1, -1, -1};
        makeManager();
        hub->calls.clear();
        manager->onCmdProcedure(ZirAgent::CMD_STOP_VC, stopText);
        QCOMPARE(hub->calls, QStringList{"startVirtaulStream " + stopText + " 0"});
        QVERIFY(sink->answers.isEmpty());
        QCOMPARE(revealedVs(storedParams(IniKeys::AppInfo::VSParam)), storedAfter);
        QCOMPARE(manager->currentFirstModel(), firstModel);
    }

    void storedVirtualStreamIsRetried()
    {
        storeParams(IniKeys::AppInfo::VSParam, "ZV20,10.0.0.5,,");
        hub->streamResults = {-1, -1, -1, -1, -1, -1, -1, -1};
        LogCapture::clear();
        makeManager();
        QVERIFY(LogCapture::lines().contains("Auto Run for Virtual Camera ! "));
        QTRY_COMPARE_WITH_TIMEOUT(hub->calls.size(), 6, 10000);
        QCOMPARE(LogCapture::matching("handleVirtaulStream"),
                 (QStringList{"handleVirtaulStream fail 4", "handleVirtaulStream fail 3",
                              "handleVirtaulStream fail 2", "handleVirtaulStream fail 1",
                              "handleVirtaulStream fail 0"}));
        for (const QString &call : hub->calls)
            QCOMPARE(call, QString("startVirtaulStream rtsp://10.0.0.5/live_st1 1"));
        // Failed automatic starts leave the stored text as it was: a network
        // that comes up late loses nothing.
        QCOMPARE(storedParams(IniKeys::AppInfo::VSParam), QString("ZV20,10.0.0.5,,"));
        QCOMPARE(manager->storedVirtualStream(), QString("ZV20,10.0.0.5,,"));
        // No seventh try follows.
        QTest::qWait(600);
        QCOMPARE(hub->calls.size(), 6);
    }

    void storedVirtualStreamStartsOnThirdTry()
    {
        storeParams(IniKeys::AppInfo::VSParam, "ZV20,10.0.0.5,u,p");
        hub->streamResults = {-1, -1, 0};
        LogCapture::clear();
        makeManager();
        QTRY_VERIFY_WITH_TIMEOUT(LogCapture::lines().contains("handleVirtaulStream OK"), 10000);
        QCOMPARE(hub->calls.size(), 3);
        QCOMPARE(LogCapture::matching("handleVirtaulStream fail"),
                 (QStringList{"handleVirtaulStream fail 4", "handleVirtaulStream fail 3"}));
        QCOMPARE(revealedVs(storedParams(IniKeys::AppInfo::VSParam)), QString("ZV20,10.0.0.5,u,p"));
        QCOMPARE(sink->answers.last(), qMakePair(600, QString("OK")));
    }

    void storedPasswordsSurviveARestart()
    {
        // A start stores the text with its password protected; the next
        // executor (the next run) starts the same stream from it.
        manager->onCmdProcedure(ZirAgent::CMD_START_VC, "ZV20,10.0.0.5,user,s3cret,ZV21,10.0.0.6,u2,pw2");
        const QString raw = storedParams(IniKeys::AppInfo::VSParam);
        QVERIFY(!raw.contains("s3cret"));
        QVERIFY(!raw.contains("pw2"));
        QVERIFY(raw.startsWith("ZV20,10.0.0.5,user,enc1:"));
        hub->calls.clear();
        makeManager();
        QCOMPARE(manager->storedVirtualStream(), QString("ZV20,10.0.0.5,user,s3cret,ZV21,10.0.0.6,u2,pw2"));
        QTRY_COMPARE_WITH_TIMEOUT(hub->calls.size(), 2, 5000);
        QCOMPARE(hub->calls.first(), QString("startVirtaulStream rtsp://user:s3cret@10.0.0.5/live_st1 1"));
    }

    void passwordCipher()
    {
        QCOMPARE(StoredPasswordCipher::protect(""), QString());
        const QString sealed = StoredPasswordCipher::protect("pä,ss");
        QVERIFY(StoredPasswordCipher::isProtected(sealed));
        QVERIFY(!sealed.contains(','));
        QVERIFY(sealed != StoredPasswordCipher::protect("pä,ss")); // fresh nonce each time
        QCOMPARE(StoredPasswordCipher::reveal(sealed), QString("pä,ss"));
        // Texts stored in clear are read as they stand.
        QCOMPARE(StoredPasswordCipher::reveal("plain"), QString("plain"));
        // A damaged value opens to nothing, not to garbage.
        QString damaged = sealed;
        damaged[20] = damaged.at(20) == 'A' ? 'B' : 'A';
        QCOMPARE(StoredPasswordCipher::reveal(damaged), QString());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(StoredPasswordCipher::keyPath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void smartGallery()
    {
        hub->sgResult = "SG1,2";
        manager->onCmdProcedure(ZirAgent::CMD_START_SG, "SN7,extra");
        QCOMPARE(hub->calls, QStringList{"startSG SN7 1"});
        QCOMPARE(sink->answers, (Answers{{608, "SG1,2"}}));
        QCOMPARE(storedParams(IniKeys::AppInfo::SGParam), QString("SN7,extra"));

        // A failed start is answered and still stored.
        hub->sgResult.clear();
        sink->answers.clear();
        manager->onCmdProcedure(ZirAgent::CMD_START_SG, "SN8");
        QCOMPARE(sink->answers, (Answers{{608, "FAIL"}}));
        QCOMPARE(storedParams(IniKeys::AppInfo::SGParam), QString("SN8"));

        sink->answers.clear();
        manager->onCmdProcedure(ZirAgent::CMD_STOP_SG, "SN8");
        QVERIFY(sink->answers.isEmpty());
        QCOMPARE(storedParams(IniKeys::AppInfo::SGParam), QString());
        QCOMPARE(manager->storedSmartGallery(), QString());
    }

    void storedSmartGalleryStartsAtOnce()
    {
        storeParams(IniKeys::AppInfo::SGParam, "SN9");
        hub->sgResult = "ok-text";
        makeManager();
        QCOMPARE(hub->calls, QStringList{"startSG SN9 1"});
        QCOMPARE(storedParams(IniKeys::AppInfo::SGParam), QString("SN9"));
    }

    void withoutHubNothingRuns()
    {
        storeParams(IniKeys::AppInfo::VSParam, "ZV20,10.0.0.5,,");
        QObject plainParent;
        UiCMSManager lone(&plainParent);
        AnswerSink answers(&lone);
        QVERIFY(!lone.handleVirtaulStream("ZV20,10.0.0.6,,", true));
        lone.onCmdProcedure(ZirAgent::CMD_START_SG, "SN1");
        lone.onCmdProcedure(ZirAgent::CMD_SET_EXIT_DISABLE, "");
        // Nothing to ask the Bluetooth questions of: no answer at all.
        lone.onCmdProcedure(ZirAgent::CMD_GET_BT_SUPPORT, "SN1");
        lone.onCmdProcedure(ZirAgent::CMD_GET_BT_LINK_STATE, "SN1");
        QVERIFY(answers.answers.isEmpty());
        QCOMPARE(storedParams(IniKeys::AppInfo::VSParam), QString("ZV20,10.0.0.5,,"));
    }

    void bridgeAndExecutorEndToEnd()
    {
        // A web caller on a connection thread reaches the executor on the GUI
        // thread and gets the handler's answer.
        ZirAgent agent;
        manager->connectToAgent(&agent);
        WorkerCall call;
        call.start(&agent, ZirAgent::CMD_START_VC, "ZV20,10.0.0.5,,", 1, 6000);
        QVERIFY(call.finish());
        QCOMPARE(call.result, QString("OK"));
        QCOMPARE(hub->calls, QStringList{"startVirtaulStream rtsp://10.0.0.5/live_st1 1"});

        // Notifications reach the bridge's state.
        manager->onUpdateFWing(true);
        QVERIFY(agent.isBusy());
        QCOMPARE(agent.runCommand(ZirAgent::CMD_START_VC, "ZV20,10.0.0.5,,", 1, 6000), QString());
        manager->onUpdateMsg("SUCCESS");
        QVERIFY(!agent.isBusy());
    }

    // Kept last: it ends the event loops of the test's thread.
    void exitCommandQuitsTheApplication()
    {
        QEventLoop loop;
        QTimer::singleShot(0, manager.get(), [this]() { manager->onCmdProcedure(ZirAgent::CMD_EXIT_APP, ""); });
        QTimer::singleShot(5000, &loop, [&loop]() { loop.exit(7); });
        QCOMPARE(loop.exec(), 0);
        QVERIFY(sink->answers.isEmpty());
    }
};

ORBICON_TEST_MAIN(TestCmsManager)
#include "tst_cms_manager.moc"
