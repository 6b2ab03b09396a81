// The speakerphone control interface on a simulated speakerphone: the bytes
// of every setting pair, the status word's counts and bits, the factory
// default by model, the address, the audio interface rule of the TX35+, the
// volume and mute operations, and what a missing device answers.

#include "TestMain.h"

#include "IfPhone.h"
#include "PhoneWorld.h"

#include "audio/sim/SimAudioSystem.h"

#include <cstring>

using namespace PhoneWorld;

namespace {

// One row of the setting table. The pointers to members let settingPairs() drive any getter and
// setter through one body; the name labels the test row.
struct Pair
{
    const char *name;
    int report;
    int (IfPhone::*get)(int *);
    int (IfPhone::*set)(int);
};

// The position of a row matters: settingPairs_data() passes it on as the row index and derives the
// test value from it.
const Pair kPairs[] = {
    {"gain control", 2, &IfPhone::getGainControl, &IfPhone::setGainControl},
    {"echo cancellation", 3, &IfPhone::getEchoCancellation, &IfPhone::setEchoCancellation},
    {"noise suppression", 4, &IfPhone::getNoiseSuppression, &IfPhone::setNoiseSuppression},
    {"keyboard noise", 5, &IfPhone::getKeyboardNoiseSuppression, &IfPhone::setKeyboardNoiseSuppression},
    {"phone-in jack", 6, &IfPhone::getPhoneInJack, &IfPhone::setPhoneInJack},
    {"expansion mic mute", 7, &IfPhone::getExpansionMicMute, &IfPhone::setExpansionMicMute},
    {"sleep timer", 8, &IfPhone::getWallPowerSleep, &IfPhone::setWallPowerSleep},
    {"ceiling mount", 9, &IfPhone::getCeilingMount, &IfPhone::setCeilingMount},
    {"device buttons", 35, &IfPhone::getDisableDeviceButtons, &IfPhone::setDisableDeviceButtons},
    {"DisplayLink mode", 36, &IfPhone::getDisplayLinkMode, &IfPhone::setDisplayLinkMode},
    {"auto power on", 37, &IfPhone::getAutoPowerOn, &IfPhone::setAutoPowerOn},
    {"audio fence", 45, &IfPhone::getAudioFence, &IfPhone::setAudioFence},
    {"beamforming", 46, &IfPhone::getBeamforming, &IfPhone::setBeamforming},
};

// JSON has no hexadecimal numbers, so the word goes in as decimal: 0x4001 becomes { "status":
// 16385 }.
QByteArray status(quint32 word)
{
    return QStringLiteral(R"({ "status": %1 })").arg(word).toUtf8();
}

} // namespace

// Each test sets up the simulated world before it constructs the IfPhone. Tests that compare the
// whole list of sent reports clear it first, so that traffic from the setup does not count.
class TestIfPhone : public QObject
{
    Q_OBJECT

    NoPauses noPauses;

private slots:
    void initTestCase()
    {
        SimHidFacet::registerWith(SimWorld::instance());
    }

    void settingPairs_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("value");
        // Values run from 7 for row 0 to 19 for row 12. They lie beyond 0 and 1, so a pair has to
        // pass the byte on as given.
        for (int i = 0; i < int(sizeof kPairs / sizeof kPairs[0]); ++i)
            QTest::newRow(kPairs[i].name) << i << 7 + i;
        // Where char is signed, byte 0xFF widens to -1; the getter has to go through an unsigned
        // type to give 255.
        QTest::newRow("byte 255 reads back unsigned") << 0 << 255;
    }

    // The setter sends [8, 0x11, report, 1, value]; the getter asks with
    // [8, 0x11, report, 0] and answers the device's byte.
    void settingPairs()
    {
        QFETCH(int, row);
        QFETCH(int, value);
        const Pair &p = kPairs[row];
        QVERIFY(oneDevice("HALO61"));
        IfPhone phone(nullptr, 255);
        hid()->clearSentReports();
        QCOMPARE((phone.*p.set)(value), 0);
        QCOMPARE(sentReports(), QList<QByteArray>{audioRequest(p.report, true, QByteArray(1, char(value)))});
        QCOMPARE(speakerphone()->value(p.report), value);

        hid()->clearSentReports();
        int read = -5;
        QCOMPARE((phone.*p.get)(&read), 0);
        QCOMPARE(read, value);
        QCOMPARE(sentReports(), QList<QByteArray>{audioRequest(p.report, false)});
    }

    void refusalsAndFailures()
    {
        QVERIFY(oneDevice("HALO61", R"({ "unanswered": [3] })"));
        IfPhone phone(nullptr, 255);
        hid()->clearSentReports();
        // A negative value is refused before anything is sent.
        QCOMPARE(phone.setGainControl(-1), -1);
        // The result -1 alone could also come from a failed transfer; the empty log shows that the
        // value was refused first.
        QCOMPARE(sentReports().size(), 0);
        // The binding has no range check: -1 goes out as 0xFF.
        QCOMPARE(phone.setCameraBinding(-1), 0);
        QCOMPARE(sentReports(), QList<QByteArray>{audioRequest(34, true, "\xff")});
        QCOMPARE(speakerphone()->value(34), 255);
        // A report the device does not answer fails and leaves the value alone.
        int value = 42;
        QCOMPARE(phone.getEchoCancellation(&value), -1);
        QCOMPARE(value, 42);
        QCOMPARE(phone.setEchoCancellation(0), -1);
    }

    void statusCounts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("word");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("expansionCount");
        QTest::addColumn<int>("kind");
        // kind -9: not written.
        QTest::newRow("HALO61, two expansion units") << "HALO61" << 0x3u << 3 << -1 << -9;
        // 0x3 sets bits 0 and 1, one per expansion unit. The HALO61 above gives 1 + 2 = 3 for the
        // same word, the RL23 just 2.
        QTest::newRow("RL23 does not count its main unit") << "RL23" << 0x3u << 2 << -1 << -9;
        QTest::newRow("TX35 counts its main unit") << "TX35" << 0x1u << 2 << -1 << -9;
        // On this model bit 14 (0x4000) marks the units as valid. 0x4001 leaves bit 0, so the
        // count is 1 + 1 = 2; bit 15 is clear, which gives kind 0, microphones.
        QTest::newRow("RL46 Pro, one expansion microphone") << "RL46 Pro" << 0x4001u << 2 << 2 << 0;
        // 0xC003 is bits 15, 14, 1 and 0: 1 + 2 = 3 units, and bit 15 turns the kind to 1,
        // speakerphones.
        QTest::newRow("RL46 Pro, two expansion speakerphones") << "RL46 Pro" << 0xC003u << 3 << 3 << 1;
        QTest::newRow("RL46 Pro, units not valid") << "RL46 Pro" << 0x3u << -1 << -1 << -9;
        // The kind is 1 here although bit 15 is clear and no unit bit is set, so on this model it
        // does not follow bit 15 alone.
        QTest::newRow("HALO63 alone") << "HALO63" << 0x4000u << 1 << 1 << 1;
        QTest::newRow("HALO63, microphones on bits 0 to 3") << "HALO63" << 0x400Fu << 5 << 5 << 0;
        // This word has bit 14 and all the unit bits set, so the check for an absent status has to
        // come before any bit is looked at.
        QTest::newRow("no status") << "HALO63" << 0xFFFFFFFFu << -1 << -1 << -9;
    }

    void statusCounts()
    {
        QFETCH(QString, name);
        QFETCH(quint32, word);
        QFETCH(int, count);
        QFETCH(int, expansionCount);
        QFETCH(int, kind);
        QVERIFY(oneDevice(name, status(word)));
        IfPhone phone(nullptr, 255);
        QCOMPARE(phone.getSpeakerphoneCount(255), count);
        QCOMPARE(phone.statusWordValue(), int(word));
        int unitKind = -9;
        QCOMPARE(phone.getExpansionCount(&unitKind, 255), expansionCount);
        QCOMPARE(unitKind, kind);
    }

    void statusBits_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QList<int>>("answers"); // main, mic 1-4, enabled, connected, active
        QTest::newRow("all live, no line") << status(0x4000) << QList<int>{1, 1, 1, 1, 1, 0, 0, 0};
        // Mute bits are inverted in the answers: a set bit gives 0, a clear one 1. 0x4120 holds
        // bit 8 for the main microphone and bit 5 for microphone 2; microphones 1 to 4 use bits 4
        // to 7.
        QTest::newRow("main and mic 2 muted") << status(0x4120) << QList<int>{0, 1, 0, 1, 1, 0, 0, 0};
        // 0x4ED0 splits into 0xD0, bits 4, 6 and 7, for the three muted microphones, and 0xE00,
        // bits 9 to 11, for the line. The line bits are answered as they are, not inverted.
        QTest::newRow("mics 1, 3, 4 muted, line up") << status(0x4ED0) << QList<int>{1, 0, 1, 0, 0, 1, 1, 1};
        // After a failed read the microphones answer -1, which is neither live nor muted, while
        // the line answers 0 as if nothing were plugged in.
        QTest::newRow("failed status read") << QByteArray(R"({ "unanswered": [1] })") << QList<int>{-1, -1, -1, -1, -1, 0, 0, 0};
    }

    void statusBits()
    {
        QFETCH(QByteArray, config);
        QFETCH(QList<int>, answers);
        QVERIFY(oneDevice("HALO61", config));
        IfPhone phone(nullptr, 255);
        // The getters below take no index and read nothing themselves, so this call has to fetch
        // the word for them.
        phone.getSpeakerphoneCount(255);
        hid()->clearSentReports();
        const QList<int> got = {phone.getMicStatus(),       phone.getMicOneStatus(),     phone.getMicTwoStatus(),
                                phone.getMicThreeStatus(),  phone.getMicFourStatus(),    phone.getPhoneInEnabled(),
                                phone.getPhoneInConnected(), phone.getPhoneInActive()};
        QCOMPARE(got, answers);
        // Answered from the word read before: nothing goes to the device.
        QCOMPARE(sentReports().size(), 0);
    }

    void factoryDefault_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<QByteArray>>("sent");
        const QByteArray first = audioRequest(10, true, "\x01");
        // QByteArray("\0") would be empty, because that constructor stops at the terminator; a
        // count and a fill character give one zero byte.
        const QByteArray later = audioRequest(49, true, QByteArray(1, '\0'));
        QTest::newRow("a PTZ camera resets elsewhere") << "OPT47 Pro" << QByteArray("{}") << 0 << QList<QByteArray>{};
        QTest::newRow("RL46 Pro2 takes the later report") << "RL46 Pro2" << QByteArray("{}") << 0 << QList<QByteArray>{later};
        QTest::newRow("TX35 takes report 10") << "TX35" << QByteArray("{}") << 0 << QList<QByteArray>{first};
        // The log holds attempts, not successes: report 10 gets no answer, report 49 follows, and
        // its success is the result.
        QTest::newRow("TX35, report 10 unanswered") << "TX35" << QByteArray(R"({ "unanswered": [10] })") << 0
                                                    << QList<QByteArray>{first, later};
        // Report 10 is missing from the expected list, so this model goes straight to report 49
        // and has nothing to fall back on.
        QTest::newRow("HALO61, both unanswered") << "HALO61" << QByteArray(R"({ "unanswered": [10, 49] })") << -1
                                                 << QList<QByteArray>{later};
    }

    void factoryDefault()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, config);
        QFETCH(int, result);
        QFETCH(QList<QByteArray>, sent);
        QVERIFY(oneDevice(name, config));
        IfPhone phone(nullptr, 255);
        phone.reOpenHid(1);
        // Changes the gain so that the final check can tell a restore from an untouched byte,
        // which works only while the default is not 0.
        phone.setGainControl(0);
        hid()->clearSentReports();
        QCOMPARE(phone.setFactoryDefault(255), result);
        QCOMPARE(sentReports(), sent);
        // A restore that the device took brings its stored bytes back.
        if (result == 0 && !sent.isEmpty())
            QCOMPARE(speakerphone()->value(2), SimSpeakerphoneFacet::defaultValues().value(2));
    }

    void ipAddressCopiesAllBytes()
    {
        QVERIFY(oneDevice("HALO63", R"({ "ip": "192.168.10.20" })"));
        IfPhone phone(nullptr, 0);
        char text[40];
        // The filler shows two things: the zeros after the address were written by the call, and
        // byte 32 was not.
        std::memset(text, 'x', sizeof text);
        QCOMPARE(phone.getIpAddress(text, 255), 0);
        QCOMPARE(QByteArray(text, 32), QByteArray("192.168.10.20") + QByteArray(19, '\0'));
        QCOMPARE(text[32], 'x');
        QCOMPARE(sentReports().last(), audioRequest(41, false));
        // The member index is not the one asked for.
        QCOMPARE(phone.cameraIndexValue(), 0);
    }

    void audioInterfaceRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("needsAudioInterface");
        QTest::newRow("TX35+") << "TX35+" << true;
        QTest::newRow("RL46 Pro") << "RL46 Pro" << true;
        QTest::newRow("HALO61") << "HALO61" << false;
    }

    // The TX35+ and RL46 Pro take audio-class reports only on their audio interface (index 1).
    void audioInterfaceRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, needsAudioInterface);
        QVERIFY(oneDevice(name));
        IfPhone phone(nullptr, 255);
        hid()->clearSentReports();
        QCOMPARE(phone.setGainControl(0), needsAudioInterface ? -1 : 0);
        QCOMPARE(sentReports().size(), needsAudioInterface ? 0 : 1);
        phone.reOpenHid(1);
        hid()->clearSentReports();
        QCOMPARE(phone.setGainControl(0), 0);
        // The HALO61 has one interface for both.
        QCOMPARE(sentInterfaces(), QList<int>{needsAudioInterface ? 1 : 0});
        QCOMPARE(speakerphone()->value(2), 0);
    }

    void muteKeepsTheLevel()
    {
        QVERIFY(oneDevice("HALO61"));
        SimAudioSystem *audio = SimAudioSystem::shared();
        // The volume calls below act on the default output, so the test first makes it an endpoint
        // whose state it can set and inspect.
        audio->setDefaultOutputDevice(SimAudioSystem::BuiltInOutput);
        QVERIFY(audio->builtIn().update(SimAudioSystem::BuiltInOutputUid, [](SimAudioFacet::Endpoint &e) {
            e.output.mute = false;
            e.output.volume = 0.4f;
        }));
        IfPhone phone(nullptr, 3); // volumes go to the default camera object whatever the index
        QCOMPARE(phone.getSpeakerVolume(), 40);
        int mute = 1;
        // The first argument picks the direction: 1 applies *mute, 0 reads the current state into
        // it.
        QCOMPARE(phone.speakerMute(1, &mute), 0);
        SimAudioFacet::Endpoint e;
        QVERIFY(audio->builtIn().endpoint(SimAudioSystem::BuiltInOutputUid, &e));
        QVERIFY(e.output.mute);
        mute = -1;
        QCOMPARE(phone.speakerMute(0, &mute), 0);
        QCOMPARE(mute, 1);
        mute = 0;
        QCOMPARE(phone.speakerMute(1, &mute), 0);
        QVERIFY(audio->builtIn().endpoint(SimAudioSystem::BuiltInOutputUid, &e));
        QVERIFY(!e.output.mute);
        // The level is still 0.4 after muting and unmuting, so mute goes through the endpoint's
        // flag and not through a volume of 0.
        QCOMPARE(e.output.volume, 0.4f);
        QCOMPARE(phone.setSpeakerVolume(70), 0);
        QCOMPARE(phone.getSpeakerVolume(), 70);
    }

    void withoutCameraObject()
    {
        QVERIFY(noDevice());
        IfPhone phone(nullptr, 9); // no camera object for index 9
        int value = 3;
        char text[32] = {};
        QCOMPARE(phone.getGainControl(&value), -1);
        QCOMPARE(value, 3);
        QCOMPARE(phone.setGainControl(1), -1);
        QCOMPARE(phone.startAutoTune(), -1);
        QCOMPARE(phone.setCameraBinding(1), -1);
        QCOMPARE(phone.getIpAddress(text, 9), -1);
        QCOMPARE(phone.resetPassword(), -1);
        QCOMPARE(phone.setFactoryDefault(9), -1);
        // Without a camera object the microphones answer 0, unlike the -1 after a failed read in
        // statusBits(), and the counts below are 0 as well.
        QCOMPARE(phone.getMicStatus(), 0);
        QCOMPARE(phone.getPhoneInEnabled(), 0);
        QCOMPARE(phone.getSpeakerphoneCount(9), 0);
        QCOMPARE(phone.getExpansionCount(&value, 9), 0);
        QCOMPARE(phone.cameraIndexValue(), 9);
    }
};

ORBICON_TEST_MAIN(TestIfPhone)
#include "tst_ifphone.moc"
