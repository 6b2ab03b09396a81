#pragma once

#include "ChannelCommandEntry.h"
#include "IfBase.h"

#include <QList>
#include <QString>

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
    QList<ChannelCommandEntry> m_commandList;
};
