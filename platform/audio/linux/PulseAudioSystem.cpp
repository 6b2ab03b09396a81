/*
 * Keeps a device list in step with a PulseAudio server and offers it as objects with ids,
 * properties and listeners. A change on the server leads to startRefresh(), which gathers four
 * answers in a Snapshot, then to finishRefresh(), which builds the devices, and to diff(), which
 * reports what changed. Setters wait for the server in call() and then read it back with
 * refresh(). m_lock guards the list and the counters, while libpulse objects need the mainloop
 * lock. Calls that wait must not run on the mainloop thread, since the answers arrive there.
 */
#include "PulseAudioSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace AudioCodes;

const QString PulseAudioSystem::DriverDeviceUid = QStringLiteral("ZoltHALDevice");
const QString PulseAudioSystem::DriverMicrophoneUid = QStringLiteral("ZoltVMicDevice");

// One reading of the server, filled by four answers and dropped whole if one of them fails. It is
// built aside, so that devices() goes on giving the last complete list meanwhile.
struct PulseAudioSystem::Snapshot
{
    struct Node
    {
        QString name;
        QString description;
        quint32 index = PA_INVALID_INDEX;
        quint32 card = PA_INVALID_INDEX;
        quint32 monitorOf = PA_INVALID_INDEX; // sources: the sink they monitor
        QString monitorSource;                // sinks: their monitor's name
        QVector<quint32> volumes;
        bool mute = false;
        UsbDevice usb;
    };
    struct Card
    {
        QString name;
        QString description;
        quint32 index = PA_INVALID_INDEX;
        UsbDevice usb;
    };
    QList<Node> sinks;
    QList<Node> sources;
    QList<Card> cards;
    QString defaultSink;
    QString defaultSource;
    // Answers still to come; the one that brings this to 0 closes the snapshot.
    int outstanding = 0;
    bool failed = false;
    // The value of m_asked when the snapshot began: requests numbered up to it are met by this
    // reading.
    quint64 covers = 0;
};

namespace {

struct Driver
{
    const QString &uid;
    const char *description;
    int channels;
};

// State shared by a waiting call() and the server's answer. Both hold it through a shared_ptr, so
// an answer that comes after the wait has timed out still writes to live memory.
struct Pending
{
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    bool ok = false;
    quint32 index = PA_INVALID_INDEX;
};
using PendingRef = std::shared_ptr<Pending>;

// Takes over the PendingRef that call() allocated and deletes it, so it must run once per request.
// The result is set under the lock, so the waiter cannot see done without ok and index.
void finish(void *userdata, bool ok, quint32 index)
{
    auto *ref = static_cast<PendingRef *>(userdata);
    {
        std::lock_guard<std::mutex> guard((*ref)->lock);
        (*ref)->done = true;
        (*ref)->ok = ok;
        (*ref)->index = index;
    }
    (*ref)->answered.notify_all();
    delete ref;
}

void successAnswer(pa_context *, int success, void *userdata) { finish(userdata, success != 0, PA_INVALID_INDEX); }
void indexAnswer(pa_context *, uint32_t index, void *userdata) { finish(userdata, index != PA_INVALID_INDEX, index); }


// Empty unless the bus property says "usb". The ids are hexadecimal text, so "1a2b" becomes
// 0x1a2b, and a missing property reads as 0.
PulseAudioSystem::UsbDevice usbOf(const pa_proplist *props)
{
    PulseAudioSystem::UsbDevice usb;
    if (!props || qstrcmp(pa_proplist_gets(props, PA_PROP_DEVICE_BUS), "usb") != 0)
        return usb;
    // The device's own descriptors first; the server's udev copy when sysfs has none.
    if (const char *path = pa_proplist_gets(props, "sysfs.path")) {
        usb = PulseAudioSystem::usbDeviceOf(QStringLiteral("/sys"), QString::fromUtf8(path));
        if (usb.isValid())
            return usb;
    }
    usb.vendorId = quint16(QByteArray(pa_proplist_gets(props, PA_PROP_DEVICE_VENDOR_ID)).toUInt(nullptr, 16));
    usb.productId = quint16(QByteArray(pa_proplist_gets(props, PA_PROP_DEVICE_PRODUCT_ID)).toUInt(nullptr, 16));
    usb.serialNumber = QString::fromUtf8(pa_proplist_gets(props, PA_PROP_DEVICE_SERIAL));
    return usb;
}

QVector<quint32> volumesOf(const pa_cvolume &cv)
{
    QVector<quint32> v;
    for (int i = 0; i < cv.channels; ++i)
        v.append(cv.values[i]);
    return v;
}

// PA_VOLUME_NORM (65536) is full volume: 32768 reads as 0.5, and a volume amplified past the norm
// reads as 1.
float scalarOf(quint32 volume) { return qBound(0.0f, float(double(volume) / PA_VOLUME_NORM), 1.0f); }
quint32 volumeOf(float scalar) { return quint32(std::lround(double(qBound(0.0f, scalar, 1.0f)) * PA_VOLUME_NORM)); }
// The loudest channel stands for the whole direction, so 65536 and 32768 together read as 1.
float mainScalar(const QVector<quint32> &v) { return v.isEmpty() ? 0.0f : scalarOf(*std::max_element(v.begin(), v.end())); }

// A direction without a name does not exist. Null also answers scopes other than input and output,
// and callers refuse volume and mute on it. The pointer leads into d and is valid no longer than
// d.
const PulseAudioSystem::Direction *directionOf(const PulseAudioSystem::Device &d, quint32 scope)
{
    if (scope == ScopeInput)
        return d.input.name.isEmpty() ? nullptr : &d.input;
    if (scope == ScopeOutput)
        return d.output.name.isEmpty() ? nullptr : &d.output;
    return nullptr;
}

// Module arguments take the text in double quotes; the driver's names have none.
QByteArray nullSinkArguments(const Driver &d)
{
    return QStringLiteral("sink_name=%1 channels=%2 rate=48000 sink_properties='device.description=\"%3\"'")
        .arg(d.uid)
        .arg(d.channels)
        .arg(QLatin1String(d.description))
        .toUtf8();
}
} // namespace

static const Driver kDrivers[] = {
    {PulseAudioSystem::DriverDeviceUid, "Zolt VSpk Device", 2},
    {PulseAudioSystem::DriverMicrophoneUid, "Auxiliary kit (Zolt VMic Device)", 1},
};

// Climbs from the given directory towards the root until one holds idVendor: a card at
// 1-2/1-2:1.0/sound/card1 is three steps below its USB device 1-2. A missing root, a path
// containing "..", or 16 levels without a find give an empty UsbDevice.
PulseAudioSystem::UsbDevice PulseAudioSystem::usbDeviceOf(const QString &sysRoot, const QString &devicePath)
{
    UsbDevice usb;
    const QString root = QDir(sysRoot).canonicalPath();
    if (root.isEmpty() || devicePath.contains(QLatin1String("..")))
        return usb;
    QDir dir(root + QLatin1Char('/') + devicePath);
    for (int depth = 0; depth < 16 && dir.exists(); ++depth) {
        QFile vendor(dir.filePath(QStringLiteral("idVendor")));
        if (vendor.open(QIODevice::ReadOnly)) {
            QFile product(dir.filePath(QStringLiteral("idProduct")));
            QFile serial(dir.filePath(QStringLiteral("serial")));
            product.open(QIODevice::ReadOnly);
            serial.open(QIODevice::ReadOnly);
            usb.vendorId = quint16(vendor.readAll().trimmed().toUInt(nullptr, 16));
            usb.productId = quint16(product.readAll().trimmed().toUInt(nullptr, 16));
            usb.serialNumber = QString::fromUtf8(serial.readAll().trimmed());
            return usb;
        }
        if (dir.absolutePath() == root || !dir.cdUp())
            break;
    }
    return usb;
}

// The initialiser runs once, even when several threads ask at the same time. Without a server the
// caller still gets an object, with an empty device list and no driver devices loaded.
PulseAudioSystem *PulseAudioSystem::shared()
{
    static PulseAudioSystem *system = [] {
        auto *s = new PulseAudioSystem;
        if (s->isConnected()) {
            s->loadDriverDevices();
            // The devices other programs see live as long as the process that made them.
            qAddPostRoutine([] { PulseAudioSystem::shared()->unloadDriverDevices(); });
        }
        return s;
    }();
    return system;
}

// Connects and waits up to timeoutMs for success or failure. The wait is on m_lock and not under
// the mainloop lock, because the mainloop thread must be free to run contextStateChanged(), which
// ends it. An empty server name leaves the choice to libpulse.
PulseAudioSystem::PulseAudioSystem(const QString &server, int timeoutMs) : m_timeoutMs(timeoutMs)
{
    m_loop = pa_threaded_mainloop_new();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Orbicon");
    pa_context_set_state_callback(
        m_context, [](pa_context *, void *self) { static_cast<PulseAudioSystem *>(self)->contextStateChanged(); }, this);
    pa_threaded_mainloop_start(m_loop);
    pa_threaded_mainloop_lock(m_loop);
    const QByteArray where = server.toUtf8();
    const int connected = pa_context_connect(m_context, where.isEmpty() ? nullptr : where.constData(),
                                             PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_unlock(m_loop);
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (connected < 0)
            m_failed = true;
        m_changed.wait_for(guard, std::chrono::milliseconds(m_timeoutMs), [this] { return m_connected || m_failed; });
    }
    if (!isConnected()) {
        pa_threaded_mainloop_lock(m_loop);
        const char *why = pa_strerror(pa_context_errno(m_context));
        // Cleared first, so that the disconnect below does not run lost(). The loop and the
        // context stay allocated for the destructor.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_threaded_mainloop_unlock(m_loop);
        qWarning("audio: no PulseAudio server reachable (%s): no sound devices",
                 connected < 0 || m_failed ? why : "no answer");
        return;
    }
    pa_threaded_mainloop_lock(m_loop);
    // The subscription goes out before the first refresh(), so that a change made during that
    // reading is not missed.
    pa_context_set_subscribe_callback(
        m_context, [](pa_context *c, pa_subscription_event_type_t t, uint32_t i, void *self) { subscribed(c, int(t), i, self); },
        this);
    pa_operation *op = pa_context_subscribe(
        m_context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SERVER),
        nullptr, nullptr);
    if (op)
        pa_operation_unref(op);
    pa_threaded_mainloop_unlock(m_loop);
    refresh();
}

// The callbacks are cleared and the context released under the mainloop lock. The lock is given up
// before the stop, because pa_threaded_mainloop_stop() waits for a thread that may need it.
PulseAudioSystem::~PulseAudioSystem()
{
    m_listeners.stop();
    pa_threaded_mainloop_lock(m_loop);
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void PulseAudioSystem::contextStateChanged()
{
    const pa_context_state_t state = pa_context_get_state(m_context);
    if (state == PA_CONTEXT_READY) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_connected = true;
        }
        m_changed.notify_all();
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        lost();
    }
}

// Empties the list and ends the waits: m_failed ends the constructor's, m_read set to m_asked that
// of refresh(). The notifications go out after m_lock is released, and only if there were devices
// to lose.
void PulseAudioSystem::lost()
{
    bool had = false;
    bool wasConnected = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        wasConnected = m_connected;
        had = !m_devices.isEmpty();
        m_connected = false;
        m_failed = true;
        m_devices.clear();
        m_defaultOutput = m_defaultInput = 0;
        m_read = m_asked;
    }
    m_changed.notify_all();
    if (wasConnected)
        qWarning("audio: the PulseAudio server went away: no sound devices");
    if (had)
        notify(SystemObject, {{Devices, ScopeGlobal, ElementMain},
                              {DefaultOutputDevice, ScopeGlobal, ElementMain},
                              {DefaultInputDevice, ScopeGlobal, ElementMain}});
}

bool PulseAudioSystem::isConnected() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connected;
}

// Sends one request and blocks until its answer or the time-out. issue runs under the mainloop
// lock and must pass its second argument as the userdata of a callback that ends in finish(),
// which frees it; when no operation was made, no answer comes and it is freed here. False can also
// mean a time-out, after which the server may still carry out the request.
bool PulseAudioSystem::call(const std::function<pa_operation *(pa_context *, void *)> &issue, quint32 *index)
{
    if (!isConnected())
        return false;
    auto pending = std::make_shared<Pending>();
    auto *ref = new PendingRef(pending);
    pa_threaded_mainloop_lock(m_loop);
    pa_operation *op = issue(m_context, ref);
    pa_threaded_mainloop_unlock(m_loop);
    if (!op) {
        delete ref;
        return false;
    }
    pa_operation_unref(op);
    std::unique_lock<std::mutex> guard(pending->lock);
    if (!pending->answered.wait_for(guard, std::chrono::milliseconds(m_timeoutMs), [&] { return pending->done; }))
        return false;
    if (index)
        *index = pending->index;
    return pending->ok;
}

void PulseAudioSystem::subscribed(pa_context *, int, quint32, void *userdata)
{
    static_cast<PulseAudioSystem *>(userdata)->startRefresh();
}

// Needs the mainloop lock, which is already held when a server event calls it. One reading runs at
// a time, and a request made meanwhile sets m_again for a second one. If a reading covers 5 and an
// event raises m_asked to 6, m_read becomes 5 at its end, the restart raises m_asked to 7, and a
// waiter for 6 is released when 7 is read.
void PulseAudioSystem::startRefresh()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_asked;
        if (m_refreshing) {
            m_again = true;
            return;
        }
        m_refreshing = true;
        m_pending = std::make_shared<Snapshot>();
        m_pending->covers = m_asked;
        m_pending->outstanding = 4;
    }
    // Counts one answer. finishRefresh() runs before m_read rises, so that a refresh() that wakes
    // up finds the new list. After a failed answer the old list stays, but m_read still rises and
    // waiters need not sit out the time-out.
    auto done = [](PulseAudioSystem *self, bool failed) {
        std::shared_ptr<Snapshot> snap = self->m_pending;
        snap->failed = snap->failed || failed;
        if (--snap->outstanding > 0)
            return;
        if (!snap->failed)
            self->finishRefresh(*snap);
        bool again = false;
        {
            std::lock_guard<std::mutex> guard(self->m_lock);
            self->m_read = std::max(self->m_read, snap->covers);
            self->m_refreshing = false;
            again = self->m_again;
            self->m_again = false;
        }
        self->m_changed.notify_all();
        if (again)
            self->startRefresh();
    };
    using DoneFn = decltype(done);
    // Static, because libpulse takes plain function pointers and a lambda that captured done or
    // node would not convert to one.
    static DoneFn s_done = done;
    auto node = [](const char *name, const char *description, quint32 index, quint32 card, const pa_cvolume &cv,
                   int mute, const pa_proplist *props) {
        Snapshot::Node n;
        n.name = QString::fromUtf8(name);
        n.description = QString::fromUtf8(description);
        n.index = index;
        n.card = card;
        n.volumes = volumesOf(cv);
        n.mute = mute != 0;
        n.usb = usbOf(props);
        return n;
    };
    static decltype(node) s_node = node;

    pa_operation *ops[4] = {
        pa_context_get_sink_info_list(
            m_context,
            [](pa_context *, const pa_sink_info *i, int eol, void *u) {
                auto *self = static_cast<PulseAudioSystem *>(u);
                // A positive eol ends the list and a negative one reports an error. No entry comes
                // with either, so this test must stay ahead of the first use of i.
                if (eol)
                    return s_done(self, eol < 0);
                Snapshot::Node n = s_node(i->name, i->description, i->index, i->card, i->volume, i->mute, i->proplist);
                n.monitorSource = QString::fromUtf8(i->monitor_source_name);
                self->m_pending->sinks.append(n);
            },
            this),
        pa_context_get_source_info_list(
            m_context,
            [](pa_context *, const pa_source_info *i, int eol, void *u) {
                auto *self = static_cast<PulseAudioSystem *>(u);
                if (eol)
                    return s_done(self, eol < 0);
                Snapshot::Node n = s_node(i->name, i->description, i->index, i->card, i->volume, i->mute, i->proplist);
                n.monitorOf = i->monitor_of_sink;
                self->m_pending->sources.append(n);
            },
            this),
        pa_context_get_card_info_list(
            m_context,
            [](pa_context *, const pa_card_info *i, int eol, void *u) {
                auto *self = static_cast<PulseAudioSystem *>(u);
                if (eol)
                    return s_done(self, eol < 0);
                Snapshot::Card c;
                c.name = QString::fromUtf8(i->name);
                c.description = QString::fromUtf8(pa_proplist_gets(i->proplist, PA_PROP_DEVICE_DESCRIPTION));
                if (c.description.isEmpty())
                    c.description = c.name;
                c.index = i->index;
                c.usb = usbOf(i->proplist);
                self->m_pending->cards.append(c);
            },
            this),
        pa_context_get_server_info(
            m_context,
            [](pa_context *, const pa_server_info *i, void *u) {
                auto *self = static_cast<PulseAudioSystem *>(u);
                if (i) {
                    self->m_pending->defaultSink = QString::fromUtf8(i->default_sink_name);
                    self->m_pending->defaultSource = QString::fromUtf8(i->default_source_name);
                }
                s_done(self, !i);
            },
            this),
    };
    // A request that could not be issued gets no callback, so it is counted here as a failed
    // answer. Otherwise outstanding would stay above 0 and m_refreshing would hold back later
    // readings.
    for (pa_operation *op : ops) {
        if (op)
            pa_operation_unref(op);
        else
            s_done(this, true);
    }
}

// Needs m_lock. Entries stay in m_ids when a device goes, so one that comes back under the same
// uid has its old id again.
AudioObjectID PulseAudioSystem::idFor(const QString &uid)
{
    auto it = m_ids.find(uid);
    if (it != m_ids.end())
        return it.value();
    const AudioObjectID id = m_nextId++;
    m_ids.insert(uid, id);
    return id;
}

// Makes devices in three passes: cards, left-over sinks, then left-over sources that are not
// monitors. A card with two sinks and a microphone gives one device with the first sink and the
// microphone, and another for the second sink under that sink's own name. The used lists keep a
// node from being listed twice. Must be called without m_lock, which it takes to swap the list in.
void PulseAudioSystem::finishRefresh(const Snapshot &s)
{
    auto direction = [](const Snapshot::Node &n) {
        Direction d;
        d.name = n.name;
        d.streamName = n.description;
        d.index = n.index;
        d.channels = n.volumes.size();
        d.volumes = n.volumes;
        d.mute = n.mute;
        return d;
    };
    QList<Device> built;
    QList<QString> usedSinks;
    QList<QString> usedSources;
    // A card's first sink and first source (not a monitor) make its device.
    for (const Snapshot::Card &c : s.cards) {
        Device d;
        d.uid = c.name;
        d.name = c.description;
        d.usb = c.usb;
        for (const Snapshot::Node &n : s.sinks) {
            if (n.card == c.index && d.output.name.isEmpty()) {
                d.output = direction(n);
                usedSinks << n.name;
            }
        }
        for (const Snapshot::Node &n : s.sources) {
            if (n.card == c.index && n.monitorOf == PA_INVALID_INDEX && d.input.name.isEmpty()) {
                d.input = direction(n);
                usedSources << n.name;
            }
        }
        if (!d.output.name.isEmpty() || !d.input.name.isEmpty())
            built << d;
    }
    for (const Snapshot::Node &n : s.sinks) {
        if (usedSinks.contains(n.name))
            continue;
        Device d;
        d.uid = n.name;
        d.name = n.description;
        d.usb = n.usb;
        d.output = direction(n);
        // A sink of no card records from its monitor (the null sinks play what they take).
        if (n.card == PA_INVALID_INDEX) {
            for (const Snapshot::Node &m : s.sources) {
                if (m.name == n.monitorSource) {
                    d.input = direction(m);
                    d.input.streamName = n.description;
                    usedSources << m.name;
                }
            }
        }
        built << d;
    }
    for (const Snapshot::Node &n : s.sources) {
        if (usedSources.contains(n.name) || n.monitorOf != PA_INVALID_INDEX)
            continue;
        Device d;
        d.uid = n.name;
        d.name = n.description;
        d.usb = n.usb;
        d.input = direction(n);
        built << d;
    }
    // The driver's speaker is listed for playback under the name it has there.
    for (Device &d : built) {
        if (d.uid == DriverDeviceUid)
            d.output.streamName = QStringLiteral("Virtual Speaker (%1)").arg(d.name);
    }

    QList<Device> before;
    AudioObjectID outBefore = 0;
    AudioObjectID inBefore = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Device &d : built)
            d.id = idFor(d.uid);
        // Sorted by id, so that diff() can compare the id lists directly: the same devices in
        // another server order are no change.
        std::sort(built.begin(), built.end(), [](const Device &a, const Device &b) { return a.id < b.id; });
        before = m_devices;
        outBefore = m_defaultOutput;
        inBefore = m_defaultInput;
        m_devices = built;
        // 0 means no default, as when the server's default source is the monitor of a card's sink,
        // which no device here carries.
        m_defaultOutput = m_defaultInput = 0;
        for (const Device &d : built) {
            if (!d.output.name.isEmpty() && d.output.name == s.defaultSink)
                m_defaultOutput = d.id;
            if (!d.input.name.isEmpty() && d.input.name == s.defaultSource)
                m_defaultInput = d.id;
        }
    }
    diff(before, outBefore, inBefore);
}

// Reports the system's properties first, then volume and mute of devices found in both lists. A
// new device gets no notices of its own, as the Devices change covers it, and a direction that
// came or went is passed over. Takes m_lock for a copy and notifies without it.
void PulseAudioSystem::diff(const QList<Device> &before, AudioObjectID outBefore, AudioObjectID inBefore)
{
    QList<Device> now;
    AudioObjectID out = 0;
    AudioObjectID in = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        now = m_devices;
        out = m_defaultOutput;
        in = m_defaultInput;
    }
    QVector<AudioPropertyAddress> system;
    QList<AudioObjectID> idsBefore;
    QList<AudioObjectID> idsNow;
    for (const Device &d : before)
        idsBefore << d.id;
    for (const Device &d : now)
        idsNow << d.id;
    if (idsBefore != idsNow)
        system.append({Devices, ScopeGlobal, ElementMain});
    if (out != outBefore)
        system.append({DefaultOutputDevice, ScopeGlobal, ElementMain});
    if (in != inBefore)
        system.append({DefaultInputDevice, ScopeGlobal, ElementMain});
    if (!system.isEmpty())
        notify(SystemObject, system);
    for (const Device &d : now) {
        const auto old = std::find_if(before.begin(), before.end(), [&](const Device &b) { return b.id == d.id; });
        if (old == before.end())
            continue;
        QVector<AudioPropertyAddress> changed;
        for (const quint32 scope : {ScopeInput, ScopeOutput}) {
            const Direction *a = directionOf(*old, scope);
            const Direction *b = directionOf(d, scope);
            if (!a || !b)
                continue;
            // The main volume follows the loudest channel. From 65536, 32768 to 65536, 49152,
            // element 2 alone is reported; from 65536, 32768 to 49152, 32768, the main element and
            // element 1 are.
            if (mainScalar(a->volumes) != mainScalar(b->volumes)) {
                changed.append({VirtualMainVolume, scope, ElementMain});
                changed.append({VolumeScalar, scope, ElementMain});
            }
            for (int c = 0; c < b->volumes.size(); ++c)
                if (c >= a->volumes.size() || a->volumes.at(c) != b->volumes.at(c))
                    changed.append({VolumeScalar, scope, quint32(c + 1)});
            if (a->mute != b->mute)
                changed.append({Mute, scope, ElementMain});
        }
        if (!changed.isEmpty())
            notify(d.id, changed);
    }
}

// Waits for a reading that covers this call's request. The ticket is taken after the mainloop lock
// is released and may include later requests, which can only lengthen the wait. A lost server ends
// the wait with false.
bool PulseAudioSystem::refresh()
{
    if (!isConnected())
        return false;
    pa_threaded_mainloop_lock(m_loop);
    startRefresh();
    pa_threaded_mainloop_unlock(m_loop);
    std::unique_lock<std::mutex> guard(m_lock);
    const quint64 ticket = m_asked;
    return m_changed.wait_for(guard, std::chrono::milliseconds(m_timeoutMs), [&] { return m_read >= ticket || !m_connected; })
        && m_connected;
}

QList<PulseAudioSystem::Device> PulseAudioSystem::devices() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_devices;
}

// Needs m_lock, and the pointer is valid only while it is held, since a refresh replaces
// m_devices. device() hands out a copy for that reason.
const PulseAudioSystem::Device *PulseAudioSystem::find(AudioObjectID id) const
{
    for (const Device &d : m_devices)
        if (d.id == id)
            return &d;
    return nullptr;
}

bool PulseAudioSystem::device(AudioObjectID id, Device *out) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const Device *d = find(id);
    if (d && out)
        *out = *d;
    return d;
}

AudioObjectID PulseAudioSystem::idForUid(const QString &uid) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Device &d : m_devices)
        if (d.uid == uid)
            return d.id;
    return 0;
}

AudioObjectID PulseAudioSystem::defaultDevice(bool input) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return input ? m_defaultInput : m_defaultOutput;
}

// Skips a device whose uid the server already lists and leaves its module out of m_loadedModules,
// so that unloadDriverDevices() does not remove what was not loaded here. The first failure ends
// the loop. The closing refresh() brings the new sinks into the list before the return.
bool PulseAudioSystem::loadDriverDevices()
{
    bool ok = isConnected();
    for (const Driver &d : kDrivers) {
        if (!ok)
            break;
        if (idForUid(d.uid))
            continue;
        const QByteArray args = nullSinkArguments(d);
        quint32 index = PA_INVALID_INDEX;
        ok = call([&](pa_context *c, void *u) { return pa_context_load_module(c, "module-null-sink", args.constData(), indexAnswer, u); }, &index);
        if (ok) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_loadedModules << index;
        } else {
            qWarning("audio: the server did not load the virtual device %s", qPrintable(d.uid));
        }
    }
    return refresh() && ok;
}

bool PulseAudioSystem::unloadDriverDevices()
{
    QList<quint32> modules;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Swapped out, so that a second call finds nothing to unload and m_lock is free when
        // call() takes it in isConnected().
        modules.swap(m_loadedModules);
    }
    bool ok = true;
    // call() stands to the left of the &&, so that one failure does not keep the remaining modules
    // from being unloaded.
    for (quint32 index : modules)
        ok = call([&](pa_context *c, void *u) { return pa_context_unload_module(c, index, successAnswer, u); })
            && ok;
    return (modules.isEmpty() || refresh()) && ok;
}

// Volume and mute exist where directionOf() finds a direction. StreamConfiguration exists for both
// directions even when the device lacks one; getPropertyData() then gives an empty list. The uid
// and the name ignore the scope.
bool PulseAudioSystem::hasProperty(AudioObjectID object, const AudioPropertyAddress &a) const
{
    if (object == SystemObject)
        return a.selector == DefaultOutputDevice || a.selector == DefaultInputDevice || a.selector == Devices;
    std::lock_guard<std::mutex> guard(m_lock);
    const Device *d = find(object);
    if (!d)
        return false;
    const Direction *dir = directionOf(*d, a.scope);
    switch (a.selector) {
    case DeviceUID:
    case ObjectName:
        return true;
    case StreamConfiguration:
        return a.scope == ScopeInput || a.scope == ScopeOutput;
    case VirtualMainVolume:
    case Mute:
        return dir;
    case VolumeScalar:
        return dir && (a.element == ElementMain || a.element <= quint32(dir->channels));
    default:
        return false;
    }
}

// The default devices can be set but the device list cannot; on a device, volumes and mute can.
// settable may be null.
OSStatus PulseAudioSystem::isPropertySettable(AudioObjectID object, const AudioPropertyAddress &a, bool *settable) const
{
    if (!hasProperty(object, a))
        return UnknownPropertyError;
    const bool can = object == SystemObject ? a.selector != Devices
                                            : a.selector == VirtualMainVolume || a.selector == VolumeScalar || a.selector == Mute;
    if (settable)
        *settable = can;
    return NoError;
}

// Holds m_lock throughout, because d and dir point into m_devices. value must not be null and is
// written on success only.
OSStatus PulseAudioSystem::getPropertyData(AudioObjectID object, const AudioPropertyAddress &a, QVariant *value) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (object == SystemObject) {
        if (a.selector == DefaultOutputDevice) {
            *value = QVariant(uint(m_defaultOutput));
        } else if (a.selector == DefaultInputDevice) {
            *value = QVariant(uint(m_defaultInput));
        } else if (a.selector == Devices) {
            QVariantList list;
            for (const Device &d : m_devices)
                list.append(uint(d.id));
            *value = list;
        } else {
            return UnknownPropertyError;
        }
        return NoError;
    }
    const Device *d = find(object);
    if (!d)
        return BadObjectError;
    const Direction *dir = directionOf(*d, a.scope);
    switch (a.selector) {
    case DeviceUID:
        *value = d->uid;
        return NoError;
    case ObjectName:
        *value = d->name;
        return NoError;
    case StreamConfiguration: {
        if (a.scope != ScopeInput && a.scope != ScopeOutput)
            return UnknownPropertyError;
        QVariantList buffers;
        if (dir)
            buffers.append(dir->channels);
        *value = buffers;
        return NoError;
    }
    case VirtualMainVolume:
    case VolumeScalar:
        // Channel elements count from 1: with volumes 65536 and 32768, element 2 reads 0.5 and the
        // main element 1.
        if (!dir || a.element > quint32(dir->channels))
            return UnknownPropertyError;
        *value = QVariant(a.element == ElementMain ? mainScalar(dir->volumes) : scalarOf(dir->volumes.at(int(a.element) - 1)));
        return NoError;
    case Mute:
        if (!dir)
            return UnknownPropertyError;
        *value = QVariant(uint(dir->mute ? 1 : 0));
        return NoError;
    default:
        return UnknownPropertyError;
    }
}

// pa_cvolume has room for PA_CHANNELS_MAX values, so a longer list is cut. The lambda may capture
// name and cv by reference because call() runs it before returning.
bool PulseAudioSystem::setVolume(const Device &d, bool input, const QVector<quint32> &volumes)
{
    pa_cvolume cv;
    pa_cvolume_init(&cv);
    cv.channels = quint8(std::min<int>(volumes.size(), PA_CHANNELS_MAX));
    for (int i = 0; i < cv.channels; ++i)
        cv.values[i] = volumes.at(i);
    const QByteArray name = (input ? d.input.name : d.output.name).toUtf8();
    return call(
        [&](pa_context *c, void *u) {
            return input ? pa_context_set_source_volume_by_name(c, name.constData(), &cv, successAnswer, u)
                         : pa_context_set_sink_volume_by_name(c, name.constData(), &cv, successAnswer, u);
        });
}

// Works on copies from device(), so that m_lock is not held while call() waits; the mainloop
// thread needs it to take in changes. A refusal and a time-out both give UnspecifiedError.
OSStatus PulseAudioSystem::setPropertyData(AudioObjectID object, const AudioPropertyAddress &a, const QVariant &value)
{
    bool settable = false;
    const OSStatus status = isPropertySettable(object, a, &settable);
    if (status != NoError)
        return status;
    if (!settable)
        return IllegalOperationError;
    bool ok = false;
    if (object == SystemObject) {
        const bool input = a.selector == DefaultInputDevice;
        Device target;
        if (!device(value.toUInt(), &target) || (input ? target.input.name : target.output.name).isEmpty())
            return BadObjectError;
        const QByteArray name = (input ? target.input.name : target.output.name).toUtf8();
        ok = call(
            [&](pa_context *c, void *u) {
                return input ? pa_context_set_default_source(c, name.constData(), successAnswer, u)
                             : pa_context_set_default_sink(c, name.constData(), successAnswer, u);
            });
    } else {
        Device d;
        if (!device(object, &d))
            return BadObjectError;
        const bool input = a.scope == ScopeInput;
        const Direction &dir = input ? d.input : d.output;
        if (a.selector == Mute) {
            const QByteArray name = dir.name.toUtf8();
            const int mute = value.toUInt() != 0;
            ok = call(
                [&](pa_context *c, void *u) {
                    return input ? pa_context_set_source_mute_by_name(c, name.constData(), mute, successAnswer, u)
                                 : pa_context_set_sink_mute_by_name(c, name.constData(), mute, successAnswer, u);
                });
        } else {
            const quint32 wanted = volumeOf(value.toFloat());
            QVector<quint32> volumes = dir.volumes;
            if (a.element != ElementMain) {
                volumes[int(a.element) - 1] = wanted;
            } else {
                // The main volume keeps the balance between the channels.
                const quint32 top = volumes.isEmpty() ? 0 : *std::max_element(volumes.begin(), volumes.end());
                // Volumes 65536 and 32768 with 32768 wanted become 32768 and 16384. With the
                // channels at 0 there is no balance to keep, and each gets wanted.
                for (quint32 &v : volumes)
                    v = top ? quint32(std::lround(double(v) * wanted / top)) : wanted;
            }
            ok = setVolume(d, input, volumes);
        }
    }
    if (!ok)
        return UnspecifiedError;
    // Reads the server back, so that getPropertyData() can give the new value right after this
    // call. The result is not used, as the server has already accepted the change.
    refresh();
    return NoError;
}

OSStatus PulseAudioSystem::addPropertyListener(AudioObjectID object, const AudioPropertyAddress &address,
                                               AudioObjectPropertyListenerProc proc, void *clientData)
{
    if (!proc)
        return IllegalOperationError;
    // A null out makes device() a plain test of existence. The system object is not in the device
    // list and so passes without a look-up.
    if (object != SystemObject && !device(object, nullptr))
        return BadObjectError;
    return m_listeners.add(object, address, proc, clientData);
}

OSStatus PulseAudioSystem::removePropertyListener(AudioObjectID object, const AudioPropertyAddress &address,
                                                  AudioObjectPropertyListenerProc proc, void *clientData)
{
    return m_listeners.remove(object, address, proc, clientData);
}

void PulseAudioSystem::notify(AudioObjectID object, const QVector<AudioPropertyAddress> &addresses)
{
    m_listeners.notify(object, addresses);
}

void PulseAudioSystem::waitForNotifications()
{
    m_listeners.waitUntilDelivered();
}

