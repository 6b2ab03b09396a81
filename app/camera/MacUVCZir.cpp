/*
 * Puts camera indexes in front of shared back ends, one per device key, and forwards most
 * operations to the back end of the device now listed at the index. Index 255 is the master: its
 * back end receives the arrival, removal and hot key callbacks, which refresh the common device
 * list and emit the master's signals. The master must be created first, because it fills the list
 * against which other indexes are checked. Map, list, master pointer and object members each have
 * their own lock, and shared pointers taken under a lock keep their objects alive after it is
 * released.
 */
#include "MacUVCZir.h"
#include "LogCategories.h"

#include "MessageObject.h"
#include "TestStorage.h"
#include "XPCClientManager.h"
#include "AudioPlayThroughRoutes.h"
#include "XPCWrapper.h"

#include <QDateTime>
#include <QDebug>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

// Map key of the master's back end. It stands where other entries have a device's unique id, and
// lookups compare with it to leave the master out of reselection.
const std::string kMasterKey = "Master_UVC";

// The back ends, one per device key. Only the erasing steps below drop the
// map's hold on a back end; an operation in flight keeps its own.
struct BackEndMap
{
    // Recursive, because one thread can need it twice: the hold on the master taken in the
    // destructor below may turn out to be the last one, and the master's own destructor then locks
    // the map again.
    std::recursive_mutex lock;
    std::unordered_map<std::string, std::shared_ptr<MacUVCZirOC>> map;
    BackEndMap() { map.max_load_factor(1.0f); }
};

// The static pointer is initialized once, even when two threads make the first call together.
BackEndMap &allUVCZirOC()
{
    // Torn down at exit with the process; never freed before.
    static BackEndMap *m = new BackEndMap;
    return *m;
}

// Guards the common device list, which is replaced as a whole and handed out as a copy.
std::mutex g_listLock;
QList<UVCZirDeviceInfo> g_deviceList;

// The master camera object. The callbacks arrive on the managers' threads
// while the registry may drop the master on another, so they reach it only
// through masterHold, which keeps it alive for the call; its destructor
// clears the pointer under the same lock before anything of it goes.
std::mutex g_masterLock;
// Does not own the master; it is only the way to its weak reference.
MacUVCZir *g_master = nullptr;

// Null also while no shared pointer owns the master yet, so callbacks that arrive during its
// creation are dropped.
std::shared_ptr<MacUVCZir> masterHold()
{
    std::lock_guard<std::mutex> guard(g_masterLock);
    if (!g_master)
        return nullptr;
    // Empty once the last owner let go, even before the destructor runs.
    return std::static_pointer_cast<MacUVCZir>(g_master->weak_from_this().lock());
}

// The back end kept under a key, or null; the caller's hold outlives the
// map's lock.
std::shared_ptr<MacUVCZirOC> keptBackEnd(const std::string &key)
{
    BackEndMap &m = allUVCZirOC();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    auto it = m.map.find(key);
    return it != m.map.end() ? it->second : nullptr;
}

// Prints the closing brace itself, so the title has to bring the opening one. The map stays locked
// while it prints.
void printMap(const char *title, bool detailed)
{
    BackEndMap &m = allUVCZirOC();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    std::printf("%s", title);
    for (const auto &entry : m.map) {
        if (detailed)
            std::printf("\tuvccam key: %s, serialNum: %s, path: %s, uvccamocId: %d\n", entry.first.c_str(),
                        qPrintable(entry.second->serialNumberValue()), entry.second->uniqueIdValue().c_str(),
                        entry.second->deviceIdValue());
        else
            std::printf("\tkey: %s, value: %s\n", entry.first.c_str(), qPrintable(entry.second->serialNumberValue()));
    }
    std::printf("}\n");
    std::fflush(stdout);
}

void logInit(const char *who, int index, const QString &sn, const std::string &key, const QString &name)
{
    qCDebug(lcCamera, "[%s] init MacUVCZir for \n{\n\tid: %d, \n\tsn: %s, \n\tuniqueID: %s, \n\tname: %s\n}", who, index,
           qPrintable(sn), key.c_str(), qPrintable(name));
}

// "reportId: %d, cmdTag: %d, command: %s" with the data read as a text of at
// most 510 bytes, never past the length.
QString hidMessage(int reportId, int tag, const void *data, int length)
{
    QByteArray text;
    if (data && length > 0) {
        const int max = qMin(length, 510);
        const char *p = static_cast<const char *>(data);
        // Stops at the first zero byte within the limit: five bytes "ab", 0, "cd" give "ab".
        // Without a zero, all bytes up to the limit are taken.
        const void *end = std::memchr(p, 0, size_t(max));
        text = QByteArray(p, end ? int(static_cast<const char *>(end) - p) : max);
    }
    return QString::asprintf("reportId: %d, cmdTag: %d, command: %s", reportId, tag, text.constData());
}

void storeHidMessage(const char *sender, const QString &text)
{
    TestStorage::shared().addMessageForType(
        TestStorage::HidMessages, MessageObject::initWithSender(QLatin1String(sender), QDateTime::currentDateTime(), text));
}

} // namespace

// ---- construction, lookup, destruction ----

UVCZir *MacUVCZir::create(int index)
{
    // The order matters for the master. Its constructor puts the back end into the map, the
    // managers are brought up, the pointer is published for the callbacks, and only then is the
    // list refreshed, which needs that back end.
    if (index == 255) {
        auto *master = new MacUVCZir(255);
        MacCameraManager::sharedInstance();
        MacHidDeviceManager::sharedInstance();
        {
            std::lock_guard<std::mutex> guard(g_masterLock);
            g_master = master;
        }
        refreshDeviceList();
        return master;
    }
    // Checked against the common list, so before the master has filled it every other index gives
    // null.
    if (index < 0 || index >= deviceList().size())
        return nullptr;
    return new MacUVCZir(index);
}

// The master builds its lasting back end here and stores it in the map. Other indexes only look at
// their device through a short-lived probe.
MacUVCZir::MacUVCZir(int index) : m_cameraIndex(index)
{
    if (index == 255) {
        MacUVCZirOC::MasterCallbacks callbacks;
        callbacks.deviceConnected = &MacUVCZir::onDeviceConnected;
        callbacks.deviceDisconnected = &MacUVCZir::onDeviceDisconnected;
        callbacks.hidReady = &MacUVCZir::onHidDeviceReady;
        callbacks.hidRemoved = &MacUVCZir::onHidDeviceRemoved;
        callbacks.hotKey = &MacUVCZir::onHotKey;
        // Only the master passes callbacks; the back ends created for other indexes get none.
        auto backEnd = MacUVCZirOC::create(255, &callbacks);
        // Cameras present at start are taken as an arrival would take them.
        backEnd->connectNewDevice();
        serialNumber = QString::fromStdString(kMasterKey);
        deviceKey = kMasterKey;
        logInit("MacUVCZir", 255, serialNumber, deviceKey, backEnd->nameValue());
        BackEndMap &m = allUVCZirOC();
        {
            std::lock_guard<std::recursive_mutex> guard(m.lock);
            // Stored only after the cameras already present have been taken in, so a lookup by
            // another thread finds it ready.
            m.map[kMasterKey] = backEnd;
        }
        printMap("allUVCZirOC: \n{\n", false);
        return;
    }
    // A look at the device now at the index; the lasting back end is found
    // on the first operation.
    MacUVCZirOC probe(index);
    const std::string uid = probe.getDeviceUniqueId();
    qCDebug(lcCamera, "[%s] getCurDeviceSN: %s, unique: %s", "MacUVCZir", qPrintable(probe.serialNumberValue()), uid.c_str());
    // Only the serial number is kept. The device key stays empty, so the first forwarded operation
    // sees a difference from the list entry and selects the device.
    serialNumber = probe.serialNumberValue();
    if (uid.empty())
        std::printf("tmpUniqueId.empty()\n");
}

// Clears the master pointer first, then takes back ends out of the map, and talks to the relays
// last. An ordinary camera object leaves its own back end in the map, where a later object for the
// same device finds it again.
MacUVCZir::~MacUVCZir()
{
    if (m_cameraIndex == 255) {
        std::lock_guard<std::mutex> masterGuard(g_masterLock);
        // Cleared only if it still points here, so a master registered since then is not lost.
        if (g_master == this)
            g_master = nullptr;
    }
    // Waits for a HID read in progress on this object before going on.
    UVCZirMutexLocker readLock(&hidReadMutex);
    for (const UVCZirDeviceInfo &info : deviceList())
        qCDebug(lcCamera, "[%s %d] %s info: %s", "~MacUVCZir", m_cameraIndex, qPrintable(info.name), qPrintable(info.uniqueId));

    BackEndMap &m = allUVCZirOC();
    // Declared outside the locked block, so a back end whose last hold is one of these is
    // destroyed after this block has released the map.
    std::shared_ptr<MacUVCZirOC> dropped;
    std::shared_ptr<MacUVCZirOC> droppedRemoved;
    {
        std::lock_guard<std::recursive_mutex> guard(m.lock);
        if (m_cameraIndex == 255) {
            auto it = m.map.find(kMasterKey);
            if (it != m.map.end()) {
                dropped = it->second;
                m.map.erase(it);
            }
        }
        // The back end of the device that left last goes once, and never
        // while its device is back.
        const std::shared_ptr<MacUVCZir> held = m_cameraIndex == 255 ? nullptr : masterHold();
        // The master uses itself: its pointer is already cleared and no shared pointer owns it any
        // more, so masterHold could not reach it.
        MacUVCZir *master = m_cameraIndex == 255 ? this : held.get();
        if (master) {
            std::string removed;
            {
                std::lock_guard<std::mutex> ml(master->m_memberLock);
                // Copied, so that the member lock is not held during the map search and the
                // presence test.
                removed = master->removedDeviceKey;
            }
            if (!removed.empty()) {
                auto it = m.map.find(removed);
                // A device that is back keeps its back end; the remembered key is still cleared
                // below.
                if (it != m.map.end() && !it->second->isDevicePresent()) {
                    qCDebug(lcCamera, "[%s] %d delete %s, %s", "~MacUVCZir", it->second->deviceIdValue(),
                           qPrintable(it->second->nameValue()), it->second->uniqueIdValue().c_str());
                    droppedRemoved = it->second;
                    m.map.erase(it);
                }
                std::lock_guard<std::mutex> ml(master->m_memberLock);
                // Compared again, because another removal may have stored a new key since the copy
                // was made.
                if (master->removedDeviceKey == removed)
                    master->removedDeviceKey.clear();
            }
        }
    }
    // The master turns the smart director off and leaves both relays; sent
    // outside the map's lock.
    if (m_cameraIndex == 255) {
        // The local hold keeps the back end usable although its map entry is gone.
        if (dropped)
            dropped->setSmartDirectorEnable(false);
        XPCClientManager::sharedInstance()->broadcastClientWillDisconnect();
        XPCWrapper::sharedInstance()->unregisterToXPC();
    }
    printMap("[~MacUVCZir] current allUVCZirOC: \n{\n", true);
}

// Returns a copy made under the lock, since a forwarded operation on another thread may replace
// the serial number.
QString MacUVCZir::serialNumberValue() const
{
    std::lock_guard<std::mutex> guard(m_memberLock);
    return serialNumber;
}

QList<UVCZirDeviceInfo> MacUVCZir::deviceList()
{
    std::lock_guard<std::mutex> guard(g_listLock);
    return g_deviceList;
}

QStringList MacUVCZir::backEndKeys()
{
    BackEndMap &m = allUVCZirOC();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    QStringList keys;
    for (const auto &entry : m.map)
        keys << QString::fromStdString(entry.first);
    // The map has no fixed order; sorting makes the result repeatable.
    keys.sort();
    return keys;
}

void MacUVCZir::refreshDeviceList()
{
    // The master's back end straight from the map: the master object itself
    // may not be owned yet (during its creation) or be on its way out.
    const std::shared_ptr<MacUVCZirOC> masterBackEnd = keptBackEnd(kMasterKey);
    // Without the master's back end the previous list stays as it is.
    if (!masterBackEnd)
        return;
    // Asked before the list lock is taken, so readers of the list wait only for the assignment.
    const QList<UVCZirDeviceInfo> list = masterBackEnd->getDeviceList();
    std::lock_guard<std::mutex> guard(g_listLock);
    g_deviceList = list;
}

// Entry of nearly all forwarded operations. The key is copied first because the lookup takes the
// member lock itself when the device at the index has changed.
std::shared_ptr<MacUVCZirOC> MacUVCZir::backEnd()
{
    std::string key;
    {
        std::lock_guard<std::mutex> guard(m_memberLock);
        key = deviceKey;
    }
    return getMacUVCZirOCByDeviceId(key);
}

// Finds or builds the back end for the device now at this index; k is only the key known last.
// With index 1, a list of A and B and k equal to A, the key becomes B, is stored, and B's back end
// selects its device. The map lock is taken before a member lock here and in the destructor; the
// opposite order elsewhere could leave two threads waiting for each other.
std::shared_ptr<MacUVCZirOC> MacUVCZir::getMacUVCZirOCByDeviceId(std::string k)
{
    bool changed = false;
    const QList<UVCZirDeviceInfo> list = deviceList();
    std::string key = k;
    // The master keeps its fixed key. An empty list or an index past its end also keeps the last
    // key, so the object stays with the device it served before.
    if (m_cameraIndex != 255 && !list.isEmpty()) {
        if (m_cameraIndex < list.size()) {
            const std::string entry = list.at(m_cameraIndex).uniqueId.toStdString();
            if (entry != key) {
                key = entry;
                qCDebug(lcCamera, "[%s] (%d) devicePath was not equal, updating (%s) -> (%s).", "getMacUVCZirOCByDeviceId",
                       m_cameraIndex, k.c_str(), key.c_str());
                changed = true;
            }
        } else {
            qCDebug(lcCamera, "[%s]: the deviceId(%d) was over than tmpDeviceList count: %d for uniqueId: %s",
                   "getMacUVCZirOCByDeviceId", m_cameraIndex, int(list.size()), k.c_str());
        }
    }
    if (changed) {
        std::lock_guard<std::mutex> guard(m_memberLock);
        // Stored before the map search, so the next call compares with the new key and does not
        // select the device again.
        deviceKey = key;
    }

    BackEndMap &m = allUVCZirOC();
    std::unique_lock<std::recursive_mutex> guard(m.lock);
    auto it = m.map.find(key);
    if (it != m.map.end()) {
        std::shared_ptr<MacUVCZirOC> found = it->second;
        // Released before the device calls below, so a slow selection does not hold up the other
        // cameras; found keeps the back end alive.
        guard.unlock();
        // Back ends are shared by key, so this one takes the index of the object that asked last.
        found->setDeviceIdValue(m_cameraIndex);
        // A back end kept through its device's removal has let the device
        // go; once the device is back it selects it again.
        if (!changed && !key.empty() && key != kMasterKey && !found->hasCamera() && !found->hasHidDevice()
            && found->isDevicePresent())
            changed = true;
        if (changed) {
            found->setDevice(QString::fromStdString(key));
            {
                std::lock_guard<std::mutex> ml(m_memberLock);
                // Read after the selection, so it belongs to the device just taken.
                serialNumber = found->serialNumberValue();
            }
            qCDebug(lcCamera, "[%s] update MacUVCZir for \n{\n\tid: %d, \n\tsn: %s, \n\tuniqueID: %s, \n\tname: %s\n}",
                   "getMacUVCZirOCByDeviceId", m_cameraIndex, qPrintable(serialNumberValue()), key.c_str(),
                   qPrintable(found->nameValue()));
        }
        return found;
    }
    printMap("allUVCZirOC: \n{\n", false);
    qCDebug(lcCamera, "The deviceId: %d, uniqueId: %s was not found for MacUVCZirOC [%s]", m_cameraIndex, key.c_str(),
           "getMacUVCZirOCByDeviceId");
    // Built under the map's lock, so two threads never make two back ends
    // for one key.
    auto made = MacUVCZirOC::create(m_cameraIndex);
    // A device of the list that is no camera (a speakerphone) is not taken
    // by position: without cameras nothing is, and beside them the first
    // speakerphone is paired whatever the index. The new back end selects
    // its own device by the key, so the first operation reaches that one.
    if (m_cameraIndex != 255 && !key.empty() && made->uniqueIdValue() != key)
        made->setDevice(QString::fromStdString(key));
    {
        std::lock_guard<std::mutex> ml(m_memberLock);
        serialNumber = made->serialNumberValue();
    }
    logInit("getMacUVCZirOCByDeviceId", m_cameraIndex, made->serialNumberValue(), key, made->nameValue());
    // Stored under the resolved key, not under k, and after the device was selected.
    m.map[key] = made;
    // Unlocked before the map is printed, which takes the lock itself.
    guard.unlock();
    printMap("new allUVCZirOC: \n{\n", true);
    return made;
}

// ---- callbacks of the master ----

void MacUVCZir::onDeviceConnected(const char *uniqueId)
{
    // This hold keeps the master alive until its signals have been delivered. Without a master the
    // event is dropped.
    const std::shared_ptr<MacUVCZir> master = masterHold();
    if (!master)
        return;
    // Refreshed before the back end takes the device and again afterwards, so slots of the signals
    // below read the list as it is after the connection.
    refreshDeviceList();
    qCDebug(lcCamera, "[%s]: %s", "onDeviceConnected", uniqueId ? uniqueId : "");
    qCDebug(lcCamera, "%s (%d)", "connectNewDevice", 255);
    master->backEnd()->connectNewDevice();
    refreshDeviceList();
    // The change is announced before the arrival itself; onSendAddSignal keeps the same order.
    emit master->deviceChange();
    qCDebug(lcCamera, "%s (%d)", "emitDeviceConnectedSignals", 255);
    emit master->deviceAdd();
}

// Common path of the capture and the HID removal. It remembers the key, lets the device's back end
// and if need be the master's release the device, and then emits. The back end stays in the map;
// the destructor drops it later if the device has not come back.
void MacUVCZir::removalCallback(const char *callbackName, const char *uniqueId)
{
    const std::shared_ptr<MacUVCZir> master = masterHold();
    if (!master)
        return;
    // Refreshed first, so the slots called at the end already read a list made after the removal.
    refreshDeviceList();
    const std::string uid = uniqueId ? uniqueId : "";
    qCDebug(lcCamera, "[%s]: %s", callbackName, uid.c_str());
    {
        std::lock_guard<std::mutex> guard(master->m_memberLock);
        // Read by the destructor of the next object to go, which decides whether this back end may
        // be dropped.
        master->removedDeviceKey = uid;
    }
    const std::shared_ptr<MacUVCZirOC> found = keptBackEnd(uid);
    if (found) {
        {
            std::lock_guard<std::mutex> guard(master->m_memberLock);
            // Taken before removeDevice lets the device go, because the removal signal needs the
            // name.
            master->lastDeviceName = found->nameValue();
        }
        found->removeDevice(uid.c_str());
    } else {
        qCDebug(lcCamera, "[%s]UniqueId: %s was not found for MacUVCZirOC", callbackName, uid.c_str());
    }
    // The master's own back end forgets the device too when it served it.
    std::shared_ptr<MacUVCZirOC> own = keptBackEnd(kMasterKey);
    // When both lookups give the same back end it must not be told twice.
    if (own == found)
        own.reset();
    if (own && own->uniqueIdValue() == uid) {
        // The master's name for the device is used only when the device had no back end of its
        // own.
        if (!found) {
            std::lock_guard<std::mutex> guard(master->m_memberLock);
            master->lastDeviceName = own->nameValue();
        }
        own->removeDevice(uid.c_str());
    }
    qCDebug(lcCamera, "%s (%d)", "onSendRemoveSignal", 255);
    emit master->deviceChange();
    // Last, after the name has been stored above, since the signal carries it.
    master->emitDeviceRemovedSignals();
}

void MacUVCZir::onDeviceDisconnected(const char *uniqueId) { removalCallback("onDeviceDisconnected", uniqueId); }

void MacUVCZir::onHidDeviceRemoved(const char *uniqueId)
{
    removalCallback("onHidDeviceRemoved", uniqueId);
    qCDebug(lcCamera, "hidRemoved");
}

// HID readiness changes the list but is no arrival, so only deviceChange is emitted.
void MacUVCZir::onHidDeviceReady()
{
    const std::shared_ptr<MacUVCZir> master = masterHold();
    if (!master)
        return;
    refreshDeviceList();
    emit master->deviceChange();
    qCDebug(lcCamera, "onHidDeviceReady");
}

void MacUVCZir::onHotKey(int key)
{
    const std::shared_ptr<MacUVCZir> master = masterHold();
    if (!master)
        return;
    // For -1, two fixed key codes are first reported with false; then -1 itself is reported with
    // true, like any other key.
    if (key == -1) {
        emit master->keyPressed(0x01000021, false);
        emit master->keyPressed(0x01000023, false);
    }
    emit master->keyPressed(key, true);
}

// The name is copied under the lock and emitted after it, so a directly connected slot may call
// back into this object without blocking on that lock.
void MacUVCZir::emitDeviceRemovedSignals()
{
    QString name;
    {
        std::lock_guard<std::mutex> guard(m_memberLock);
        name = lastDeviceName;
    }
    qCDebug(lcCamera, "[%s] for last deviceName: %s", "emitDeviceRemovedSignals", qPrintable(name));
    emit deviceRemove(name);
}

void MacUVCZir::onSendAddSignal()
{
    emit deviceChange();
    qCDebug(lcCamera, "%s (%d)", "emitDeviceConnectedSignals", m_cameraIndex);
    emit deviceAdd();
}

// Same order as the master's removal path: the change first, then the removal with the last stored
// name.
void MacUVCZir::onSendRemoveSignal()
{
    qCDebug(lcCamera, "%s (%d)", "onSendRemoveSignal", m_cameraIndex);
    emit deviceChange();
    emitDeviceRemovedSignals();
}

// ---- forwarded operations ----

int MacUVCZir::setDevice(const QString &devicePath)
{
    // The lookup may first select the device listed at this index; the given path is then applied
    // to that back end. Answers 1 when it was taken, 0 when not.
    const int taken = backEnd()->setDevice(devicePath) ? 1 : 0;
    // Only the master's view feeds the common list.
    if (m_cameraIndex == 255)
        refreshDeviceList();
    return taken;
}

// In these one-line forwards the temporary shared pointer lives until the end of the statement, so
// the back end outlasts the call even if another thread erases it from the map.
int MacUVCZir::getExProperty(int s, void *b, int l, int k) { return backEnd()->getExProperty(s, b, l, k); }
int MacUVCZir::setExProperty(int s, const void *d, int l, int k) { return backEnd()->setExProperty(s, d, l, k); }
int MacUVCZir::getProperty(int id, int *v) { return backEnd()->getProperty(id, v); }
int MacUVCZir::setProperty(int id, int v, int f) { return backEnd()->setProperty(id, v, f); }
int MacUVCZir::getUACHidProperty(int s, void *b, int l) { return backEnd()->getUACHidProperty(s, b, l); }
int MacUVCZir::setUACHidProperty(int s, const void *d, int l) { return backEnd()->setUACHidProperty(s, d, l); }

// The timeout is not used. The reply is stored as a message whatever the result, unless its text
// contains "stop".
int MacUVCZir::getGenHidProperty(int reportId, int tag, void *buffer, int length, int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    // The device's exchange lock first, then this object's: a caller that
    // holds the exchange across a request and its reply takes them in the
    // same order, so the two never wait for each other.
    HidExchangeHold exchange = holdHidExchange();
    UVCZirMutexLocker lock(&hidReadMutex);
    const int result = backEnd()->getGenHidProperty(reportId, tag, buffer, length);
    // Built after the request, because the buffer holds the reply only then.
    const QString text = hidMessage(reportId, tag, buffer, length);
    if (!text.contains(QLatin1String("stop")))
        storeHidMessage("MacUVCZir::GET", text);
    return result;
}

// Takes the exchange lock and then the write lock, the same order as in reading. Reads and writes
// have separate object locks, so it is the exchange lock that they share.
int MacUVCZir::setGenHidProperty(int reportId, int tag, int selector, const void *data, int length)
{
    HidExchangeHold exchange = holdHidExchange();
    UVCZirMutexLocker lock(&hidWriteMutex);
    // Built and stored before sending, so a command is on record even when it fails. Texts that
    // contain "ado_" are left out.
    const QString text = hidMessage(reportId, tag, data, length);
    if (!text.contains(QLatin1String("ado_")))
        storeHidMessage("MacUVCZir::SET", text);
    return backEnd()->setGenHidProperty(reportId, tag, selector, data, length);
}

int MacUVCZir::setGenHidProperty2(int reportId, int tag, const void *data, int length)
{
    HidExchangeHold exchange = holdHidExchange();
    UVCZirMutexLocker lock(&hidWriteMutex);
    // The message text leaves out the first two bytes, while the back end gets the data whole. A
    // length of 10 gives at most 8 bytes of text; 2 or less gives an empty one.
    const char *from = data && length > 2 ? static_cast<const char *>(data) + 2 : nullptr;
    const QString text = hidMessage(reportId, tag, from, length - 2);
    if (!text.contains(QLatin1String("ado_")))
        storeHidMessage("MacUVCZir::SET", text);
    return backEnd()->setGenHidProperty2(reportId, tag, data, length);
}

int MacUVCZir::sendHidCommand(int a, int b) { return backEnd()->sendHidCommand(a, b); }
int MacUVCZir::setExHidProperty(const char *r, int l) { return backEnd()->setExHidProperty(r, l); }
int MacUVCZir::setExHidReport(const char *r, int l, int m) { return backEnd()->setExHidReport(r, l, m); }
int MacUVCZir::getExHidReport(ExHidReport *r, int l) { return backEnd()->getExHidReport(r, l); }
int MacUVCZir::getPropertyRange(int id, int *mn, int *mx, int *df) { return backEnd()->getPropertyRange(id, mn, mx, df); }
// Goes through the same lookup as the other operations, so it takes the lock of the device now at
// this index. The caller keeps the hold for as long as request and reply belong together.
HidExchangeHold MacUVCZir::holdHidExchange() { return backEnd()->holdHidExchange(); }

// The back end opens the camera at its own capture size, starting from 1920x1080.
int MacUVCZir::startVideoStream(int index, int, int) { return backEnd()->originalVideoStream(index, 1920, 1080); }
int MacUVCZir::stopVideoStream() { return backEnd()->originalStopVideoStream(); }
int MacUVCZir::setVideoCallback(VideoFrameCallback callback, int user) { return backEnd()->setVideoCallback(callback, user); }
const void *MacUVCZir::getFrameSnapshot() { return backEnd()->getFrameSnapshot(); }

int MacUVCZir::findVendorDevice() { return backEnd()->findVendorDevice() ? 1 : 0; }
void MacUVCZir::setExPropertyViaHid(bool on) { backEnd()->setExPropertyViaHid(on); }
void MacUVCZir::enableHotKey(bool on) { backEnd()->enableHotKey(on); }
void MacUVCZir::reOpenHid(int type) { backEnd()->reOpenHid(type); }
void MacUVCZir::flushHidReports() { backEnd()->flushHidReports(); }
void MacUVCZir::setHidBlocked(bool blocked) { backEnd()->setHidBlocked(blocked); }

// Asks the back end afresh instead of copying the common list. On the master the answer also
// becomes the new common list.
QList<UVCZirDeviceInfo> MacUVCZir::getDeviceList()
{
    const QList<UVCZirDeviceInfo> list = backEnd()->getDeviceList();
    if (m_cameraIndex == 255) {
        // Taken only after the query has returned, as in refreshDeviceList.
        std::lock_guard<std::mutex> guard(g_listLock);
        g_deviceList = list;
    }
    return list;
}

QString MacUVCZir::getSerialNumber() { return backEnd()->getSerialNumber(); }
UVCZirDeviceInfo MacUVCZir::getDeviceInfo() { return backEnd()->deviceRecord(); }
int MacUVCZir::getHidDeviceType() { return backEnd()->hidDeviceTypeValue(); }
QString MacUVCZir::getHidUniqueId() { return backEnd()->hidUniqueIdValue(); }
QString MacUVCZir::getCurrentSerialNumber() { return backEnd()->serialNumberValue(); }
bool MacUVCZir::isHidBlocked() { return backEnd()->hidBlockedValue(); }
void MacUVCZir::resetVideoOutput() { backEnd()->resetVideoOutput(); }

namespace {
// The level of a running recording, as whole numbers on the master.
void emitLevelOnMaster(float level)
{
    // The fraction is cut off, so 3.9 is sent as 3. Without a master the level is dropped.
    if (const std::shared_ptr<MacUVCZir> master = masterHold())
        emit master->updateVolume(int(level));
}
} // namespace

// Neither argument is used. Levels go to the master's signal whichever object started the
// recording, and any non-zero result becomes -1.
int MacUVCZir::startAudioRecording(unsigned, const QString &)
{
    return backEnd()->startAudioRecording(&emitLevelOnMaster) == 0 ? 0 : -1;
}

int MacUVCZir::playAudio(const QString &) { return backEnd()->playAudio(); }
int MacUVCZir::getSpeakerVolume() { return backEnd()->getSpeakerVolume(); }
int MacUVCZir::getOutputVolumeBySerial(const QString &serial) { return backEnd()->getOutputVolumeBySerial(serial); }
int MacUVCZir::setSpeakerVolume(int volume) { return backEnd()->setSpeakerVolume(volume); }
int MacUVCZir::getMicVolume() { return backEnd()->getMicVolume(); }
int MacUVCZir::processMicMute(int set, int *mute) { return backEnd()->processMicMute(set, mute); }
int MacUVCZir::getSpeakerMuteState() { return backEnd()->getSpeakerMuteState(); }
int MacUVCZir::getMicMuteState() { return backEnd()->getMicMuteState(); }
int MacUVCZir::setMicMute(int mute) { return backEnd()->setMicMute(mute); }

void MacUVCZir::setRtspStream(bool enable, const QString &url) { backEnd()->setRtspStream(enable, url); }
int MacUVCZir::startVirtualStream() { return backEnd()->startVirtualStream(); }
void MacUVCZir::stopVirtualStream() { backEnd()->stopVirtualStream(); }

// Empties the whole map, not only the entry of this object; the key serves the log line.
// Operations in flight keep their own hold, and the next one finds no entry and builds a back end
// anew.
void MacUVCZir::releaseDevice()
{
    std::string key;
    {
        std::lock_guard<std::mutex> guard(m_memberLock);
        key = deviceKey;
    }
    qCDebug(lcCamera, "[%s] on %s", "clear", key.c_str());
    BackEndMap &m = allUVCZirOC();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    m.map.clear();
}

int MacUVCZir::setVirtualCameraCallback(VZirFrameCallback callback, int user)
{
    return backEnd()->setVirtualCameraCallback(callback, user);
}
void MacUVCZir::setNV12Mode(bool on) { backEnd()->setNV12Mode(on); }
bool MacUVCZir::isNV12Mode() { return backEnd()->isNV12Mode(); }
void MacUVCZir::setVirtualStreamMode(int mode) { backEnd()->setVirtualStreamMode(mode); }
int MacUVCZir::getVirtualStreamMode() { return backEnd()->getVirtualStreamMode(); }
// The play-through calls go to routes common to the program, so they neither look up nor create a
// back end.
void MacUVCZir::setPlaySoundsDevice(const QString &device) { AudioPlayThroughRoutes::setPlaySoundsDevice(device); }
void MacUVCZir::notifyPluginExit() { backEnd()->notifyPluginExit(); }
int MacUVCZir::startKSCStream(int index, int width, int height) { return backEnd()->startKSCStream(index, width, height); }
int MacUVCZir::stopKSCStream() { return backEnd()->stopKSCStream(); }
void MacUVCZir::sendSdRtspUrls(QStringList urls) { backEnd()->sendSdRtspUrls(urls); }
void MacUVCZir::setSmartDirectorEnable(bool on) { backEnd()->setSmartDirectorEnable(on); }
void MacUVCZir::setSmartDirectorLayout(int layout) { backEnd()->setSmartDirectorLayout(layout); }
void MacUVCZir::clearSmartDirectorSequence(bool on) { backEnd()->clearSmartDirectorSequence(on); }
void MacUVCZir::setSmartDirectorSources(QStringList sources) { backEnd()->setSmartDirectorSources(sources); }
bool MacUVCZir::isSmartDirectorUvcEnable() { return backEnd()->isSmartDirectorUvcEnable(); }
bool MacUVCZir::isSmartDirectorEnable() { return backEnd()->isSmartDirectorEnable(); }
void MacUVCZir::startAudioPlayThrough() { AudioPlayThroughRoutes::startAudioPlayThrough(); }
// The routes are told the names of all devices in the common list, not only this object's device.
void MacUVCZir::stopAudioPlayThrough()
{
    QStringList names;
    for (const UVCZirDeviceInfo &info : deviceList())
        names << info.name;
    AudioPlayThroughRoutes::stopAudioPlayThrough(names);
}
int MacUVCZir::startMultiUVCStream(int width, int height) { return backEnd()->startMultiUVCStream(width, height); }
int MacUVCZir::stopMultiUVCStream() { return backEnd()->stopMultiUVCStream(); }
