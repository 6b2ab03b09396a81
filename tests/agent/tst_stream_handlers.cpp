#include "TestMain.h"

#include "AgentTestSupport.h"
#include "CommandHub.h"
#include "ExecutorTestSupport.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "PlistFile.h"
#include "StoredPasswordCipher.h"
#include "UiCMSManager.h"
#include "ZirAgent.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

// The stream-mode, calibration and keystone-setting handlers of the
// executor against a hub that records its calls.
namespace {

class RecordingHub : public QObject, public StubCommandHub
{
public:
    QStringList calls;
    int sdResult = 0;
    int startResult = 0;
    bool ratioOk = true;
    QString ptzValue;
    bool kscResult = true;
    bool layoutResult = true;
    int scanResult = 7;
    bool scanStatus = false;
    QMap<QString, int> micOptions;
    QString speakerSources;
    bool speakerResult = false;

    int startVirtaulStream(const QString &address, bool enable) override
    {
        calls << "startVirtaulStream " + address + " " + QString::number(enable);
        return enable ? startResult : 0;
    }
    int startSmartDirector(const QString &layout, const QStringList &sources, bool enable) override
    {
        calls << QString("startSmartDirector %1 [%2] %3").arg(layout, sources.join('|')).arg(enable);
        sdRunning = enable && sdResult == 0;
        return sdResult;
    }
    bool isSmartDirectorRunning() const override { return sdRunning; }
    bool sdRunning = false;
    bool setPtzRatio(const QString &id, int pan, int tilt, int ratio, int framing) override
    {
        calls << QString("setPtzRatio %1 %2 %3 %4 %5").arg(id).arg(pan).arg(tilt).arg(ratio).arg(framing);
        return ratioOk;
    }
    QString getPtzValue(const QString &id) override
    {
        calls << "getPtzValue " + id;
        return ptzValue;
    }
    void setPtzValue(const QString &id, int pan, int tilt, int zoom) override
    {
        calls << QString("setPtzValue %1 %2 %3 %4").arg(id).arg(pan).arg(tilt).arg(zoom);
    }
    bool setCameraOption(const QString &id, const QString &channel, const QString &selector, const QString &value,
                         const QString &type) override
    {
        calls << QString("setCameraOption %1 %2 %3 %4 [%5]").arg(id, channel, selector, value, type);
        return true;
    }
    bool setKSCOption(const QString &id, const QString &option, const QString &action, const QString &value) override
    {
        calls << QString("setKSCOption %1 %2 [%3] [%4]").arg(id, option, action, value);
        return kscResult;
    }
    int runKSCAutoScan(bool start) override
    {
        calls << QString("runKSCAutoScan %1").arg(start);
        return start ? scanResult : 0;
    }
    bool getKSCAutoScanResult(const QString &text) override
    {
        calls << "getKSCAutoScanResult " + text;
        return scanStatus;
    }
    bool setSGLayout(const QString &id, const QString &mode) override
    {
        calls << QString("setSGLayout %1 %2").arg(id, mode);
        return layoutResult;
    }
    int getMicrophoneStatus(const QString &id, const QString &option) override
    {
        calls << QString("getMicrophoneStatus %1 %2").arg(id, option);
        return micOptions.value(option);
    }
    QString getSpeakerSources() override
    {
        calls << "getSpeakerSources";
        return speakerSources;
    }
    bool setSpeakerSource(const QString &name, bool enable) override
    {
        calls << QString("setSpeakerSource [%1] %2").arg(name).arg(enable);
        return speakerResult;
    }
};


QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Zolt/Zolt_Tevo";
}

} // namespace

Q_DECLARE_METATYPE(Answers)

class TestStreamHandlers : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingHub> hub;
    std::unique_ptr<UiCMSManager> manager;
    std::unique_ptr<AnswerSink> sink;

    void makeManager()
    {
        sink.reset();
        manager = std::make_unique<UiCMSManager>(hub.get());
        sink = std::make_unique<AnswerSink>(manager.get());
    }

private slots:
    void init()
    {
        IniSettings().removeFile(IniKeys::AppInfo::File);
        hub = std::make_unique<RecordingHub>();
        makeManager();
    }
    void cleanup()
    {
        sink.reset();
        manager.reset();
        hub.reset();
    }

    // ------------------------------------------------------ smart director

    void smartDirector_data()
    {
        QTest::addColumn<bool>("start");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("hubCall");
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<QString>("storedText");
        QTest::newRow("start") << true << "2,46000001::,10.0.0.5:admin:pw" << 0
                               << "startSmartDirector 2 [46000001::|10.0.0.5:admin:pw] 1" << Answers{{612, "OK"}}
                               << "2,46000001::,10.0.0.5:admin:pw";
        QTest::newRow("refused start is stored") << true << "1" << -1 << "startSmartDirector 1 [] 1"
                                                 << Answers{{612, "INVALID_IP"}} << "1";
        QTest::newRow("stop") << false << "2,46000001::" << 0 << "startSmartDirector  [] 0" << Answers{} << "";
    }
    void smartDirector()
    {
        QFETCH(bool, start);
        QFETCH(QString, text);
        QFETCH(int, result);
        QFETCH(QString, hubCall);
        QFETCH(Answers, answers);
        QFETCH(QString, storedText);
        storeParams(IniKeys::AppInfo::SDParam, "old");
        hub->sdResult = result;
        manager->onCmdProcedure(start ? ZirAgent::CMD_START_SD : ZirAgent::CMD_STOP_SD, text);
        QCOMPARE(hub->calls, QStringList{hubCall});
        QCOMPARE(sink->answers, answers);
        // Stored with the password protected; the next run reads it back whole.
        const QString raw = storedParams(IniKeys::AppInfo::SDParam);
        QCOMPARE(raw.isEmpty(), storedText.isEmpty());
        QVERIFY(!raw.contains(":pw"));
        makeManager();
        QCOMPARE(manager->storedSmartDirector(), storedText);
    }

    // The stored smart director starts again with its stored passwords.
    void storedSmartDirectorStartsAgain()
    {
        manager->onCmdProcedure(ZirAgent::CMD_START_SD, "2,46000001::,10.0.0.5:admin:pw");
        makeManager();
        hub->calls.clear();
        sink->answers.clear();
        manager->onStartSD();
        QCOMPARE(hub->calls, QStringList{"startSmartDirector 2 [46000001::|10.0.0.5:admin:pw] 1"});
        QCOMPARE(sink->answers, (Answers{{612, "OK"}}));
        QCOMPARE(manager->storedSmartDirector(), QString("2,46000001::,10.0.0.5:admin:pw"));
    }

    void smartDirectorLogLeavesOutPasswords()
    {
        LogCapture log;
        manager->onCmdProcedure(ZirAgent::CMD_START_SD, "0,10.0.0.5:admin:s3cret,10.0.0.6:u:p2");
        const QStringList sd = LogCapture::matching("SD");
        QCOMPARE(sd, QStringList{"SD 0,10.0.0.5:admin,10.0.0.6:u"});
        for (const QString &line : LogCapture::lines())
            QVERIFY2(!line.contains("s3cret"), qPrintable(line));
    }

    // The camera-mode answer shows the running smart director's sources
    // without passwords; a source sent back as shown keeps its stored
    // password, a changed one takes the new one.
    void cameraModeHidesSmartDirectorPasswords_data()
    {
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("hubCall");
        QTest::newRow("sent back as shown") << "0,10.0.0.5:admin:****,46000001::"
                                           << "startSmartDirector 0 [10.0.0.5:admin:s3cret|46000001::] 1";
        QTest::newRow("new password") << "0,10.0.0.5:admin:n3w,46000001::"
                                      << "startSmartDirector 0 [10.0.0.5:admin:n3w|46000001::] 1";
        QTest::newRow("another user's is not taken") << "0,10.0.0.5:guest:****"
                                                     << "startSmartDirector 0 [10.0.0.5:guest:****] 1";
        QTest::newRow("another address's is not taken") << "0,10.0.0.6:admin:****"
                                                        << "startSmartDirector 0 [10.0.0.6:admin:****] 1";
    }
    void cameraModeHidesSmartDirectorPasswords()
    {
        QFETCH(QString, again);
        QFETCH(QString, hubCall);
        manager->onCmdProcedure(ZirAgent::CMD_START_SD, "0,10.0.0.5:admin:s3cret,46000001::");
        sink->answers.clear();
        manager->onCmdProcedure(ZirAgent::CMD_GET_ZIR_MODE, QString());
        QCOMPARE(sink->answers, (Answers{{ZirAgent::CMD_GET_ZIR_MODE, "4||0,10.0.0.5:admin:****,46000001::"}}));

        hub->calls.clear();
        manager->onCmdProcedure(ZirAgent::CMD_START_SD, again);
        QCOMPARE(hub->calls, QStringList{hubCall});
        makeManager();
        QCOMPARE(manager->storedSmartDirector(), hubCall.section('[', 1).section(']', 0, 0).replace('|', ',').prepend("0,"));
    }

    // ------------------------------------------------------ virtual stream

    void virtualStreamAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("hubCalls");
        QTest::addColumn<QString>("answerText");
        QTest::newRow("credentials encoded") << "ZV20,10.0.0.5,ad:min,p@ss:w/rd"
                                             << QStringList{"startVirtaulStream rtsp://ad%3Amin:p%40ss%3Aw%2Frd@10.0.0.5/live_st1 1"}
                                             << "OK";
        QTest::newRow("placeholder text stays text") << "ZV20,10.0.0.5,%2,%1"
                                                     << QStringList{"startVirtaulStream rtsp://%252:%251@10.0.0.5/live_st1 1"}
                                                     << "OK";
        for (const char *bad : {"10.0.0.5/x", "u@10.0.0.5", "10.0.0.5?a", "10.0.0.5#a", "10.0.0 .5", ""})
            QTest::newRow(qPrintable(QString("address [%1]").arg(bad)))
                << QString("ZV20,%1,u,p").arg(bad) << QStringList{} << "INVALID_IP";
        QTest::newRow("bad second address starts only the first")
            << "ZV20,10.0.0.5,,,ZV21,10.0.0.6/x,," << QStringList{"startVirtaulStream rtsp://10.0.0.5/live_st1 1"}
            << "OK";
    }
    void virtualStreamAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, hubCalls);
        QFETCH(QString, answerText);
        manager->onCmdProcedure(ZirAgent::CMD_START_VC, text);
        QCOMPARE(hub->calls, hubCalls);
        QCOMPARE(sink->answers, (Answers{{600, answerText}}));
        QCOMPARE(storedParams(IniKeys::AppInfo::VSParam).isEmpty(), answerText != "OK");
    }

    // ------------------------------------------------------ calibration

    void calibration_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ratioOk");
        QTest::addColumn<QString>("ptzValue");
        QTest::addColumn<QStringList>("hubCalls");
        QTest::addColumn<bool>("answered");
        const QString id = "46000001";
        QTest::newRow("origin") << id + ",0,0,0,0,0" << true << "" << QStringList{"setPtzRatio 46000001 90 0 10 1"}
                                << true;
        // Straight ahead and up: elevation 40 degrees, negated when hanging.
        // x = 100, z = 84: atan2(84, 100) = 40.03 degrees.
        QTest::newRow("upside down") << id + ",100,0,84,0,1" << true << ""
                                     << QStringList{"setPtzRatio 46000001 -90 -29 19 1"} << true;
        QTest::newRow("upright") << id + ",100,0,84,0,0" << true << ""
                                 << QStringList{"setPtzRatio 46000001 90 40 19 1"} << true;
        // Azimuth 90 (a hair above in single precision) minus the reference
        // pan 30: pan just under 30, cut to 29.
        QTest::newRow("reference pan") << id + ",0,200,0,30,0" << true << ""
                                       << QStringList{"setPtzRatio 46000001 29 0 29 1"} << true;
        // Azimuth 315: above 270, pan (360 - 315) + 90 = 135.
        QTest::newRow("past 270") << id + ",100,-100,0,0,0" << true << ""
                                  << QStringList{"setPtzRatio 46000001 135 0 21 1"} << true;
        // Far away: the ratio stops at 120.
        QTest::newRow("ratio clamped") << id + ",10000,0,0,0,0" << true << ""
                                       << QStringList{"setPtzRatio 46000001 90 0 120 1"} << true;
        QTest::newRow("ratio refused: position and zoom option")
            << id + ",0,0,0,0,0" << false << "46000001,5,6,7"
            << QStringList{"setPtzRatio 46000001 90 0 10 1", "getPtzValue 46000001",
                           "setPtzValue 46000001 90 0 7", "setCameraOption 46000001 HIDVO ptz_z_ratio 10 []"}
            << true;
        // "id,pan,tilt" holds no zoom to keep: nothing is moved to zoom 0.
        QTest::newRow("ratio refused, position without zoom: no answer")
            << id + ",0,0,0,0,0" << false << "46000001,5,6" << QStringList{"setPtzRatio 46000001 90 0 10 1", "getPtzValue 46000001"}
            << false;
        QTest::newRow("ratio refused, no position: no answer")
            << id + ",0,0,0,0,0" << false << "" << QStringList{"setPtzRatio 46000001 90 0 10 1", "getPtzValue 46000001"}
            << false;
        QTest::newRow("three fields are too few") << id + ",1,2" << true << "" << QStringList{} << false;
    }
    void calibration()
    {
        QFETCH(QString, text);
        QFETCH(bool, ratioOk);
        QFETCH(QString, ptzValue);
        QFETCH(QStringList, hubCalls);
        QFETCH(bool, answered);
        hub->ratioOk = ratioOk;
        hub->ptzValue = ptzValue;
        QSignalSpy capture(manager.get(), &UiCMSManager::captureCamera);
        manager->onCmdProcedure(ZirAgent::CMD_GET_CALIBRATION_RESULT, text);
        QCOMPARE(hub->calls, hubCalls);
        if (answered) {
            QCOMPARE(capture.size(), 1);
            QCOMPARE(capture.at(0).at(0).toString(), documentsFolder());
            QCOMPARE(sink->answers, (Answers{{809, documentsFolder() + "/live.jpg"}}));
        } else {
            QCOMPARE(capture.size(), 0);
            QVERIFY(sink->answers.isEmpty());
        }
    }

    // ------------------------------------------- keystone, layout, language

    void settingCommands_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hubResult");
        QTest::addColumn<QStringList>("hubCalls");
        QTest::addColumn<QString>("answerText");
        const QString quad = "660,390;1260,390;1260,690;660,690;";
        QTest::newRow("813 on") << 813 << "46000001,1" << true
                                << QStringList{"setKSCOption 46000001 sys_keystone_en [] [1]"} << "OK";
        QTest::newRow("813 refused") << 813 << "46000001,0" << false
                                     << QStringList{"setKSCOption 46000001 sys_keystone_en [] [0]"} << "FAIL";
        QTest::newRow("813 one field") << 813 << "46000001" << true << QStringList{} << "FAIL";
        QTest::newRow("814 rest keeps its commas")
            << 814 << "46000001,save," + quad << true
            << QStringList{"setKSCOption 46000001 sys_keystone_position [save] [" + quad + "]"} << "OK";
        QTest::newRow("814 refused") << 814 << "46000001,save,{}" << false
                                     << QStringList{"setKSCOption 46000001 sys_keystone_position [save] [{}]"}
                                     << "FAIL";
        QTest::newRow("814 without rest") << 814 << "46000001,save" << true << QStringList{} << "FAIL";
        QTest::newRow("816 Start") << 816 << "Start" << true << QStringList{"runKSCAutoScan 1"} << "7";
        QTest::newRow("816 Stop") << 816 << "Stop" << true << QStringList{"runKSCAutoScan 0"} << "0";
        QTest::newRow("816 lower case") << 816 << "start" << true << QStringList{} << "0";
        QTest::newRow("817 failed") << 817 << "stage1" << false << QStringList{"getKSCAutoScanResult stage1"}
                                    << "ScanKSCVerticesFailed";
        QTest::newRow("817 succeeded") << 817 << "stage2" << true << QStringList{"getKSCAutoScanResult stage2"}
                                       << "ScanKSCVerticesSucceeded";
        QTest::newRow("818") << 818 << "46000001,1" << true << QStringList{"setSGLayout 46000001 1"} << "OK";
        QTest::newRow("818 refused") << 818 << "99,0" << false << QStringList{"setSGLayout 99 0"} << "FAIL";
        QTest::newRow("815") << 815 << "" << true << QStringList{} << "KSCVGANotSupport";
        QTest::newRow("812") << 812 << "x" << true << QStringList{}
                             << R"({"TrackingTargetIndex":1, "TrackingTargetRect":[{"x":50, "y":50, "width":250, "height":100}, )"
                                R"({"x":50, "y":150, "width":100, "height":218}, {"x":230, "y":450, "width":100, "height":100}]})";
        QTest::newRow("17") << 17 << "" << true << QStringList{"getSpeakerSources"} << "Speaker A;Speaker B";
        QTest::newRow("18") << 18 << "1,Speaker A" << true << QStringList{"setSpeakerSource [Speaker A] 1"}
                            << "SUCCESS";
        QTest::newRow("18 without the audio road") << 18 << "0" << false << QStringList{"setSpeakerSource [] 0"}
                                                   << "FAIL";
    }
    void settingCommands()
    {
        QFETCH(int, cmd);
        QFETCH(QString, text);
        QFETCH(bool, hubResult);
        QFETCH(QStringList, hubCalls);
        QFETCH(QString, answerText);
        hub->kscResult = hub->layoutResult = hub->scanStatus = hub->speakerResult = hubResult;
        hub->speakerSources = "Speaker A;Speaker B";
        manager->onCmdProcedure(cmd, text);
        QCOMPARE(hub->calls, hubCalls);
        QCOMPARE(sink->answers, (Answers{{cmd, answerText}}));
    }

    void ownLinkMicrophoneStatus_data()
    {
        QTest::addColumn<int>("connected");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("answerText");
        QTest::newRow("direction 3") << 1 << 3 << "1 0 0 1 0 0 0 0 0";
        QTest::newRow("direction 0") << 0 << 0 << "0 0 0 0 0 0 0 0 0";
        QTest::newRow("direction 8") << 5 << 8 << "1 0 0 0 0 0 0 0 1";
    }
    void ownLinkMicrophoneStatus()
    {
        QFETCH(int, connected);
        QFETCH(int, direction);
        QFETCH(QString, answerText);
        // Link number 1 reads the options of set 2.
        hub->micOptions = {{"edge_set2_connect_st", connected}, {"edge_set2_vocie_direction", direction}};
        manager->onCmdProcedure(ZirAgent::CMD_GET_MICROPHONE_STATUS, "46000001,1,10.0.0.9,1,MXA920");
        QCOMPARE(hub->calls, (QStringList{"getMicrophoneStatus 46000001 edge_set2_connect_st",
                                          "getMicrophoneStatus 46000001 edge_set2_vocie_direction"}));
        QCOMPARE(sink->answers, (Answers{{806, answerText}}));
    }

    void webLanguageKeepsThePropertyList()
    {
        QDir().mkpath(documentsFolder());
        const QString file = documentsFolder() + "/VirtualZirSettings.plist";
        QVERIFY(PlistFile::write(file, {{"debug_enable", true}, {"language", "en"}},
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        manager->onCmdProcedure(ZirAgent::CMD_SET_WEB_LANGUAGE, "de");
        QCOMPARE(sink->answers, (Answers{{819, "SUCCESS"}}));
        bool ok = false;
        const QVariantMap read = PlistFile::read(file, &ok);
        QVERIFY(ok);
        QCOMPARE(read.value("language").toString(), QString("de"));
        QCOMPARE(read.value("debug_enable").toBool(), true);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("<?xml"));
    }

    void webLanguageThatCannotBeWrittenAnswersFail()
    {
        QDir(documentsFolder()).removeRecursively();
        // A folder where the property list belongs: the write fails.
        const QString file = documentsFolder() + "/VirtualZirSettings.plist";
        QVERIFY(QDir().mkpath(file));
        manager->onCmdProcedure(ZirAgent::CMD_SET_WEB_LANGUAGE, "de");
        QCOMPARE(sink->answers, (Answers{{819, "FAIL"}}));
        QVERIFY(QFileInfo(file).isDir());
        QDir(documentsFolder()).removeRecursively();
    }

    void webLanguageOnAFreshHome()
    {
        QDir(documentsFolder()).removeRecursively();
        manager->onCmdProcedure(ZirAgent::CMD_SET_WEB_LANGUAGE, "fr");
        QCOMPARE(sink->answers, (Answers{{819, "SUCCESS"}}));
        QCOMPARE(PlistFile::read(documentsFolder() + "/VirtualZirSettings.plist").value("language").toString(),
                 QString("fr"));
    }
};

ORBICON_TEST_MAIN(TestStreamHandlers)
#include "tst_stream_handlers.moc"
