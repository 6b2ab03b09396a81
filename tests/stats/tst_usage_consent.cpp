/*
 * Sends consent commands to UiCMSManager and checks the stored flag, the live collector's flag and
 * the answer sent back. The manager finds the collector through its global pointer, so a test
 * decides the outcome by building a BigData or leaving it out. Each test starts without the INI
 * file and with an empty answer list, which a signal connection fills.
 */
#include "TestMain.h"

#include "AnalyticsEndpoints.h"
#include "BigData.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "UiCMSManager.h"
#include "ZirAgent.h"

#include <QSettings>

#include <memory>

// The executor's consent codes: 15 stores the user's choice through the
// usage-statistics object, 16 reads its flag back.
class TestUsageConsent : public QObject
{
    Q_OBJECT

    QObject parent;
    std::unique_ptr<UiCMSManager> manager;
    QList<QPair<int, QString>> answers;

    // Gives an empty string when nothing has been stored.
    QString stored() const
    {
        return QSettings(IniSettings::filePath(IniKeys::BigDataApp::File), QSettings::IniFormat)
            .value(QStringLiteral("Collect/Enable"))
            .toString();
    }

private slots:
    void init()
    {
        IniSettings().removeFile(IniKeys::BigDataApp::File);
        answers.clear();
        manager = std::make_unique<UiCMSManager>(&parent);
        connect(manager.get(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), this,
                [this](int cmd, const QString &text) { answers.append({cmd, text}); });
    }

    void cleanup() { manager.reset(); }

    void setAndRead_data()
    {
        QTest::addColumn<QString>("agree");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("answer");
        QTest::newRow("allow") << "1" << "1" << "1";
        QTest::newRow("refuse") << "0" << "0" << "0";
        // The number is stored as given, but the answer is reduced to 0 or 1, so "2" reads back as
        // "1".
        QTest::newRow("other number allows") << "2" << "2" << "1";
    }

    void setAndRead()
    {
        QFETCH(QString, agree);
        QFETCH(QString, stored);
        QFETCH(QString, answer);
        // Nowhere to post: the flag alone is under test.
        BigData data {AnalyticsEndpoints()};
        QCOMPARE(data.collectEnable(), 0);
        manager->onCmdProcedure(ZirAgent::CMD_SET_ALLOW_USAGEDATA, agree);
        // The fetched column hides the method of the same name, so this-> is required.
        QCOMPARE(this->stored(), stored);
        QCOMPARE(data.collectEnable(), stored.toInt());
        manager->onCmdProcedure(ZirAgent::CMD_GET_ALLOW_USAGEDATA);
        // Only the read command answers; storing the choice sends nothing.
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().first, int(ZirAgent::CMD_GET_ALLOW_USAGEDATA));
        QCOMPARE(answers.first().second, answer);
    }

    void withoutCollector()
    {
        QCOMPARE(BigData::existing(), static_cast<BigData *>(nullptr));
        manager->onCmdProcedure(ZirAgent::CMD_SET_ALLOW_USAGEDATA, QStringLiteral("1"));
        manager->onCmdProcedure(ZirAgent::CMD_GET_ALLOW_USAGEDATA);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().second, QStringLiteral("0"));
        // With no collector alive the choice is dropped: the read gives "0" and no file is
        // created.
        QVERIFY(!IniSettings().fileExists(IniKeys::BigDataApp::File));
    }
};

ORBICON_TEST_MAIN_GUI(TestUsageConsent)
#include "tst_usage_consent.moc"
