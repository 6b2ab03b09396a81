#pragma once

#include <QString>

// One attached camera as the web page and the management server see it,
// rebuilt from every camera-list answer; it also carries the camera's
// firmware-update progress.
struct AgentCameraInfo
{
    QString UvcId;
    QString DevType;
    QString UpdateSection;
    QString FwVer;
    QString OtaFwVer;
    QString ForceUpdateStartVer;
    QString ForceUpdateEndVer;
    QString Status;
    QString ProductTag;
    int VideoSupport = 0;
    int AudioSupport = 0;
    int NetworkSupport = 0;
    int AISupport = 0;
    int PresetLevel = 0;
    int DiagImageSupport = 0;
    int AILevel = 0;
    QString IpAddress;
    QString MacAddress;
    // 100 idle, 0..99 while an update runs, or a result code -1..-6.
    int Progress = 100;
    int DownloadProgress = 0;
    int UploadProgress = 0;
    int UpdateProgress = 0;
    int DownloadWeight = 20;
    int UploadWeight = 40;
    int UpdateWeight = 40;
    // Range and position as the management server reads them.
    int PanMin = 0;
    int PanMax = 0;
    int PanValue = 0;
    int TiltMin = 0;
    int TiltMax = 0;
    int TiltValue = 0;
    int ZoomMin = 0;
    int ZoomMax = 0;
    int ZoomValue = 0;
};
