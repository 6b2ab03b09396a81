#pragma once

#include "audio/AudioObjectSystem.h"
#include "audio/AudioPropertyListeners.h"

#include <QList>
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct pa_context;
struct pa_threaded_mainloop;
struct pa_operation;

// The audio system of a PulseAudio server (PipeWire's pulse server too),
// over libpulse's threaded main loop. A sound card's sink and source are
// one device (its UID the card's name, its USB ids and serial from the
// card's udev properties); a sink without a card is a device whose input is
// the sink's monitor (the virtual audio driver's devices are such null
// sinks); a source without a card is a device of its own. Reads answer from
// a copy kept current by the server's subscription events; a write waits
// for the server's answer and the fresh copy. Every wait is bounded: with
// no server reachable the system says so once and has no devices.
//
// Listeners run on the system's own notification thread, one change at a
// time, never under the system's locks.
class PulseAudioSystem : public AudioObjectSystem
{
public:
    struct UsbDevice
    {
        quint16 vendorId = 0;
        quint16 productId = 0;
        QString serialNumber;
        bool isValid() const { return vendorId != 0 || productId != 0; }
    };
    struct Direction
    {
        QString name; // the sink's or source's name; empty: no such direction
        QString streamName;
        quint32 index = 0xFFFFFFFF;
        int channels = 0;
        QVector<quint32> volumes; // per channel, PulseAudio's volume units
        bool mute = false;
    };
    struct Device
    {
        AudioObjectID id = 0;
        QString uid;
        QString name;
        UsbDevice usb;
        Direction input;
        Direction output;
    };

    // The USB device above a sound card's sysfs path (its idVendor, idProduct
    // and serial files), looked up under `sysRoot` ("/sys"); invalid when the
    // card is not on USB.
    static UsbDevice usbDeviceOf(const QString &sysRoot, const QString &devicePath);

    static const QString DriverDeviceUid;     // "ZoltHALDevice"
    static const QString DriverMicrophoneUid; // "ZoltVMicDevice"

    // The process's system, on the default server, with the driver's
    // devices loaded (and unloaded when the application ends).
    static PulseAudioSystem *shared();

    // Connects to the server (PULSE_SERVER or libpulse's default when empty).
    explicit PulseAudioSystem(const QString &server = QString(), int timeoutMs = 3000);
    ~PulseAudioSystem() override;

    bool isConnected() const;
    QList<Device> devices() const;
    bool device(AudioObjectID id, Device *out) const;
    AudioObjectID idForUid(const QString &uid) const; // 0 when not present
    AudioObjectID defaultDevice(bool input) const;     // 0 when unknown

    // The virtual audio driver's devices as null sinks: loads those that are
    // missing; unloads only the ones this system loaded. False when the
    // server refused or did not answer.
    bool loadDriverDevices();
    bool unloadDriverDevices();

    // Fetches the server's state again and returns once it is read.
    bool refresh();
    // Returns once every change seen so far has been told to its listeners.
    void waitForNotifications();

    bool hasProperty(AudioObjectID object, const AudioPropertyAddress &address) const override;
    OSStatus isPropertySettable(AudioObjectID object, const AudioPropertyAddress &address, bool *settable) const override;
    OSStatus getPropertyData(AudioObjectID object, const AudioPropertyAddress &address, QVariant *value) const override;
    OSStatus setPropertyData(AudioObjectID object, const AudioPropertyAddress &address, const QVariant &value) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioPropertyAddress &address,
                                 AudioObjectPropertyListenerProc proc, void *clientData) override;
    OSStatus removePropertyListener(AudioObjectID object, const AudioPropertyAddress &address,
                                    AudioObjectPropertyListenerProc proc, void *clientData) override;

    // For the PCM streams: the loop and context (take the loop's lock) and
    // the bound every wait keeps to.
    pa_threaded_mainloop *mainloop() const { return m_loop; }
    pa_context *context() const { return m_context; }
    int timeoutMs() const { return m_timeoutMs; }

    struct Snapshot;

private:

    // Runs one operation (made under the loop's lock) and waits for its
    // answer; false on refusal, time-out or a lost server.
    bool call(const std::function<pa_operation *(pa_context *, void *userdata)> &issue, quint32 *index = nullptr);
    void startRefresh(); // under the loop's lock
    void finishRefresh(const Snapshot &snapshot);
    void contextStateChanged();
    void lost();
    AudioObjectID idFor(const QString &uid); // under m_lock
    void diff(const QList<Device> &before, AudioObjectID outBefore, AudioObjectID inBefore);
    const Device *find(AudioObjectID id) const; // under m_lock
    bool setVolume(const Device &d, bool input, const QVector<quint32> &volumes);
    void notify(AudioObjectID object, const QVector<AudioPropertyAddress> &addresses);

    static void subscribed(pa_context *c, int type, quint32 index, void *userdata);

    int m_timeoutMs;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_connected = false;
    bool m_failed = false;
    QList<Device> m_devices;
    QMap<QString, AudioObjectID> m_ids;
    AudioObjectID m_nextId = 100;
    AudioObjectID m_defaultOutput = 0;
    AudioObjectID m_defaultInput = 0;
    QList<quint32> m_loadedModules;
    // Refreshes asked for and read; a refresh covers every ask made before it began.
    quint64 m_asked = 0;
    quint64 m_read = 0;
    bool m_refreshing = false;
    bool m_again = false;
    std::shared_ptr<Snapshot> m_pending;

    AudioPropertyListeners m_listeners;
};
