#pragma once

#include <QString>
#include <QStringList>

// What the command executor needs of the camera hub. The hub implements it
// (and is the executor's parent); the executor knows the hub only through it.
// Operations return what the hub's command back end returns: 0 for success
// where an int is given, texts empty on failure.
class CommandHub
{
public:
    virtual ~CommandHub() = default;

    // Code 7: the hub tells the main window that a remote access happened.
    virtual void notifyRemoteAccess() = 0;
    // Code 901: a remote firmware update runs; the hub keeps the exit guard.
    virtual void setRemoteISPRunning(bool running) = 0;
    // The camera registry's HID-blocked flag, held while firmware is written.
    virtual void setHidBlocked(bool blocked) = 0;

    // Code 509: stops (or starts) the playback of the test recording; 1 when done.
    virtual int playAudio(bool start) = 0;
    // Code 603: the flag that makes the frame callback encode virtual-stream
    // frames for the web page.
    virtual void setVirtualStreamVideo(bool on) = 0;
    // Code 615: smart-director mode 1.
    virtual int setSDM1Enable(bool enable) = 0;

    // The virtual camera fed from an RTSP address (camera road): 0 on success,
    // else the error code of the stream check.
    virtual int startVirtaulStream(const QString &address, bool enable) = 0;
    // The same for the networked speakerphone road.
    virtual int startVirtaulStream_K27(const QString &address, bool enable) = 0;
    // Smart gallery for the camera the field names; empty text on failure,
    // else the text answered under code 608.
    virtual QString startSG(const QString &field, bool enable) = 0;
};
