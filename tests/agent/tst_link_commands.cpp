/*
 * Drives UiCMSManager::onCmdProcedure with parameter texts and checks what comes out on three
 * sides: the answers emitted through sendCmdToAgent, the calls written down by the engine, and the
 * rows held by the DBTool singleton. One manager, one engine and one store serve the whole run, so
 * the call record and the links of CAM1 are emptied before each test function or data row. Link
 * contents are read back mostly by asking the executor for the list, which tests the listing along
 * with the write; passwords are read straight from DBTool instead.
 */
#include "TestMain.h"

#include "DBTool.h"
#include "LinkEngineCommands.h"
#include "StoredPasswordCipher.h"
#include "UiCMSManager.h"
#include "ZirAgent.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>

// The executor's link commands against the real store and a recording engine:
// what each parameter text does and what it answers.

namespace {

class RecordingEngine : public LinkEngineCommands
{
public:
    // Mutable because two of the overrides that append to it are const.
    mutable QStringList calls;
    QStringList channels;
    // Besides recording the call, it empties the camera's links in the store, so a reset command
    // changes the rows as well as the record.
    void resetLinks(const QString &id) override { calls << "reset " + id; DBTool::instance()->DBResetLink(id); }
    bool getMicrophoneConnectState(const QString &ip, const QString &model) const override
    {
        calls << "connected " + ip + " " + model;
        return ip == QLatin1String("127.0.0.40");
    }
    // Leaves no entry in calls, so the status row expects the "connected" entry alone. The third
    // value, 1700000000123, does not fit in 32 bits, so a narrowing on the way to the answer text
    // would change it.
    QVector<qint64> getMicrophoneVoiceDirection(const QString &, const QString &) const override
    {
        return {0, 0, 1700000000123, 0, 0, 0, 0, 5};
    }
    QStringList getMicrophoneChannelInfo(const QString &ip) const override
    {
        calls << "channels " + ip;
        return channels;
    }
    // A negative, a positive and a zero value, to show that signs and zeros reach the answer text.
    // The call is not recorded.
    void getLastTalkerPosition(int *x, int *y, int *z) const override
    {
        *x = -12;
        *y = 340;
        *z = 0;
    }
    void setCameraCalibrating(const QString &state) override { calls << "calibrating " + state; }
    void setDiffTalkerThreshold(int a, int b, int c, int pan, const QString &sn) override
    {
        calls << QStringLiteral("threshold %1 %2 %3 %4 %5").arg(a).arg(b).arg(c).arg(pan).arg(sn);
    }
};

using Answers = QList<QPair<int, QString>>;

// The extra text lands right before the closing brace, so it has to bring its own leading comma.
// ReturnToPreset0Time, PresetBindingChannel1 and CameraAccount are left out on purpose: addAndList
// checks what a missing field reads as.
QString linkJson(const QString &id, const QString &camera, const QString &extra = QString())
{
    return QStringLiteral(R"({"ID":"%1","CameraID":"%2","LinkName":"Room, east","MicrophoneModel":"BMA360",)"
                          R"("LinkType":"USB","MicrophoneIP":"127.0.0.40","PresetTriggerTime":2,)"
                          R"("PresetBindingChannel2":5,"LinkEnable":1%3})")
        .arg(id, camera, extra);
}

} // namespace

class TestLinkCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCMSManager> manager;
    RecordingEngine engine;
    Answers answers;

    // Collects only answers emitted before onCmdProcedure returns; a later one would go into the
    // member but not into the returned copy. An empty list means the command gave no answer, which
    // differs from one answer with an empty text.
    Answers run(int cmd, const QString &param)
    {
        answers.clear();
        manager->onCmdProcedure(cmd, param);
        return answers;
    }

    // Returns the links as an object keyed by link ID. Anything but exactly one answer gives an
    // empty object, the same value as a camera without links.
    QJsonObject listed(const QString &camera)
    {
        const Answers a = run(ZirAgent::CMD_GET_PTZLINK, camera);
        return a.size() == 1 ? QJsonDocument::fromJson(a.first().second.toUtf8()).object() : QJsonObject();
    }

private slots:
    void initTestCase()
    {
        // The folder has to be there before the manager or a test opens the database in it.
        QDir().mkpath(QFileInfo(DBTool::databasePath()).absolutePath());
        manager = std::make_unique<UiCMSManager>(nullptr);
        manager->setLinkEngine(&engine);
        // Connected once, because the manager lives for the whole run; connecting again in init
        // would append each answer several times. sendCmdToAgent is overloaded, so the signature
        // has to be picked.
        connect(manager.get(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), this,
                [this](int cmd, const QString &text) { answers.append({cmd, text}); });
    }

    void init()
    {
        engine.calls.clear();
        DBTool::instance()->DBResetLink("CAM1");
    }

    void addAndList()
    {
        // Adding a link gives no answer, so success shows only in the list that follows.
        QVERIFY(run(ZirAgent::CMD_SET_ADD_PTZLINK, linkJson("A1", "CAM1")).isEmpty());
        const QJsonObject all = listed("CAM1");
        QCOMPARE(all.keys(), QStringList{"A1"});
        const QJsonObject a = all.value("A1").toObject();
        QCOMPARE(a.value("LinkName").toString(), QString("Room, east"));
        QCOMPARE(a.value("PresetTriggerTime").toInt(), 2);
        QCOMPARE(a.value("ReturnToPreset0Time").toInt(), 0); // missing: 0
        // Channel 2 was given and channel 1 was not: a missing number reads as 0, a missing text
        // as empty.
        QCOMPARE(a.value("PresetBindingChannel2").toInt(), 5);
        QCOMPARE(a.value("PresetBindingChannel1").toInt(), 0);
        QCOMPARE(a.value("CameraAccount").toString(), QString());
        QCOMPARE(a.value("MicrophoneConnected").toBool(), true);
        // linkJson has no MicrophoneConnected field: the listing asks the engine for it, passing
        // the link's address and model.
        QVERIFY(engine.calls.contains("connected 127.0.0.40 BMA360"));
        QCOMPARE(listed("OTHER"), QJsonObject());
    }

    void refusedParameters_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QString>("param");
        // The first text is cut off, the second is valid JSON but no object, and the third stops
        // at the field name without a value.
        QTest::newRow("add: not JSON") << int(ZirAgent::CMD_SET_ADD_PTZLINK) << "{\"ID\":\"B1\",";
        QTest::newRow("add: a JSON array") << int(ZirAgent::CMD_SET_ADD_PTZLINK) << "[1,2]";
        QTest::newRow("update: three fields") << int(ZirAgent::CMD_SET_UPDATE_PTZLINK) << "A1,CAM1,LinkName";
    }

    // Parameters that do not read change nothing in the store.
    void refusedParameters()
    {
        QFETCH(int, cmd);
        QFETCH(QString, param);
        // A1 is stored first so that the update row has an existing link to hit; its refusal then
        // comes from the missing value, not from a missing link.
        run(ZirAgent::CMD_SET_ADD_PTZLINK, linkJson("A1", "CAM1"));
        const QJsonObject before = listed("CAM1");
        QVERIFY(run(cmd, param).isEmpty());
        QCOMPARE(listed("CAM1"), before);
    }

    // The page is shown a stored password as its mask: the mask that comes
    // back is never stored as the password.
    void theShownMaskKeepsThePassword()
    {
        // Adding A1 a second time makes a second row instead of replacing the first. The mask in
        // that second add takes over the password already stored for A1, while B2 has none to take
        // over.
        run(ZirAgent::CMD_SET_ADD_PTZLINK, linkJson("A1", "CAM1", R"(,"CameraPassword":"secret")"));
        run(ZirAgent::CMD_SET_ADD_PTZLINK, linkJson("A1", "CAM1", R"(,"CameraPassword":"********")"));
        run(ZirAgent::CMD_SET_ADD_PTZLINK, linkJson("B2", "CAM1", R"(,"CameraPassword":"********")"));
        // The one-field update too, whatever the field name's case.
        run(ZirAgent::CMD_SET_UPDATE_PTZLINK, "A1,CAM1,CameraPassword,********");
        run(ZirAgent::CMD_SET_UPDATE_PTZLINK, "A1,CAM1,camerapassword,********");
        // A list for each ID, since A1 has two rows and both passwords matter.
        QMap<QString, QStringList> passwords;
        for (const Link &l : DBTool::instance()->DBGetLinks("CAM1"))
            passwords[l.ID] << l.CameraPassword;
        QCOMPARE(passwords.value("A1"), (QStringList{"secret", "secret"}));
        // A link never stored has no password to keep.
        QCOMPARE(passwords.value("B2"), QStringList{QString()});
        // A new password given that way is stored.
        run(ZirAgent::CMD_SET_UPDATE_PTZLINK, "A1,CAM1,CameraPassword,other");
        for (const Link &l : DBTool::instance()->DBGetLinks("CAM1"))
            if (l.ID == QLatin1String("A1"))
                QCOMPARE(l.CameraPassword, QStringLiteral("other"));
    }

    // Without a key to protect it, a password is not written at all, and
    // the write says so.
    void aPasswordThatCannotBeProtectedFailsTheWrite()
    {
        DBTool *store = DBTool::instance();
        // Written while the key still works, so that there is a row which the failed writes below
        // must leave in place.
        QVERIFY(store->DBInsertLink("A1", "CAM1", "n", "BMA360", "USB", "10.0.0.2", "admin", "secret", "127.0.0.40", 1, 1,
                                    {}, 1));
        const QString key = StoredPasswordCipher::keyPath();
        // The file has to go first: a folder cannot be made under a name that a file holds.
        QFile::remove(key);
        // A folder where the key belongs: no key can be read or made.
        QVERIFY(QDir().mkpath(key));
        // Frees the path even when a failed check leaves the function early; otherwise the tests
        // after this one would run without a usable key.
        const auto restore = qScopeGuard([key] { QDir(key).removeRecursively(); });
        QVERIFY(StoredPasswordCipher::protect("x").isEmpty());

        // Insert, full update and one-field update each have to report the failure themselves.
        QVERIFY(!store->DBInsertLink("B2", "CAM1", "n", "BMA360", "USB", "10.0.0.3", "admin", "other", "127.0.0.40", 1,
                                     1, {}, 1));
        QVERIFY(!store->DBUpdateLink("A1", "CAM1", "n", "BMA360", "USB", "10.0.0.2", "admin", "other", "127.0.0.40", 1,
                                     1, {}, 1));
        QVERIFY(!store->DBUpdateLinkOneField("A1", "CAM1", "CameraPassword", "other"));
        // An empty password needs no key.
        QVERIFY(store->DBInsertLink("C3", "CAM1", "n", "BMA360", "USB", "10.0.0.4", "admin", "", "127.0.0.40", 1, 1, {},
                                    1));
        QStringList ids;
        for (const Link &l : store->DBGetLinks("CAM1"))
            ids << l.ID;
        // B2 left no half-written row, and A1 is still listed although its password cannot be read
        // now.
        QCOMPARE(ids, (QStringList{"A1", "C3"}));
    }

    void updateOneField()
    {
        run(ZirAgent::CMD_SET_ADD_PTZLINK, linkJson("A1", "CAM1"));
        // The value is everything after the third comma, so "Hall, west" keeps its own comma. The
        // field name matches in any case: linkname changes LinkName.
        run(ZirAgent::CMD_SET_UPDATE_PTZLINK, "A1,CAM1,linkname,Hall, west");
        QCOMPARE(listed("CAM1").value("A1").toObject().value("LinkName").toString(), QString("Hall, west"));
        run(ZirAgent::CMD_SET_UPDATE_PTZLINK, "A1,CAM1,PresetBindingChannel8,7");
        QCOMPARE(listed("CAM1").value("A1").toObject().value("PresetBindingChannel8").toInt(), 7);
    }

    void cameraName()
    {
        // The first 13 characters are the camera's ID and the rest is its name, with no separator:
        // "0123456789ABC" and "Meeting room".
        QVERIFY(run(ZirAgent::CMD_SET_ZIR_NAME, "0123456789ABCMeeting room").isEmpty());
        QCOMPARE(DBTool::instance()->DBGetCameraName("0123456789ABC"), QString("Meeting room"));
    }

    void engineCommands_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<Answers>("expected");
        QTest::addColumn<QStringList>("calls");
        const int status = ZirAgent::CMD_GET_MICROPHONE_STATUS;
        const int info = ZirAgent::CMD_GET_MICROPHONE_CHANNELINFO;
        const int diff = ZirAgent::CMD_SET_DIFFTALKERTHRESHOLD;
        // The fourth field, 0 here, lets the engine be asked about the address and model. The
        // answer is the connected flag, 1, followed by the eight direction values.
        QTest::newRow("status")
            << status << "CAM1,0,127.0.0.40,0,BMA360" << QStringList()
            << Answers{{status, "1 0 0 1700000000123 0 0 0 0 5"}} << QStringList{"connected 127.0.0.40 BMA360"};
        QTest::newRow("status of a camera's own link: no answer")
            << status << "CAM1,0,127.0.0.40,1,BMA360" << QStringList() << Answers() << QStringList();
        QTest::newRow("status short of fields: no answer")
            << status << "CAM1,0,127.0.0.40" << QStringList() << Answers() << QStringList();
        QTest::newRow("channels") << info << "CAM1,0,127.0.0.41,0" << QStringList{"1", "Lobe 1", "2"}
                                  << Answers{{info, "1 Lobe 1 2"}} << QStringList{"channels 127.0.0.41"};
        // Unlike the status command, this one still answers for a camera's own link, with an empty
        // text and without asking the engine.
        QTest::newRow("channels of a camera's own link") << info << "CAM1,0,127.0.0.41,1" << QStringList{"1"}
                                                          << Answers{{info, ""}} << QStringList();
        // The expected text starts with a space before the first number.
        QTest::newRow("voice position") << int(ZirAgent::CMD_GET_MICROPHONE_VOICEPOSITION) << "" << QStringList()
                                        << Answers{{ZirAgent::CMD_GET_MICROPHONE_VOICEPOSITION, " -12 340 0"}}
                                        << QStringList();
        QTest::newRow("calibrating") << int(ZirAgent::CMD_SET_CAMERACALIBRATING) << "checking" << QStringList()
                                     << Answers{{ZirAgent::CMD_SET_CAMERACALIBRATING, "SUCCESS"}}
                                     << QStringList{"calibrating checking"};
        QTest::newRow("second camera") << diff << "300,-20,0,180,SN2" << QStringList()
                                       << Answers{{diff, "SUCCESS"}} << QStringList{"threshold 300 -20 0 180 SN2"};
        // One unreadable number fails the whole command before the engine is called, so no
        // threshold is set in part.
        QTest::newRow("second camera, not a number") << diff << "300,x,0,180,SN2" << QStringList()
                                                     << Answers{{diff, "FAIL"}} << QStringList();
        QTest::newRow("second camera, four fields") << diff << "300,0,0,180" << QStringList()
                                                    << Answers{{diff, "FAIL"}} << QStringList();
        QTest::newRow("reset") << int(ZirAgent::CMD_RESET_PTZLINK) << "CAM9" << QStringList()
                               << Answers{{ZirAgent::CMD_RESET_PTZLINK, "SUCCESS"}} << QStringList{"reset CAM9"};
    }

    void engineCommands()
    {
        QFETCH(int, cmd);
        QFETCH(QString, param);
        QFETCH(QStringList, channels);
        QFETCH(Answers, expected);
        QFETCH(QStringList, calls);
        engine.channels = channels;
        QCOMPARE(run(cmd, param), expected);
        QCOMPARE(engine.calls, calls);
    }

    void reloadIsPassedOn()
    {
        // The spy has to exist before the command runs, since it records only what is emitted
        // after its construction.
        QSignalSpy reload(manager.get(), &UiCMSManager::ReloadPTZLink);
        QCOMPARE(run(ZirAgent::CMD_RELOAD_PTZLINK, "CAM1"), (Answers{{ZirAgent::CMD_RELOAD_PTZLINK, "SUCCESS"}}));
        QCOMPARE(reload.count(), 1);
        QCOMPARE(reload.first().first().toString(), QString("CAM1"));
    }
};

Q_DECLARE_METATYPE(Answers)

ORBICON_TEST_MAIN(TestLinkCommands)
#include "tst_link_commands.moc"
