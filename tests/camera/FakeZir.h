/*
 * Supplies a concrete UVCZir that tests can build without a camera and subclass to script single
 * calls. Property reads and writes and the stream starts return -1, while the stops return 0 and
 * queries give empty or fixed values. No call leaves a trace for a later one, since the index is
 * the sole member and is fixed at construction. The index decides in the constructor whether the
 * object listens to SimWorld; with 255 its signals follow the world's devices, and with another
 * index nothing here emits them.
 */
#pragma once

// A camera object for tests of the code around the back end (the registry,
// IfCamera): every operation answers failure or does nothing, and a test
// overrides the few it scripts. Index 255 turns the simulated world's
// arrivals and removals into deviceChange, then deviceAdd or deviceRemove.

#include "CameraModels.h"
#include "UVCZir.h"

#include "sim/SimWorld.h"

class FakeZir : public UVCZir
{
    Q_OBJECT
public:
    explicit FakeZir(int index = 255) : m_index(index)
    {
        if (index != 255)
            return;
        // Passing this as the context object ties the connection to its lifetime: Qt drops it on
        // destruction, so the lambda cannot run with a dangling this.
        connect(SimWorld::instance(), &SimWorld::deviceAttached, this, [this] {
            emit deviceChange();
            emit deviceAdd();
        });
        // The removal names a model, worked out from the product id of the device that left; the
        // arrival above carries no name, so a listener has to look up what came.
        connect(SimWorld::instance(), &SimWorld::deviceDetached, this, [this](SimDevicePtr d) {
            emit deviceChange();
            emit deviceRemove(CameraModels::modelNameForProduct(d->productId(), QString()));
        });
    }

    int cameraIndex() const { return m_index; }

    int setDevice(const QString &) override { return 0; }
    // The parameters are unnamed and nothing is written through them, so after -1 a caller's
    // buffer or output still holds its earlier content.
    int getExProperty(int, void *, int, int) override { return -1; }
    int setExProperty(int, const void *, int, int) override { return -1; }
    int getProperty(int, int *) override { return -1; }
    int setProperty(int, int, int) override { return -1; }
    int getUACHidProperty(int, void *, int) override { return -1; }
    int setUACHidProperty(int, const void *, int) override { return -1; }
    int getGenHidProperty(int, int, void *, int, int) override { return -1; }
    int setGenHidProperty(int, int, int, const void *, int) override { return -1; }
    int setGenHidProperty2(int, int, const void *, int) override { return -1; }
    int sendHidCommand(int, int) override { return -1; }
    int setExHidProperty(const char *, int) override { return -1; }
    int setExHidReport(const char *, int, int) override { return -1; }
    int getExHidReport(ExHidReport *, int) override { return -1; }
    int getPropertyRange(int, int *, int *, int *) override { return -1; }
    int startVideoStream(int, int, int) override { return -1; }
    // Stopping succeeds although the matching start fails, so teardown code runs through without
    // an error.
    int stopVideoStream() override { return 0; }
    // Looks at the argument: a null callback is refused with -1 and any other accepted, but it is
    // not stored and no frame ever reaches it.
    int setVideoCallback(VideoFrameCallback callback, int) override { return callback ? 0 : -1; }
    const void *getFrameSnapshot() override { return nullptr; }
    int findVendorDevice() override { return 0; }
    void setExPropertyViaHid(bool) override {}
    void enableHotKey(bool) override {}
    void reOpenHid(int) override {}
    void flushHidReports() override {}
    void setHidBlocked(bool) override {}
    QList<UVCZirDeviceInfo> getDeviceList() override { return {}; }
    // Goes through the virtual getDeviceInfo, as getCurrentSerialNumber does, so a test that
    // overrides getDeviceInfo alone changes both serial numbers with it.
    QString getSerialNumber() override { return getDeviceInfo().serialNumber; }
    UVCZirDeviceInfo getDeviceInfo() override { return {}; }
    int getHidDeviceType() override { return 0; }
    QString getHidUniqueId() override { return QString(); }
    QString getCurrentSerialNumber() override { return getDeviceInfo().serialNumber; }
    bool isHidBlocked() override { return false; }
    void resetVideoOutput() override {}
    int startAudioRecording(unsigned, const QString &) override { return -1; }
    int playAudio(const QString &) override { return -1; }
    int getSpeakerVolume() override { return -1; }
    int getOutputVolumeBySerial(const QString &) override { return -1; }
    int setSpeakerVolume(int) override { return 0; }
    int getMicVolume() override { return -1; }
    int processMicMute(int, int *) override { return -1; }
    int getSpeakerMuteState() override { return -1; }
    int getMicMuteState() override { return -1; }
    int setMicMute(int) override { return -1; }
    void setRtspStream(bool, const QString &) override {}
    int startVirtualStream() override { return -1; }
    void stopVirtualStream() override {}
    void releaseDevice() override {}
    int setVirtualCameraCallback(VZirFrameCallback callback, int) override { return callback ? 0 : -1; }
    // The setters keep nothing: isNV12Mode answers true and getVirtualStreamMode 0 whatever was
    // set before, so a test that needs a round trip overrides both sides.
    void setNV12Mode(bool) override {}
    bool isNV12Mode() override { return true; }
    void setVirtualStreamMode(int) override {}
    int getVirtualStreamMode() override { return 0; }
    void setPlaySoundsDevice(const QString &) override {}
    void notifyPluginExit() override {}
    int startKSCStream(int, int, int) override { return -1; }
    int stopKSCStream() override { return 0; }
    void sendSdRtspUrls(QStringList) override {}
    void setSmartDirectorEnable(bool) override {}
    void setSmartDirectorLayout(int) override {}
    void clearSmartDirectorSequence(bool) override {}
    void setSmartDirectorSources(QStringList) override {}
    bool isSmartDirectorUvcEnable() override { return false; }
    bool isSmartDirectorEnable() override { return false; }
    void startAudioPlayThrough() override {}
    void stopAudioPlayThrough() override {}
    int startMultiUVCStream(int, int) override { return -1; }
    int stopMultiUVCStream() override { return 0; }

signals:
    // Overrides of virtual signals. The moc generates their bodies from the Q_OBJECT class, so
    // defining one by hand would clash at link time.
    void deviceAdd() override;
    void deviceRemove(QString devName) override;
    void deviceChange() override;
    void keyPressed(int key, bool pressed) override;
    void updateVolume(int volume) override;

private:
    const int m_index;
};
