#pragma once

#include <QObject>
#include <QTimer>

class IfCamera;

// Passes the keys of a PTZ camera's remote control on to a HALO
// speakerphone: polls the camera's remote-key reports once a second while
// the remote is idle, five times a second for ten polls after each key,
// and forwards the keys the speakerphone knows. Owned by the hub, which
// tells it the camera it makes current. GUI thread.
class IfBridgeRemoteKey : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIdleMs = 1000;
    static constexpr int kFastMs = 200;
    static constexpr int kFastPolls = 10;

    IfBridgeRemoteKey(int deviceId, QObject *parent);
    ~IfBridgeRemoteKey() override;

    // Polling already runs from construction.
    void start();
    // Polls the camera of that index from now on when it is a PTZ camera.
    void setCameraIndex(int index);
    void sendKey(int longKey, int key);
    // Keys the speakerphone takes; every other one is dropped.
    static bool isForwarded(int key);

    int speakerphoneId() const { return deviceId; }
    int polledCamera() const { return cameraIndex; }
    int idleCountdown() const { return countdown; }
    const QTimer *pollTimer() const { return &timer; }

public slots:
    void onCheckRemoteTimerTick();

private:
    int deviceId;
    int cameraIndex = 0;
    IfCamera *camera = nullptr;
    QTimer timer;
    // Empty polls still to make at the fast interval.
    int countdown = 0;
};
