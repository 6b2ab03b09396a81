#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <array>

// A talker-position point in the speakerphone's own length unit.
struct MicPoint
{
    int x = 0;
    int y = 0;
    int z = 0;
    bool operator==(const MicPoint &o) const { return x == o.x && y == o.y && z == o.z; }
};

// One microphone-to-camera link: a row of the store's Link table plus the
// device index and talker-position fields that only the HALO80's record
// carries (they are never stored). A plain value, copied between threads.
struct Link
{
    static constexpr int kChannels = 8;

    QString ID;
    QString CameraID;
    int DeviceIndex = 0;
    QString CameraIP;
    QString CameraAccount;
    QString CameraPassword; // in clear; only the store's column is protected
    QString MicrophoneIP;
    QString LinkName;
    QString MicrophoneModel;
    QString LinkType;
    int PresetTriggerTime = 0;
    int ReturnToPreset0Time = 0;
    std::array<int, kChannels> Presets{};
    int LinkEnable = 0;
    MicPoint MicPosition1;
    int PanAlign = 0;
    int MicDirection = 0;
    MicPoint MicPosition2;
    MicPoint MicPosition3;
    MicPoint MicPosition4;
    int MainRefMic = 0;
    int CameraSetting = 0;
    int GroupView = 0;
    QString SelectedCamera;

    // Unit 1 to 4's position; (0, 0, 0) for any other number.
    MicPoint micPosition(int unit) const;
};

Q_DECLARE_METATYPE(Link)
Q_DECLARE_METATYPE(QList<Link>)
