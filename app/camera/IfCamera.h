#pragma once

#include "ChannelCommandEntry.h"
#include "IfBase.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

class USBMicHandler;

// The camera command interface: each user makes its own. Every operation
// takes a camera index (or uses the default camera, 255), answers 0 on
// success and -1 on failure, and writes its outputs only on success.
class IfCamera : public IfBase
{
    Q_OBJECT
public:
    explicit IfCamera(QObject *parent = nullptr);
    ~IfCamera() override;

    // Continuous motion
    int panRight(int zirId);
    int panLeft(int zirId);
    int tiltUp(int zirId);
    int tiltDown(int zirId);
    int moveUpLeft(int zirId);
    int moveUpRight(int zirId);
    int moveDownLeft(int zirId);
    int moveDownRight(int zirId);
    int zoomIn(int zirId);
    int zoomOut(int zirId);

    // Presets (action 0 store, 1 recall, 2 clear; passed through as given) and hot keys
    int setPreset(int presetId, int action, int zirId);
    int setHotKeyEnable(int enable, int zirId);

    // Absolute PTZ
    int getPTZRange(int *panMax, int *panMin, int *tiltMax, int *tiltMin, int *zoomMax, int *zoomMin);
    int getPTZValue(int *pan, int *tilt, int *zoom, int zirId);
    // 0xFFFF for pan or tilt keeps both where the camera is.
    int setPTZValue(int pan, int tilt, int zoom, int zirId);
    int setPTZRatio(int a, int b, int c, int d, int zirId);
    int getPTZState(int *state, int zirId);
    int getTrackingSensitivity(int *level, int zirId);

    // Standard image controls
    int setBacklightCompensation(int value, int zirId);
    int getBacklightCompensation(int *value);
    int getBacklightLevel(int *value, int zirId);
    int getBacklightIfSupported(int *value);
    // Brightness as the pages show it: a step (0..9 over the control's range).
    int getBrightness(int *step);
    int setBrightness(int step);
    int getSharpness(int *value);
    int setSharpness(int value);
    int getSaturation(int *value);
    int setSaturation(int value);
    int getWhiteBalance(int *value);
    int setWhiteBalance(int value);
    int getAutoWhiteBalance(int *value);
    int setAutoWhiteBalance(int value);
    int getFocusWithRange(int *value, int *min = nullptr, int *max = nullptr);
    int setFocus(int value);
    int getAutoFocus(int *value);
    int setAutoFocus(int value);
    int getLowLightCompensation(int *value);
    int setLowLightCompensation(int value);
    int getPowerLineFrequency(int *value);
    int setPowerLineFrequency(int value);
    int setControlValue(int id, int value, int zirId);

    // Extension-unit settings. Reads of the default camera take (output),
    // reads by index (output, camera index); writes (value) or (value,
    // camera index) likewise.
    int getWhiteBalanceMode(int *mode);
    int setWhiteBalanceMode(int mode);
    int getWhiteBalanceRGain(int *gain, int zirId);
    int getWhiteBalanceBGain(int *gain, int zirId);
    int setWhiteBalanceGains(int zirId, int red, int blue);
    int getKespaIsue1(int *status, int zirId);
    int getNoiseFilter(int *value);
    int setNoiseFilter(int value);
    int getAspectRatio(int *value);
    int setAspectRatio(int value);
    int getFlip(int *value, int zirId);
    int setFlip(int value);
    int getMirror(int *value, int zirId);
    int setMirror(int value);
    int getCameraAddress(int *value);
    int setCameraAddress(int value);
    int getRs485(int *value);
    int setRs485(int value);
    int getControlProtocol(int *value);
    int setControlProtocol(int value);
    int getViscaOverIp(int *value);
    int setViscaOverIp(int value);
    int getBaudRate(int *value);
    int setBaudRate(int value);
    int getH264Mode(int *value);
    int setH264Mode(int value);
    int getCameraSelect(int *value);
    int setCameraSelect(int value);
    // 1 when some application uses the camera's video; 0 also without a camera.
    int isVideoUsed(int zirId);
    int getFov(int *value);
    int setFov(int value);
    int getRemoteAccess(int *value);
    int setRemoteAccess(int value);
    int getSmartFrame(int *value);
    int setSmartFrame(int value, int zirId);
    int getAutoFrame(int *value, int zirId);
    int setAutoFrame(int value);
    int getAutoFramePosition(int *value);
    int setAutoFramePosition(int value);
    int getFrameTrackingSpeed(int *value, int zirId);
    int setFrameTrackingSpeed(int value);
    int getUsbDataTransferMode(int *value);
    int setUsbDataTransferMode(int value);
    int getUsbAudioCapability(int *value);
    int getUsbAudio(int *value);
    int setUsbAudio(int value);
    int getPeopleCount(int *value, int zirId);
    int getMeetingInterval(int *seconds, int zirId);
    int getNoiseReduction(int *value);
    int setNoiseReduction(int value);
    int getOnScreenMenu(int *value);
    int setOnScreenMenu(int value);
    int getAutoFocusMode(int *value);
    int setAutoFocusMode(int value);
    int getRemoteControlType(int *value);
    int setRemoteControlType(int value);
    int getAudioEnable(int *value);
    int setAudioEnable(int value);
    int getAudioSelect(int *value);
    int setAudioSelect(int value);
    int getHomePosition(int *value, int zirId);
    int setHomePosition(int value, int zirId);
    // Sleep timers: the pages show an index, the camera stores a time.
    int getWallPowerSleepTime(int *index);
    int setWallPowerSleepTime(int index);
    int getWallPowerSleepMinutes(int *index);
    int setWallPowerSleepMinutes(int index);
    int getSleepPosition(int *value, int zirId);
    int setSleepPosition(int value, int zirId);
    int getPhoneInJack(int *value);
    int setPhoneInJack(int value);
    int getFastZoomTracking(int *value);
    int setFastZoomTracking(int value);
    int getWallPowerSleepTime2(int *index);
    int setWallPowerSleepTime2(int index);
    int getMiracast(int *value);
    int setMiracast(int value);
    int getIpAddress(char *address32, int zirId);
    int getMacAddress(char *block64, int zirId);
    // Positions in the codes of the connected model; values as decimal text.
    int setHomePositionByModel(const QString &value, int zirId);
    int getHomePositionByModel(int *value, int zirId);
    int setSleepPositionByModel(const QString &value, int zirId);
    int getSleepPositionByModel(int *value, int zirId);
    int setUsbTransferModeAndReboot(const QString &value, int zirId);

    // JSON options over HID and the generic channel commands.
    int setOptionCmd(const QString &name, const QString &value, bool quoted, bool switchHid, int zirId, int replyWaitMs);
    int getOptionCmd(const QString &name, int *value, bool switchHid, int zirId);
    int getOptionStrCmd(const QString &name, QString *value, bool switchHid, int zirId);
    int setUsbCommand(const QString &channel, const QString &selector, const QString &value, const QString &valueType,
                      int zirId);
    int getUsbCommand(const QString &channel, const QString &selector, int *value, int zirId);
    int lookupCommandLength(const QString &channel, int selector) const;
    int preHandleSetCommand(const QString &channel, const QString &selector, const QString &value, int zirId);
    int preHandleGetCommand(const QString &channel, const QString &selector, int *value, int zirId);
    int setCloseFunction(const QString &value, int zirId);
    int setFactoryDefault(bool keepIp, bool keepPassword, int zirId);
    int resetPassword();
    int getVoiceXRange(int *left, int *right, int zirId);

    // Smart-gallery rectangles (the number the camera reported, 0 on
    // failure), preset pictures over HID (1 when whole) and remote keys.
    int getSmartGalleryHumanRects(QList<QRect> &rects, int zirId);
    int getSmartGalleryHeadRects(QList<QRect> &rects, int zirId);
    int getPresetPointImage(int presetId, QByteArray &image, int zirId);
    int getRemoteKey(int *key, int *state, int zirId);

    // Talker-coordinate poller of a speakerphone; replaces a running one.
    bool startUSBMicHandler(int zirId);
    USBMicHandler *usbMicHandler() const { return m_micHandler; }

    const QList<ChannelCommandEntry> &commandList() const { return m_commandList; }

signals:
    void deviceAdd();
    void keyPressed(int key, bool pressed);
    void setRebooting(bool booting);
    void coordinateReceived(QString json);

public slots:
    void stopPan(int zirId = 255);
    void stopTilt(int zirId = 255);
    void stopZoom(int zirId = 255);
    void onStopRebooting();

private:
    int readGalleryRects(QList<QRect> &rects, int zirId, int statusBit, int selector, bool human);

    QList<ChannelCommandEntry> m_commandList;
    USBMicHandler *m_micHandler = nullptr;
};
