/*
 * Checks that the simulated world takes its devices from the file named in the environment and
 * writes its state file without being asked. The old state file is removed before the world is
 * first touched here, and the two tests then look at the same devices, once through the objects
 * and once through the JSON.
 */
#include "TestMain.h"

#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The world as the environment describes it: ORBICON_SIM_DEVICES and
// ORBICON_SIM_STATE are set for this test by its CMake entry.
class TestSimEnvironment : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A file left by an earlier run must not pass for this run's.
        QFile::remove(qEnvironmentVariable("ORBICON_SIM_STATE"));
        // Comes after the removal, so a state file found later was written during this run.
        SimWorld::instance();
    }

    void devicesComeFromTheNamedFile()
    {
        const QList<SimDevicePtr> devices = SimWorld::instance()->devices();
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices.at(0)->modelName(), QStringLiteral("OPT51"));
        QCOMPARE(devices.at(0)->serialNumber(), QStringLiteral("ZS51A0000007"));
        QVERIFY(devices.at(0)->facet<SimUvcFacet>());
        QCOMPARE(devices.at(1)->modelName(), QStringLiteral("HALO80"));
        QVERIFY(!devices.at(1)->facet<SimUvcFacet>());
    }

    void stateFileIsWrittenFromTheStart()
    {
        const QString path = qEnvironmentVariable("ORBICON_SIM_STATE");
        QVERIFY(!path.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonArray devices = QJsonDocument::fromJson(f.readAll()).object().value("devices").toArray();
        QCOMPARE(devices.size(), 2);
        // Location 0x14500000, vendor 34a1 and product 0114, run together as hex digits.
        QCOMPARE(devices.at(0).toObject().value("uniqueId").toString(), QStringLiteral("0x1450000034a10114"));
        QCOMPARE(devices.at(1).toObject().value("productId").toString(), QStringLiteral("0x0204"));
        QVERIFY(devices.at(0).toObject().contains("uvc"));
        QVERIFY(!devices.at(1).toObject().contains("uvc"));
    }
};

ORBICON_TEST_MAIN(TestSimEnvironment)
#include "tst_simenvironment.moc"
