#pragma once

#include "UVCZir.h"

#include <QList>
#include <QObject>
#include <QString>

class QTimer;

// Binds one camera index to a frame callback: starts and stops its capture
// (and the keystone view's second capture), changes the device behind the
// index, forwards the camera object's device signals and polls every few
// seconds whether another application uses the camera. Lives on the GUI
// thread; releases its index's camera object when it goes.
class IfStream : public QObject
{
    Q_OBJECT
public:
    IfStream(VideoFrameCallback callback, int zirId, int user);
    ~IfStream() override;

    // user -1 keeps the stored user value.
    int startPreview(int width, int height, int user = -1);
    void stopPreview();
    int startKSCStream(int width, int height);
    void stopKSCStream();
    void setDevice(const QString &devicePath, int zirId, int user);
    QList<UVCZirDeviceInfo> getDeviceList();
    QString getCurrentSerialNumber();
    bool isVideoUsed();
    void resetVideoOutput();
    int findVendorDevice();

    int cameraIndex() const { return m_zirId; }
    int userValue() const { return m_user; }
    // The video-in-use poll's interval, 0 when the poll never started.
    int statusIntervalMs() const;

signals:
    void notifyVideoUsed(bool used);
    void deviceAdd();
    void deviceRemove(QString devName);
    void deviceChange();

public slots:
    void onCheckNotify();

private:
    QTimer *m_statusTimer;
    VideoFrameCallback m_callback = nullptr;
    int m_zirId;
    int m_user;
};
