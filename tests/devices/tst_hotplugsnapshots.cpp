#include "TestMain.h"

#include "MacCameraManager.h"
#include "MacHidDeviceManager.h"
#include "capture/sim/SimCaptureProvider.h"
#include "hid/sim/SimHidManager.h"
#include "sim/SimWorld.h"

#include <QJsonDocument>

#include <atomic>
#include <thread>

namespace {

const int kPlugCycles = 1000;

// One camera that comes and goes, with video and HID like the real ones.
const QByteArray kCamera = R"({ "vendorId": "0x34a1", "productId": "0x0107", "serialNumber": "TX35HOT",
  "modelName": "TX35", "name": "Zolt TX35", "locationId": "0x14900000", "uvc": {} })";

// What a reader thread saw that a whole snapshot cannot show.
struct Faults
{
    std::atomic<int> nullEntries {0};
    std::atomic<int> unnamedEntries {0};
    std::atomic<int> countsOutOfBounds {0};
    std::atomic<int> snapshots {0};
};

} // namespace

// The poller and the wide view read the managers' lists on their own threads
// while hot-plug changes them on the GUI thread.
class TestHotplugSnapshots : public QObject
{
    Q_OBJECT
private slots:
    void snapshotsStayWholeWhileCamerasComeAndGo()
    {
        QString error;
        QVERIFY2(SimWorld::instance()->resetFromJson(R"({ "devices": [] })", &error), qPrintable(error));
        MacCameraManager cameras(SimCaptureProvider::shared());
        SimHidManager hidBackend(SimWorld::instance());
        MacHidDeviceManager hids(&hidBackend);
        SimDevicePtr camera = SimWorld::instance()->createDevice(QJsonDocument::fromJson(kCamera).object());
        QVERIFY(camera);

        // Counts before and while the camera is attached bound every snapshot.
        const int cameraBase = cameras.macCameraList().size();
        const int hidBase = hids.macHidDeviceList().size();
        SimWorld::instance()->attach(camera);
        const int cameraMax = cameras.macCameraList().size();
        const int hidMax = hids.macHidDeviceList().size();
        QCOMPARE(cameraMax, cameraBase + 1);
        QCOMPARE(hidMax, hidBase + 1);
        SimWorld::instance()->detach(camera->uniqueId());
        QCOMPARE(cameras.macCameraList().size(), cameraBase);

        Faults faults;
        std::atomic<bool> done {false};
        std::thread reader([&] {
            while (!done) {
                const QList<MacCameraManager::CameraPtr> list = cameras.macCameraList();
                for (const auto &c : list) {
                    if (!c) {
                        ++faults.nullEntries;
                        continue;
                    }
                    if (c->deviceUniqueID().isEmpty() || c->deviceName().isEmpty())
                        ++faults.unnamedEntries;
                }
                if (list.size() < cameraBase || list.size() > cameraMax)
                    ++faults.countsOutOfBounds;
                const QList<MacHidDeviceManager::DevicePtr> hidList = hids.macHidDeviceList();
                for (const auto &h : hidList) {
                    if (!h)
                        ++faults.nullEntries;
                    else if (h->deviceUniqueID().isEmpty())
                        ++faults.unnamedEntries;
                }
                if (hidList.size() < hidBase || hidList.size() > hidMax)
                    ++faults.countsOutOfBounds;
                if (!cameras.virtualCameraList().isEmpty())
                    ++faults.countsOutOfBounds;
                ++faults.snapshots;
            }
        });

        for (int i = 0; i < kPlugCycles; ++i) {
            SimWorld::instance()->attach(camera);
            SimWorld::instance()->detach(camera->uniqueId());
        }
        // The reader has to have looked at least once before it is stopped.
        while (faults.snapshots == 0)
            std::this_thread::yield();
        done = true;
        reader.join();

        QCOMPARE(faults.nullEntries.load(), 0);
        QCOMPARE(faults.unnamedEntries.load(), 0);
        QCOMPARE(faults.countsOutOfBounds.load(), 0);
        // Every arrival was matched by its removal, on both managers.
        QCOMPARE(cameras.macCameraList().size(), cameraBase);
        QCOMPARE(hids.macHidDeviceList().size(), hidBase);
    }
};

ORBICON_TEST_MAIN(TestHotplugSnapshots)
#include "tst_hotplugsnapshots.moc"
