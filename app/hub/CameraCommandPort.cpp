/*
 * Fallback bodies that stand in until a real port is set: they ignore their arguments, write no
 * output and return a constant, so a caller must test the result before it reads an output
 * variable.
 */
#include "CameraCommandPort.h"

int CameraCommandPort::setOptionCmd(const QString &, const QString &, bool, bool, int, int) { return -1; }
int CameraCommandPort::getOptionStrCmd(const QString &, QString *, bool, int) { return -1; }
int CameraCommandPort::setUsbCommand(const QString &, const QString &, const QString &, const QString &, int)
{
    return -1;
}
int CameraCommandPort::getUsbCommand(const QString &, const QString &, int *, int) { return -1; }
int CameraCommandPort::getIpAddress(char *, int) { return -1; }
int CameraCommandPort::getMacAddress(char *, int) { return -1; }
int CameraCommandPort::getWhiteBalanceRGain(int *, int) { return -1; }
int CameraCommandPort::getWhiteBalanceBGain(int *, int) { return -1; }
int CameraCommandPort::setWhiteBalanceGains(int, int, int) { return -1; }
int CameraCommandPort::getKespaIsue1(int *, int) { return -1; }
int CameraCommandPort::getPeopleCount(int *, int) { return -1; }
int CameraCommandPort::getMeetingInterval(int *, int) { return -1; }
// Answers 0 rather than -1 and leaves the byte array as it was passed in, so a result of 0 does
// not show that an image was written.
int CameraCommandPort::getPresetPointImage(int, QByteArray *, int) { return 0; }
int CameraCommandPort::isVideoUsed(int) { return 0; }
int CameraCommandPort::getUsbAudioCapability(int *) { return -1; }
int CameraCommandPort::getUsbAudio(int *) { return -1; }
