#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// What the camera back end tells the audio relay about the play-through:
// the virtual audio source for the RTSP stream on and off, the play-sounds
// device, and the play-through camera's audio arriving and leaving. Any
// thread; each answer goes out through the shared relay wrapper.
namespace AudioPlayThroughRoutes {

// The device name that asks the play-through to hand its sound to the relay.
const QString &rtspAudioStream(); // "Zolt RTSPAudioStream"

// Announces the RTSP stream as the output and sets the virtual-audio flag.
void startAudioPlayThrough();
// Clears the flag; the play-through camera's audio is announced as removed
// and, when one of deviceNames is that camera, as added again.
void stopAudioPlayThrough(const QStringList &deviceNames);
void setPlaySoundsDevice(const QString &uid);

// The play-through device of the HID manager arrived: announced unless the
// virtual audio streams; the play-through camera only after a delay, which
// runLater provides (it runs the work later on the main queue).
void playThroughDeviceConnected(const QString &name, const std::function<void(std::function<void()>)> &runLater);
// It went: announced as removed; while the virtual audio streams, the RTSP
// stream is announced as the output again.
void playThroughDeviceDisconnected(const QString &name);

// Every audio device is logged; each whose name holds the play-through
// camera's model announces that model as added.
void announceOpt53AudioDevices();

} // namespace AudioPlayThroughRoutes
