// The executor's audio handlers (500 to 509) and the video handlers' short
// texts against a hub that records its calls, and the bridge keeping the
// playback answer for its waiter.

#include "TestMain.h"

#include "AgentTestSupport.h"
#include "CommandHub.h"
#include "UiCMSManager.h"
#include "ZirAgent.h"

#include <memory>

namespace {

class RecordingHub : public QObject, public StubCommandHub
{
public:
    QStringList calls;
    QString text;      // what the getters answer
    int result = 0;    // what recordAudio and playAudio answer
    bool known = true; // getPeopleCount finds the camera

    QString getSpeakerValue(const QString &id) override
    {
        calls << "getSpeakerValue " + id;
        return text;
    }
    void setSpeakerValue(const QString &id, int v) override { calls << QString("setSpeakerValue %1 %2").arg(id).arg(v); }
    QString getSpeakerMute(const QString &id) override
    {
        calls << "getSpeakerMute " + id;
        return text;
    }
    void setSpeakerMute(const QString &id, int v) override { calls << QString("setSpeakerMute %1 %2").arg(id).arg(v); }
    QString getMicMuteState(const QString &id) override
    {
        calls << "getMicMuteState " + id;
        return text;
    }
    void setMicMuteState(const QString &id, int v) override { calls << QString("setMicMuteState %1 %2").arg(id).arg(v); }
    int recordAudio(const QString &id, bool start) override
    {
        calls << QString("recordAudio [%1] %2").arg(id).arg(start);
        return start ? result : 0;
    }
    int playAudio(bool start) override
    {
        calls << QString("playAudio %1").arg(start);
        return start ? result : 1;
    }
    bool runVideo(const QString &id, int fps, bool start, int width, int height, int mode) override
    {
        calls << QString("runVideo %1 %2 %3 %4 %5 %6").arg(id).arg(fps).arg(start).arg(width).arg(height).arg(mode);
        return true;
    }
    void setVideoFps(const QString &id, int fps) override { calls << QString("setVideoFps %1 %2").arg(id).arg(fps); }
    void getPeopleCount(const QString &id, int &count, int &interval) override
    {
        calls << "getPeopleCount " + id;
        if (known) {
            count = 2;
            interval = 30;
        }
    }
};

using Answers = QList<QPair<int, QString>>;

} // namespace

Q_DECLARE_METATYPE(Answers)

class TestAudioHandlers : public QObject
{
    Q_OBJECT

private slots:
    void handlers_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<Answers>("answers");
        // Video: the five-field form reads the kind before the rate.
        QTest::newRow("400 kind 4 rate 1") << 400 << "S1,4,1,1920,1080" << "" << 0
                                           << QStringList{"runVideo S1 1 1 1920 1080 4"} << Answers{{400, "OK"}};
        QTest::newRow("400 four fields") << 400 << "S1,15,640,360" << "" << 0
                                         << QStringList{"runVideo S1 15 1 640 360 0"} << Answers{{400, "OK"}};
        QTest::newRow("400 three fields") << 400 << "S1,15,640" << "" << 0
                                          << QStringList{"runVideo S1 15 1 0 0 0"} << Answers{{400, "OK"}};
        QTest::newRow("401 one field") << 401 << "S1" << "" << 0 << QStringList{"runVideo  0 0 0 0 0"} << Answers{};
        QTest::newRow("402 short") << 402 << "S1" << "" << 0 << QStringList{} << Answers{};
        QTest::newRow("403 empty") << 403 << "" << "" << 0 << QStringList{} << Answers{};
        QTest::newRow("403 known") << 403 << "S1" << "" << 0 << QStringList{"getPeopleCount S1"}
                                   << Answers{{403, "S1,2,30"}};
        QTest::newRow("403 unknown camera") << 403 << "S9" << "" << -1 << QStringList{"getPeopleCount S9"}
                                            << Answers{{403, "S9,-1,-1"}};

        // Getters answer the hub's text as it is, also an empty one.
        QTest::newRow("500") << 500 << "S1" << "S1,35" << 0 << QStringList{"getSpeakerValue S1"}
                             << Answers{{500, "S1,35"}};
        QTest::newRow("500 unknown") << 500 << "S9" << "" << 0 << QStringList{"getSpeakerValue S9"}
                                     << Answers{{500, ""}};
        QTest::newRow("501") << 501 << "S1,35" << "" << 0 << QStringList{"setSpeakerValue S1 35"} << Answers{};
        QTest::newRow("501 not a number") << 501 << "S1,x" << "" << 0 << QStringList{"setSpeakerValue S1 0"}
                                          << Answers{};
        QTest::newRow("501 short") << 501 << "S1" << "" << 0 << QStringList{} << Answers{};
        QTest::newRow("502") << 502 << "S1" << "S1,1" << 0 << QStringList{"getSpeakerMute S1"}
                             << Answers{{502, "S1,1"}};
        QTest::newRow("503") << 503 << "S1,1" << "" << 0 << QStringList{"setSpeakerMute S1 1"} << Answers{};
        QTest::newRow("503 short") << 503 << "S1" << "" << 0 << QStringList{} << Answers{};
        QTest::newRow("504") << 504 << "S1" << "S1,0" << 0 << QStringList{"getMicMuteState S1"}
                             << Answers{{504, "S1,0"}};
        QTest::newRow("505") << 505 << "S1,1" << "" << 0 << QStringList{"setMicMuteState S1 1"} << Answers{};
        QTest::newRow("505 short") << 505 << "S1" << "" << 0 << QStringList{} << Answers{};

        QTest::newRow("506 started") << 506 << "S1" << "" << 0 << QStringList{"recordAudio [S1] 1"}
                                     << Answers{{506, "OK"}};
        QTest::newRow("506 busy 1") << 506 << "S1" << "" << 1 << QStringList{"recordAudio [S1] 1"}
                                    << Answers{{506, "BUSY"}};
        QTest::newRow("506 busy 3") << 506 << "S1" << "" << 3 << QStringList{"recordAudio [S1] 1"}
                                    << Answers{{506, "BUSY"}};
        QTest::newRow("506 no device") << 506 << "S1" << "" << -1 << QStringList{"recordAudio [S1] 1"}
                                       << Answers{{506, "NODEVICE"}};
        QTest::newRow("506 other") << 506 << "S1" << "" << 2 << QStringList{"recordAudio [S1] 1"}
                                   << Answers{{506, "FAIL"}};
        QTest::newRow("506 empty") << 506 << "" << "" << 0 << QStringList{} << Answers{};
        QTest::newRow("507 ignores its text") << 507 << "S1" << "" << 0 << QStringList{"recordAudio [] 0"}
                                              << Answers{};
        QTest::newRow("508 played") << 508 << "x" << "" << 1 << QStringList{"playAudio 1"} << Answers{{508, "OK"}};
        QTest::newRow("508 no file") << 508 << "" << "" << -1 << QStringList{"playAudio 1"}
                                     << Answers{{508, "NOFILE"}};
        QTest::newRow("508 not possible") << 508 << "" << "" << 0 << QStringList{"playAudio 1"}
                                          << Answers{{508, "FAIL"}};
        QTest::newRow("509") << 509 << "S1" << "" << 0 << QStringList{"playAudio 0"} << Answers{};
    }

    void handlers()
    {
        QFETCH(int, cmd);
        QFETCH(QString, param);
        QFETCH(QString, text);
        QFETCH(int, result);
        QFETCH(QStringList, calls);
        QFETCH(Answers, answers);
        RecordingHub hub;
        hub.text = text;
        hub.result = result;
        hub.known = result != -1;
        UiCMSManager manager(&hub);
        Answers got;
        connect(&manager, qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), this,
                [&got](int c, const QString &t) { got.append({c, t}); });
        manager.onCmdProcedure(cmd, param);
        QCOMPARE(hub.calls, calls);
        QCOMPARE(got, answers);
    }

    // The page waits for the playback's answer: a failure reaches it.
    void playbackAnswerReachesItsWaiter_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("reply");
        QTest::newRow("fail") << 0 << "FAIL";
        QTest::newRow("no file") << -1 << "NOFILE";
        QTest::newRow("ok") << 1 << "OK";
    }

    void playbackAnswerReachesItsWaiter()
    {
        QFETCH(int, result);
        QFETCH(QString, reply);
        RecordingHub hub;
        hub.result = result;
        UiCMSManager manager(&hub);
        ZirAgent agent;
        manager.connectToAgent(&agent);
        WorkerCall call;
        call.start(&agent, ZirAgent::CMD_PLAY_AUDIO_START, QString(), 1, 3000);
        QVERIFY(call.finish());
        QCOMPARE(call.result, reply);
        QCOMPARE(hub.calls, QStringList{"playAudio 1"});
    }
};

ORBICON_TEST_MAIN(TestAudioHandlers)
#include "tst_audio_handlers.moc"
