/*
 * Exercises IniSettings against the test environment's documents folder and checks both what it
 * returns and what lands on disk under Zolt/Zolt_Tevo. Values go in through one instance and come
 * back through the same one, a second one or plain file access, so the stored form is covered as
 * well as the round trip. The Zolt folder is deleted before each case, which leaves its creation
 * to the first write.
 */
#include "TestMain.h"

#include "IniKeys.h"
#include "IniSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace {
QString folder() { return TestEnv::documents() + "/Zolt/Zolt_Tevo"; }
}

class TestIniSettings : public QObject
{
    Q_OBJECT
private slots:
    void init() { QDir(TestEnv::documents() + "/Zolt").removeRecursively(); }

    // The default comes back as the string "0", which pins the text form of IniKeys::Unset.
    // Reading must stay free of side effects: not even the parent folder may appear.
    void missingFileGivesTheDefaultAndCreatesNothing()
    {
        IniSettings ini;
        ini.setFolderName("Zolt_Tevo");
        QCOMPARE(ini.value(IniKeys::PtzInfo::File, "CONFIG", "remoteRemind", IniKeys::Unset).toString(),
                 QStringLiteral("0"));
        QVERIFY(!ini.fileExists(IniKeys::PtzInfo::File));
        QVERIFY(!QFileInfo::exists(TestEnv::documents() + "/Zolt"));
    }

    // No folder name is set here, yet the file must land in Zolt_Tevo. The raw bytes are compared
    // so that the group header and the unquoted value are fixed too; trimmed() drops the final
    // line end.
    void setValueCreatesTheFileWithItsGroup()
    {
        IniSettings ini;
        ini.setValue(IniKeys::PtzInfo::File, IniKeys::PtzInfo::Config, IniKeys::PtzInfo::RemoteRemind, IniKeys::No);
        QFile f(folder() + "/tevo_ptz_info.ini");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().trimmed(), QByteArray("[CONFIG]\nremoteRemind=No"));
        QVERIFY(ini.fileExists("tevo_ptz_info"));
    }

    void missingKeyInAnExistingFileGivesTheDefault()
    {
        IniSettings ini;
        ini.setValue("tevo_setting_info", "SETTING", "speakerSource", "default");
        QCOMPARE(ini.value("tevo_setting_info", "SETTING", "numericKeyControl", 0).toInt(), 0);
        QCOMPARE(ini.value("tevo_setting_info", "SETTING", "speakerSource").toString(), QStringLiteral("default"));
    }

    // The second name must have no effect on the path. The value "0,1,rtsp" also tests quoting:
    // QSettings reads unquoted commas in an INI file as a list, and toString() on a list of three
    // gives an empty string.
    void ownersWithOtherFolderNamesShareOneFile()
    {
        IniSettings a, b;
        a.setFolderName("Zolt_Tevo");
        b.setFolderName("Something_Else");
        a.setValue("tevo_app_info", "CONFIG", "latestKnown", "2.1.0");
        b.setValue("tevo_app_info", "VSParam", "Params", "0,1,rtsp");
        QSettings direct(folder() + "/tevo_app_info.ini", QSettings::IniFormat);
        QCOMPARE(direct.value("CONFIG/latestKnown").toString(), QStringLiteral("2.1.0"));
        QCOMPARE(direct.value("VSParam/Params").toString(), QStringLiteral("0,1,rtsp"));
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{"tevo_app_info.ini"});
    }

    void aWriteIsSeenAtOnceByAnotherOwner()
    {
        IniSettings reader, writer;
        // Reading before the file exists would expose an instance that remembers the miss.
        QCOMPARE(reader.value("tevo_setting_info", "SETTING", "enableSpeakerSource", 0).toInt(), 0);
        writer.setValue("tevo_setting_info", "SETTING", "enableSpeakerSource", 1);
        QCOMPARE(reader.value("tevo_setting_info", "SETTING", "enableSpeakerSource", 0).toInt(), 1);
        writer.setValue("tevo_setting_info", "SETTING", "enableSpeakerSource", 0);
        // The default is 1 here so that a stored 0 can be told from a missing key.
        QCOMPARE(reader.value("tevo_setting_info", "SETTING", "enableSpeakerSource", 1).toInt(), 0);
    }

    void numbersReadBackAsNumbers()
    {
        IniSettings ini;
        ini.setValue(IniKeys::VntInfo::File, IniKeys::VntInfo::Server, IniKeys::VntInfo::Port, 8443);
        QCOMPARE(ini.value(IniKeys::VntInfo::File, "SERVER", "port", 0).toInt(), 8443);
    }

    void removeFileDeletesIt()
    {
        IniSettings ini;
        ini.setValue("tevo_usb_mode", "CONFIG", "remind", "Yes");
        QVERIFY(ini.fileExists("tevo_usb_mode"));
        ini.removeFile("tevo_usb_mode");
        QVERIFY(!ini.fileExists("tevo_usb_mode"));
        // Reading after the removal shows that no earlier value is still served from memory.
        QCOMPARE(ini.value("tevo_usb_mode", "CONFIG", "remind", IniKeys::Unset).toString(), IniKeys::Unset);
    }
};

ORBICON_TEST_MAIN(TestIniSettings)
#include "tst_inisettings.moc"
