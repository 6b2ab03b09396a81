// The hub's audio members on the simulated world of audio-hub-world.json
// (an RL46 Pro with its speakerphone, an OPT51, an RL46, a HALO80, two desk
// speakers and the virtual audio driver): the link records read from the
// devices' options and the links a reload hands to the engine, the
// speakerphone address parse, the audio test and the speaker source.

#include "TestMain.h"

#include "DBTool.h"
#include "IfSpeakerPhone.h"
#include "PTZLink.h"

#include <QDir>
#include <QFile>
#include "IniKeys.h"
#include "IniSettings.h"
#include "LogCapture.h"
#include "UiCamera.h"

#include "audio/sim/SimAudioSystem.h"
#include "hid/sim/SimHidFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"

#include <QJsonValue>
#include <QLoggingCategory>
#include <QSignalBlocker>

#include <memory>

namespace {

const QString kPro = QStringLiteral("46100001");
const QString kOpt51 = QStringLiteral("51000002");
const QString kRl46 = QStringLiteral("46000004");
const QString kHalo80 = QStringLiteral("80000005");

SimVendorHid *optionsOf(const QString &serial)
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
        if (d->serialNumber() == serial)
            return d->facet<SimHidFacet>()->vendor();
    }
    return nullptr;
}

void setOptions(const QString &serial, const QVariantMap &options)
{
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        optionsOf(serial)->setOption(it.key(), QJsonValue::fromVariant(it.value()));
}

// One link as "<ID>|<type>|<enable>|<model>|<ip>|<name>".
QString linkText(const Link &l)
{
    return QStringList{l.ID, l.LinkType, QString::number(l.LinkEnable), l.MicrophoneModel, l.MicrophoneIP, l.LinkName}
        .join('|');
}

QString setting(const QString &key)
{
    using namespace IniKeys::SettingInfo;
    return IniSettings().value(File, Setting, key, QStringLiteral("<none>")).toString();
}

} // namespace

class TestHubAudio : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCamera> hub;
    // Made once the test runner's own message handler is in place.
    std::unique_ptr<LogCapture> log;

private slots:
    void initTestCase()
    {
        log = std::make_unique<LogCapture>();
        QLoggingCategory::setFilterRules(QStringLiteral("orbicon.hub.debug=true"));
        SimHidFacet::registerWith(SimWorld::instance());
        SimAudioSystem *audio = SimAudioSystem::shared();
        // Only the world's devices offer an output.
        QVERIFY(audio->builtIn().update(SimAudioSystem::BuiltInOutputUid,
                                        [](SimAudioFacet::Endpoint &e) { e.output.channels = 0; }));
        QDir().mkpath(QFileInfo(DBTool::databasePath()).absolutePath());
        hub = std::make_unique<UiCamera>(nullptr, true);
        QCOMPARE(hub->devices().size(), 4);
        hub->linkEngine()->lockTicker()->stop();
    }

    void cleanupTestCase()
    {
        hub.reset();
        log.reset();
    }

    // Kept first: no audio-test object exists yet.
    void stoppingPlaybackMakesTheTestObjectForTheCurrentDevice()
    {
        QVERIFY(!hub->audioTest());
        hub->setCurrentCamera(0);
        QVERIFY(!hub->currentRecord().serialNumber.isEmpty());
        QCOMPARE(hub->playAudio(false), 1);
        QVERIFY(hub->audioTest());
    }

    // Playing before anything was recorded is "no file", not a failed start.
    void playingWithoutARecordingIsNoFile()
    {
        hub->setCurrentCamera(0);
        QFile::remove(IfSpeakerPhone::recordingPath());
        QCOMPARE(hub->playAudio(true), -1);
    }

    void recordingNeedsAKnownDeviceWithASpeakerphone()
    {
        QCOMPARE(hub->recordAudio(QStringLiteral("99999999"), true), -1);
        // The OPT51 has no speakerphone unit: the object goes again.
        QCOMPARE(hub->recordAudio(kOpt51, true), -1);
        QVERIFY(!hub->audioTest());
        QCOMPARE(hub->recordAudio(kPro, true), 0);
        QVERIFY(hub->audioTest());
        QCOMPARE(hub->recordAudio(QString(), false), 0);
    }

    void ptzLinks_data()
    {
        QTest::addColumn<int>("linkSet");
        QTest::addColumn<int>("model1");
        QTest::addColumn<int>("model2");
        QTest::addColumn<QStringList>("links");
        const QString one = QStringLiteral("LinkListSet1|%1|%2|%3|10.0.0.7|Ceilingone");
        const QString two = QStringLiteral("LinkListSet2|%1|%2|%3|10.0.0.8|Ceilingtwo");
        QTest::newRow("13: link 1 enabled IP, link 2 disabled IP")
            << 13 << 0 << 1
            << QStringList{one.arg("IP").arg(1).arg("Shure (MXA310/710/910)"), two.arg("IP").arg(0).arg("Sennheiser (TCC2)")};
        QTest::newRow("29: only the low four bits") << 29 << 0 << 1
                                                    << QStringList{one.arg("IP").arg(1).arg("Shure (MXA310/710/910)"),
                                                                   two.arg("IP").arg(0).arg("Sennheiser (TCC2)")};
        QTest::newRow("6: link 1 IP disabled, link 2 USB enabled")
            << 6 << 8 << 7
            << QStringList{one.arg("IP").arg(0).arg("ATND1061"), two.arg("USB").arg(1).arg("BMA360")};
        QTest::newRow("negative: USB, disabled") << -5 << 2 << 9
                                                 << QStringList{one.arg("USB").arg(0).arg("Yamaha RM-CG"),
                                                                two.arg("USB").arg(0).arg("")};
        QTest::newRow("100 and 3: only link 2") << 8 << 100 << 3
                                                << QStringList{two.arg("USB").arg(0).arg("Yamaha RM-TT")};
        QTest::newRow("both free") << 15 << 100 << 100 << QStringList{};
    }

    void ptzLinks()
    {
        QFETCH(int, linkSet);
        QFETCH(int, model1);
        QFETCH(int, model2);
        QFETCH(QStringList, links);
        setOptions(kPro, {{"edge_set1_ip", " 10.0.0.7 "}, {"edge_set1_name", "Ceiling one"},
                          {"edge_set2_ip", "10.0.0.8"}, {"edge_set2_name", "Ceiling two"},
                          {"edge_set1_model", model1}, {"edge_set2_model", model2}, {"preset_link_set", linkSet},
                          {"preset_trigger_time", 3}, {"return_preset_time", 20}});
        for (int c = 1; c <= 8; ++c) {
            optionsOf(kPro)->setOption(QStringLiteral("preset_bind1_ch%1").arg(c), c + 10);
            optionsOf(kPro)->setOption(QStringLiteral("preset_bind2_ch%1").arg(c), c + 20);
        }
        const QList<Link> got = hub->readPtzLinkSettings(kPro);
        QStringList texts;
        for (const Link &l : got) {
            texts << linkText(l);
            QCOMPARE(l.CameraID, kPro);
            QCOMPARE(l.PresetTriggerTime, 3);
            QCOMPARE(l.ReturnToPreset0Time, 20);
            QCOMPARE(l.CameraAccount, QStringLiteral("admin"));
            const int base = l.ID == QLatin1String("LinkListSet1") ? 10 : 20;
            for (int c = 1; c <= 8; ++c)
                QCOMPARE(l.Presets[size_t(c - 1)], base + c);
        }
        QCOMPARE(texts, links);
    }

    void aFailedFirstAddressGivesNoLinks()
    {
        setOptions(kPro, {{"edge_set1_model", 0}, {"edge_set2_model", 0}});
        optionsOf(kPro)->setOptionFails(QStringLiteral("edge_set1_ip"), true);
        QVERIFY(hub->readPtzLinkSettings(kPro).isEmpty());
        optionsOf(kPro)->setOptionFails(QStringLiteral("edge_set1_ip"), false);
        QCOMPARE(hub->readPtzLinkSettings(kPro).size(), 2);
    }

    void theLinksCarryTheCameraSettings()
    {
        using namespace IniKeys::SettingInfo;
        IniSettings().setValue(File, Setting, LinkCameraAddress, QStringLiteral("10.1.1.1"));
        IniSettings().setValue(File, Setting, LinkCameraPassword, QStringLiteral("abcde"));
        setOptions(kPro, {{"edge_set1_model", 0}});
        const QList<Link> links = hub->readPtzLinkSettings(kPro);
        QVERIFY(!links.isEmpty());
        QCOMPARE(links.first().CameraIP, QStringLiteral("10.1.1.1"));
        QCOMPARE(links.first().CameraPassword, QStringLiteral("abcde"));
        QCOMPARE(hub->readMicLinkSettings(kPro).CameraPassword, QStringLiteral("abcde"));
        IniSettings().setValue(File, Setting, LinkCameraPassword, QString());
    }

    void micLink_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("mic1");
        QTest::addColumn<int>("opt51Model2");
        QTest::addColumn<int>("returnTime");
        QTest::addColumn<QList<int>>("position1");
        QTest::addColumn<int>("tracking");
        QTest::newRow("interval 1, three parts, free edge set") << 1 << "10|-20|30" << 100 << 15 << QList<int>{10, -20, 30} << 1;
        QTest::newRow("interval 6, two parts, no free set") << 6 << "10|20" << 3 << 0 << QList<int>{0, 0, 0} << 0;
        QTest::newRow("interval 5, other model") << 5 << "1|2|3" << 4 << 60 << QList<int>{1, 2, 3} << 0;
        // The rest of the interval map.
        for (const QPair<int, int> &pair : {qMakePair(2, 30), qMakePair(3, 40), qMakePair(4, 50), qMakePair(0, 0)})
            QTest::addRow("interval %d", pair.first) << pair.first << "1|2|3" << 100 << pair.second << QList<int>{1, 2, 3} << 1;
    }

    void micLink()
    {
        QFETCH(int, interval);
        QFETCH(QString, mic1);
        QFETCH(int, opt51Model2);
        QFETCH(int, returnTime);
        QFETCH(QList<int>, position1);
        QFETCH(int, tracking);
        setOptions(kPro, {{"ado_tracking_speed", 4}, {"ado_tracking_interval", interval}, {"sys_pos_mic1", mic1},
                          {"sys_pos_mic2", "4|5|6"}, {"sys_mic_direction", 2}, {"sys_pan_align", "-15"},
                          {"sys_selected_camera", "cam B"}, {"sys_main_ref_mic", 1}, {"sys_camera_setting", 2},
                          {"sys_group_view", 1}, {"ado_3d_tracking_en", 1}});
        setOptions(kOpt51, {{"edge_set1_model", 0}, {"edge_set2_model", opt51Model2}});
        const Link l = hub->readMicLinkSettings(kPro);
        QCOMPARE(l.ID, QStringLiteral("HALO80"));
        QCOMPARE(l.CameraID, kPro);
        QCOMPARE(l.DeviceIndex, 0);
        QCOMPARE(l.MicrophoneIP, QStringLiteral("10.0.0.46"));
        QCOMPARE(l.LinkType, QStringLiteral("USB"));
        QCOMPARE(l.PresetTriggerTime, 4);
        QCOMPARE(l.ReturnToPreset0Time, returnTime);
        QCOMPARE((QList<int>{l.MicPosition1.x, l.MicPosition1.y, l.MicPosition1.z}), position1);
        QCOMPARE(l.MicPosition2, (MicPoint{4, 5, 6}));
        QCOMPARE(l.MicPosition3, MicPoint{});
        QCOMPARE(l.LinkEnable, tracking);
        QCOMPARE(l.MicDirection, 2);
        QCOMPARE(l.PanAlign, -15);
        QCOMPARE(l.SelectedCamera, QStringLiteral("cam B"));
        QCOMPARE(l.MainRefMic, 1);
        QCOMPARE(l.CameraSetting, 2);
        QCOMPARE(l.GroupView, 1);
    }

    void anUnknownIdGivesTheDefaultRecord()
    {
        const Link l = hub->readMicLinkSettings(QStringLiteral("99999999"));
        QCOMPARE(l.ID, QStringLiteral("HALO80"));
        QVERIFY(l.MicrophoneIP.isEmpty() && l.LinkType.isEmpty() && l.MicrophoneModel.isEmpty());
        // Without the camera every number reads 0: model 0 on both sets.
        const QList<Link> links = hub->readPtzLinkSettings(QStringLiteral("99999999"));
        QCOMPARE(links.size(), 2);
        QCOMPARE(links.at(1).MicrophoneModel, QStringLiteral("Shure (MXA310/710/910)"));
        QVERIFY(links.at(0).MicrophoneIP.isEmpty());
    }

    // A reload takes a camera's own links when its model keeps them, else
    // the stored ones, and the HALO80's record; a camera whose model keeps
    // none is not asked.
    void reloadTakesEachDevicesLinks_data()
    {
        QTest::addColumn<int>("proModel1");
        QTest::addColumn<int>("proModel2");
        QTest::addColumn<QStringList>("links");
        const QString opt51 = "S51 " + kOpt51;
        const QString rl46 = "S46 " + kRl46;
        const QString halo80 = "HALO80 " + kHalo80;
        QTest::newRow("own links") << 0 << 3
                                   << QStringList{"LinkListSet1 " + kPro, "LinkListSet2 " + kPro, opt51, rl46, halo80};
        QTest::newRow("both sets free: stored") << 100 << 100 << QStringList{"SPro " + kPro, opt51, rl46, halo80};
    }

    void reloadTakesEachDevicesLinks()
    {
        QFETCH(int, proModel1);
        QFETCH(int, proModel2);
        QFETCH(QStringList, links);
        DBTool *store = DBTool::instance();
        // Only the reload below: each store change would reload as well.
        const QSignalBlocker quiet(store);
        const QList<QPair<QString, QString>> stored = {
            {"SPro", kPro}, {"S51", kOpt51}, {"S46", kRl46}, {"S80", kHalo80}};
        for (const auto &row : stored)
            QVERIFY(store->DBInsertLink(row.first, row.second, "Ceiling", "Shure (MXA310/710/910)", "USB", "", "", "",
                                        "127.0.0.253", 0, 2, {1, 0, 0, 0, 0, 0, 0, 0}, 1));
        setOptions(kPro, {{"edge_set1_ip", "10.0.0.7"}, {"edge_set1_model", proModel1}, {"edge_set2_model", proModel2}});
        // The OPT51's first address fails; its free second set lets the HALO80 track in 3-D.
        optionsOf(kOpt51)->setOptionFails(QStringLiteral("edge_set1_ip"), true);
        setOptions(kOpt51, {{"edge_set1_model", 0}, {"edge_set2_model", 100}});
        setOptions(kHalo80, {{"sys_group_view", 1}, {"sys_selected_camera", kRl46}, {"ado_3d_tracking_en", 1},
                             {"ado_tracking_interval", 2}});
        optionsOf(kRl46)->clearOptionRequests();

        hub->onReloadPTZLink();
        const QList<Link> got = hub->linkEngine()->links();
        optionsOf(kOpt51)->setOptionFails(QStringLiteral("edge_set1_ip"), false);
        for (const auto &row : stored)
            store->DBResetLink(row.second);
        QStringList ids;
        for (const Link &l : got)
            ids << l.ID + " " + l.CameraID;
        QCOMPARE(ids, links);
        const Link halo = got.constLast();
        QCOMPARE(halo.DeviceIndex, 3);
        QCOMPARE(halo.GroupView, 1);
        QCOMPARE(halo.SelectedCamera, kRl46);
        QCOMPARE(halo.LinkEnable, 1);
        QCOMPARE(halo.ReturnToPreset0Time, 30);
        QCOMPARE(optionsOf(kRl46)->optionRequests().size(), 0);
    }

    void speakerphoneAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4") << "rtsp://10.0.0.80/live_st1" << "10.0.0.80";
        QTest::newRow("IPv6") << "rtsp://fe80::1/live_st1" << "fe80::1";
        QTest::newRow("IPv6 in brackets") << "rtsp://[fd00::80]/live_st1" << "fd00::80";
        QTest::newRow("host name") << "rtsp://halo.local/live_st1" << "";
        QTest::newRow("no slash") << "10.0.0.80" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("leading slash") << "/10.0.0.80/live_st1" << "";
        QTest::newRow("credentials") << "rtsp://admin:s3cret@10.0.0.81/live_st1" << "10.0.0.81";
        QTest::newRow("short quad") << "rtsp://10.1/live_st1" << "";
    }

    void speakerphoneAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);
        LogCapture::clear();
        QCOMPARE(UiCamera::parseSpeakerphoneAddress(address), host);
        for (const QString &line : LogCapture::lines())
            QVERIFY2(!line.contains("s3cret"), qPrintable(line));
    }

    void theVirtualSpeakerStartsOnTheParsedHost_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("started");
        QTest::newRow("address with credentials") << "rtsp://admin:s3cret@10.0.0.82/live_st1" << QStringList{"10.0.0.82"};
        QTest::newRow("host name") << "rtsp://halo.local/live_st1" << QStringList{};
    }

    void theVirtualSpeakerStartsOnTheParsedHost()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, started);
        QStringList got;
        hub->setVirtualSpeakerStarter([&got](const QString &host) { got << host; });
        // The stream road keeps the address and starts the speaker itself.
        LogCapture::clear();
        QCOMPARE(hub->startVirtaulStream_K27(address, true), 0);
        QCOMPARE(hub->virtualSpeakerAddress(), address);
        hub->setVirtualSpeakerStarter(nullptr);
        QCOMPARE(got, started);
        QCOMPARE(LogCapture::lines().contains("zoltQuic : WebUI : error IP address."), started.isEmpty());
        for (const QString &line : LogCapture::lines())
            QVERIFY2(!line.contains("s3cret"), qPrintable(line));
        hub->startVirtaulStream_K27(QString(), false);
    }

    void speakerSources_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("enable");
        QTest::addColumn<QString>("text");
        const QString list = QStringLiteral(",Alpha Speaker,Beta Speaker");
        QTest::newRow("nothing stored") << "" << -1 << list;
        QTest::newRow("enabled, first word") << "Beta" << 1 << "Beta" + list;
        QTest::newRow("enabled, other letter case") << "alpha" << 1 << "alpha" + list;
        QTest::newRow("disabled") << "Beta" << 0 << list;
        QTest::newRow("no such device") << "Gamma" << 1 << list;
    }

    void speakerSources()
    {
        QFETCH(QString, stored);
        QFETCH(int, enable);
        QFETCH(QString, text);
        using namespace IniKeys::SettingInfo;
        IniSettings ini;
        ini.removeFile(File);
        if (enable >= 0) {
            ini.setValue(File, Setting, SpeakerSource, stored);
            ini.setValue(File, Setting, EnableSpeakerSource, QString::number(enable));
        }
        QCOMPARE(hub->getSpeakerSources(), text);
    }

    void choosingASpeakerSource_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("storedEnable");
        QTest::addColumn<QString>("uid");
        QTest::newRow("part of a name") << "Beta" << true << true << "Beta" << "1" << "beta-uid";
        QTest::newRow("off") << "Alpha" << false << true << "<none>" << "0" << "";
        QTest::newRow("letter case") << "beta" << true << false << "beta" << "1" << "";
        QTest::newRow("no such device") << "Gamma" << true << false << "Gamma" << "1" << "";
        QTest::newRow("empty") << "" << true << false << "" << "1" << "";
    }

    void choosingASpeakerSource()
    {
        QFETCH(QString, name);
        QFETCH(bool, enable);
        QFETCH(bool, result);
        QFETCH(QString, storedName);
        QFETCH(QString, storedEnable);
        QFETCH(QString, uid);
        using namespace IniKeys::SettingInfo;
        IniSettings().removeFile(File);
        LogCapture::clear();
        QCOMPARE(hub->setSpeakerSource(name, enable), result);
        QCOMPARE(setting(SpeakerSource), storedName);
        QCOMPARE(setting(EnableSpeakerSource), storedEnable);
        const QStringList handed = LogCapture::matching("Will set UID (");
        if (uid.isEmpty())
            QVERIFY(handed.isEmpty());
        else
            QCOMPARE(handed, QStringList{"Will set UID (" + uid + ") of playSounds Device to mac playThrough."});
    }

    void aStoredChoiceIsAppliedAgain()
    {
        using namespace IniKeys::SettingInfo;
        IniSettings ini;
        ini.setValue(File, Setting, SpeakerSource, QStringLiteral("Alpha"));
        ini.setValue(File, Setting, EnableSpeakerSource, QStringLiteral("1"));
        LogCapture::clear();
        hub->onSetSpkSource();
        QCOMPARE(LogCapture::matching("Will set UID ("),
                 QStringList{"Will set UID (alpha-uid) of playSounds Device to mac playThrough."});
        ini.setValue(File, Setting, EnableSpeakerSource, QStringLiteral("0"));
        LogCapture::clear();
        hub->onSetSpkSource();
        QVERIFY(LogCapture::matching("Will set UID (").isEmpty());
    }
};

ORBICON_TEST_MAIN_GUI(TestHubAudio)
#include "tst_hubaudio.moc"
