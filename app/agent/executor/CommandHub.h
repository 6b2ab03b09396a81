#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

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

    // Codes 508 and 509: starts or stops the playback of the test recording;
    // 1 when done, -1 when there is no recording, 0 when not possible.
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

    // The camera road by UVC id. A hub without cameras answers as for an id
    // that no attached camera has: empty texts, nothing moves.
    // Code 200/201: the camera-list text of every camera or of one.
    virtual QString getCamsInfo(const QString &uvcId, bool fwUpdating)
    {
        Q_UNUSED(uvcId) Q_UNUSED(fwUpdating)
        return QString();
    }
    // Code 205: the UVC id and the three phase weights of an update.
    virtual QString getZirUpdateProportion(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QString();
    }
    // Code 300: the UVC id and the pan, tilt and zoom ranges.
    virtual QString getPtzRange(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QString();
    }
    // Code 301: the UVC id, then pan, tilt and zoom.
    virtual QString getPtzValue(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QString();
    }
    // Code 302: 65535 for pan and tilt keeps the camera's own.
    virtual void setPtzValue(const QString &uvcId, int pan, int tilt, int zoom)
    {
        Q_UNUSED(uvcId) Q_UNUSED(pan) Q_UNUSED(tilt) Q_UNUSED(zoom)
    }
    // Code 809: runs ready() on this thread once the preview has a picture
    // to take, or once waitMs have passed; the caller's thread goes on
    // meanwhile. At once where there is no preview.
    virtual void whenPictureReady(int waitMs, std::function<void()> ready)
    {
        Q_UNUSED(waitMs)
        ready();
    }
    // Code 303.
    virtual bool setPtzRatio(const QString &uvcId, int pan, int tilt, int zoomRatio, int framing)
    {
        Q_UNUSED(uvcId) Q_UNUSED(pan) Q_UNUSED(tilt) Q_UNUSED(zoomRatio) Q_UNUSED(framing)
        return false;
    }
    // Codes 304-308: axis kind 7 pan, 8 tilt, 9 zoom, 15 and 16 the
    // diagonals; a value of 1 or more moves forward, below 0 back, 0 stops.
    virtual void runPtzAction(const QString &uvcId, int kind, int value)
    {
        Q_UNUSED(uvcId) Q_UNUSED(kind) Q_UNUSED(value)
    }
    // Codes 309, 311, 312: action 0 stores, 1 recalls, 2 clears the preset.
    virtual void runPresetCommand(const QString &uvcId, int preset, int action)
    {
        Q_UNUSED(uvcId) Q_UNUSED(preset) Q_UNUSED(action)
    }
    // Code 513: the picture of a preset; true when it was read whole.
    virtual bool getPresetImage(const QString &uvcId, int presetId, QByteArray &out)
    {
        Q_UNUSED(uvcId) Q_UNUSED(presetId) Q_UNUSED(out)
        return false;
    }
    // Codes 510 and 511: "<id>,<picture path>" of the device-status picture
    // ("" for no such camera), and "<speakerphones>,<microphones>" ("0,0").
    virtual QString getDiagnosticImage(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QString();
    }
    virtual QString getDiagnosticCount(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QStringLiteral("0,0");
    }
    // Code 512: the speakerphone's dump of that camera.
    // Starts the audio dump of the camera: the file it goes to, or empty
    // when refused.
    virtual QString requestSpeakerDump(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QString();
    }
    // Codes 700-705, the Bluetooth companion. A hub without Bluetooth reports
    // no support, no link and no paired device, and sets nothing.
    virtual void pairBtDevice(const QString &uvcId, bool pair) { Q_UNUSED(uvcId) Q_UNUSED(pair) }
    virtual QString getPairedBtDevice(const QString &uvcId) { return uvcId + QLatin1Char(','); }
    virtual QString getBluetoothSupport(const QString &uvcId) { return uvcId + QStringLiteral(",0"); }
    virtual QString getBluetoothStatus(const QString &uvcId) { return uvcId + QStringLiteral(",0"); }
    virtual int setBtLinkState(const QString &uvcId, int linked)
    {
        Q_UNUSED(uvcId) Q_UNUSED(linked)
        return -1;
    }
    // Codes 5 and 6: the numeric-key (hot-key) control of every camera.
    virtual void setNumericKeyControl(int value) { Q_UNUSED(value) }
    virtual int getNumericKeyControl() { return 0; }
    // Code 100: the settings page of the camera in a language, as markup.
    virtual QString genSettingsHtml(const QString &uvcId, const QString &languageCode)
    {
        Q_UNUSED(uvcId) Q_UNUSED(languageCode)
        return QString();
    }
    // Code 101: one setting of the settings page by its widget name.
    virtual bool setSetting(const QString &uvcId, const QString &name, const QString &value)
    {
        Q_UNUSED(uvcId) Q_UNUSED(name) Q_UNUSED(value)
        return false;
    }
    // Code 102: "name,value" pairs for the settings page to apply; true
    // when the page took every one.
    virtual bool importCameraSettings(const QString &uvcId, const QString &settings)
    {
        Q_UNUSED(uvcId) Q_UNUSED(settings)
        return false;
    }
    // Code 103.
    virtual void runFactoryDefault(const QString &uvcId, int keepIp, int keepPassword)
    {
        Q_UNUSED(uvcId) Q_UNUSED(keepIp) Q_UNUSED(keepPassword)
    }
    // Codes 104-106: channel commands and option texts.
    virtual bool setCameraOption(const QString &uvcId, const QString &channel, const QString &selector,
                                 const QString &value, const QString &valueType)
    {
        Q_UNUSED(uvcId) Q_UNUSED(channel) Q_UNUSED(selector) Q_UNUSED(value) Q_UNUSED(valueType)
        return false;
    }
    virtual QString getCameraOption(const QString &uvcId, const QString &channel, const QString &selector)
    {
        Q_UNUSED(uvcId) Q_UNUSED(channel) Q_UNUSED(selector)
        return QString();
    }
    virtual QString getOptionString(const QString &uvcId, const QString &name)
    {
        Q_UNUSED(uvcId) Q_UNUSED(name)
        return QStringLiteral("ERROR");
    }
    // Codes 107 and 108: "<id>,<mode>,<address>,<mask>,<gateway>,<dns>".
    virtual bool setNetworkSettings(const QString &uvcId, const QString &mode, const QString &address,
                                    const QString &mask, const QString &gateway, const QString &dns)
    {
        Q_UNUSED(uvcId) Q_UNUSED(mode) Q_UNUSED(address) Q_UNUSED(mask) Q_UNUSED(gateway) Q_UNUSED(dns)
        return false;
    }
    virtual QString getNetworkSettings(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QString();
    }

    // Codes 400 and 401: starts or stops the web video of a camera (mode 1:
    // its wide view); false when it cannot.
    virtual bool runVideo(const QString &uvcId, int fps, bool start, int width, int height, int mode)
    {
        Q_UNUSED(uvcId) Q_UNUSED(fps) Q_UNUSED(start) Q_UNUSED(width) Q_UNUSED(height) Q_UNUSED(mode)
        return false;
    }
    // Codes 500 to 505: the speaker volume and mute and the microphone mute
    // of the device with the id, "<id>,<value>"; empty for an unknown id.
    virtual QString getSpeakerValue(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QString();
    }
    virtual void setSpeakerValue(const QString &uvcId, int volume) { Q_UNUSED(uvcId) Q_UNUSED(volume) }
    virtual QString getSpeakerMute(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QString();
    }
    virtual void setSpeakerMute(const QString &uvcId, int mute) { Q_UNUSED(uvcId) Q_UNUSED(mute) }
    virtual QString getMicMuteState(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QString();
    }
    virtual void setMicMuteState(const QString &uvcId, int mute) { Q_UNUSED(uvcId) Q_UNUSED(mute) }
    // Codes 506 and 507: 0 started, 1 or 3 busy, -1 no recording device.
    virtual int recordAudio(const QString &uvcId, bool start)
    {
        Q_UNUSED(uvcId) Q_UNUSED(start)
        return -1;
    }
    // Code 402.
    virtual void setVideoFps(const QString &uvcId, int fps) { Q_UNUSED(uvcId) Q_UNUSED(fps) }
    // Code 403: count and interval stay as given when the camera has none.
    virtual void getPeopleCount(const QString &uvcId, int &count, int &interval)
    {
        Q_UNUSED(uvcId) Q_UNUSED(count) Q_UNUSED(interval)
    }
    // Codes 604 and 605: "<id>,<enable>,<vertices>" on a start, else empty.
    virtual QString startKSC(const QString &uvcId, bool enable)
    {
        Q_UNUSED(uvcId) Q_UNUSED(enable)
        return QString();
    }
    // Codes 606, 607, 610, 611: the keystone and smart-gallery video for the web.
    virtual bool startKSCVideo(const QString &text, bool start)
    {
        Q_UNUSED(text) Q_UNUSED(start)
        return false;
    }
    virtual bool setSGVideoStream(bool start)
    {
        Q_UNUSED(start)
        return false;
    }
    // Codes 616 to 618: 0 when the mode is available.
    virtual int setSDM2Enable(bool enable, int mode)
    {
        Q_UNUSED(enable) Q_UNUSED(mode)
        return -1;
    }
    virtual void setSDM2Mode(int mode) { Q_UNUSED(mode) }
    // Codes 619 to 624: empty texts ("0" for the status word) when unavailable.
    virtual QString getMicLevel(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QString();
    }
    virtual void setMicLevel(const QString &uvcId, int level) { Q_UNUSED(uvcId) Q_UNUSED(level) }
    virtual QString getWhiteBalanceRGain(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QString();
    }
    virtual QString getWhiteBalanceBGain(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QString();
    }
    virtual bool setWhiteBalanceGains(const QString &uvcId, int red, int blue)
    {
        Q_UNUSED(uvcId) Q_UNUSED(red) Q_UNUSED(blue)
        return false;
    }
    virtual QString getKespaIsue1(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QStringLiteral("0");
    }

    // Code 8: the mode state of the hub.
    virtual int getSGMode() const { return 0; }
    virtual int getKSCMode() const { return 0; }
    virtual bool isSmartDirectorRunning() const { return false; }
    virtual bool isVirtualStreamOn() const { return false; }
    virtual QString getKSCVertices(const QString &uvcId)
    {
        Q_UNUSED(uvcId)
        return QString();
    }

    // Codes 612 and 613: the smart director over the default camera object;
    // 0 on success, -1 for a start without sources.
    virtual int startSmartDirector(const QString &layout, const QStringList &sources, bool enable)
    {
        Q_UNUSED(layout) Q_UNUSED(sources) Q_UNUSED(enable)
        return -1;
    }
    // Code 818: the smart-gallery layout of a camera.
    virtual bool setSGLayout(const QString &uvcId, const QString &mode)
    {
        Q_UNUSED(uvcId) Q_UNUSED(mode)
        return false;
    }
    // Codes 813 and 814: "sys_keystone_en" or "sys_keystone_position".
    virtual bool setKSCOption(const QString &uvcId, const QString &option, const QString &action,
                              const QString &value)
    {
        Q_UNUSED(uvcId) Q_UNUSED(option) Q_UNUSED(action) Q_UNUSED(value)
        return false;
    }
    // Codes 816 and 817: the preview's automatic vertex scan.
    virtual int runKSCAutoScan(bool start)
    {
        Q_UNUSED(start)
        return 0;
    }
    virtual bool getKSCAutoScanResult(const QString &text)
    {
        Q_UNUSED(text)
        return false;
    }
    // Code 806 for a camera's own link: an option of the camera, 0 when unread.
    virtual int getMicrophoneStatus(const QString &uvcId, const QString &option)
    {
        Q_UNUSED(uvcId) Q_UNUSED(option)
        return 0;
    }
    // Codes 17 and 18: the play-through speaker sources. Without the audio
    // road there are none and nothing can be chosen.
    virtual QString getSpeakerSources() { return QString(); }
    virtual bool setSpeakerSource(const QString &name, bool enable)
    {
        Q_UNUSED(name) Q_UNUSED(enable)
        return false;
    }
};
