#pragma once

#include <QByteArray>
#include <QString>

// The camera operations of the hub's command back end that go beyond motion
// and the standard controls: the generic channel commands, the JSON option
// commands, the address reads, white balance and the professional-line
// status word. Each forwards to the IfCamera operation of the same name on
// the given camera index and answers as it does (0 success, -1 failure,
// outputs written only on success).
//
// The hub holds one port; the built-in one answers -1 for every operation,
// which the back end reports as its not-found or failure value. The camera
// commands' implementation of the port is set with UiCamera::setCommandPort.
class CameraCommandPort
{
public:
    virtual ~CameraCommandPort() = default;

    // Option value written in the quoted (text) or the bare (number) form;
    // the JSON text itself is built by the camera side's JSON writer.
    virtual int setOptionCmd(const QString &name, const QString &value, bool quoted, bool switchHid,
                             int zirId, int replyWaitMs);
    virtual int getOptionStrCmd(const QString &name, QString *text, bool switchHid, int zirId);
    virtual int setUsbCommand(const QString &channel, const QString &selector, const QString &value,
                              const QString &valueType, int zirId);
    virtual int getUsbCommand(const QString &channel, const QString &selector, int *value, int zirId);
    virtual int getIpAddress(char buffer[32], int zirId);
    virtual int getMacAddress(char buffer[64], int zirId);
    virtual int getWhiteBalanceRGain(int *gain, int zirId);
    virtual int getWhiteBalanceBGain(int *gain, int zirId);
    virtual int setWhiteBalanceGains(int zirId, int red, int blue);
    virtual int getKespaIsue1(int *word, int zirId);
    virtual int getPeopleCount(int *count, int zirId);
    virtual int getMeetingInterval(int *seconds, int zirId);
    virtual int getPresetPointImage(int presetId, QByteArray *out, int zirId);
    virtual int isVideoUsed(int zirId);
    virtual int getUsbAudioCapability(int *value);
    virtual int getUsbAudio(int *value);
};
