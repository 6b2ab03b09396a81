/*
 * Keeps the list of open HID devices in step with the back end and reports changes to the
 * installed functions. An arrival is opened, filled with its properties, appended and checked at
 * once; a removal takes its entry out first and is checked 100 ms later. The check,
 * printDeviceList, compares the list's length with the back end's device count and chooses from
 * that which plain function to call. The handler blocks run from the two signal callbacks
 * themselves, and a device that fails to open reaches neither the list nor the handlers.
 */
#include "MacHidDeviceManager.h"
#include "LogCategories.h"

#include "ModelTraits.h"
#include "ZoltUsbIds.h"

#include <QDebug>
#include <QTimer>

namespace {
// Lower-case hex without a prefix: location 337641472 (0x14200000) becomes "14200000". Arrival and
// removal both build the id here, so the two texts can be compared.
QString hexLocation(const QVariant &location) { return QString::number(location.toULongLong(), 16); }

QString listText(const QList<MacHidDeviceManager::DevicePtr> &list)
{
    QStringList names;
    for (const auto &d : list)
        names << QStringLiteral("%1(%2)").arg(d->deviceName(), d->deviceUniqueID());
    return QStringLiteral("(") + names.join(QStringLiteral(", ")) + QStringLiteral(")");
}
} // namespace

MacHidDeviceManager *MacHidDeviceManager::sharedInstance()
{
    // Made on the first call and never deleted; the constructor already starts the watching.
    static MacHidDeviceManager *manager = new MacHidDeviceManager(HidManagerBackend::shared());
    return manager;
}

MacHidDeviceManager::MacHidDeviceManager(HidManagerBackend *backend, QObject *parent)
    : QObject(parent), m_hidManager(backend)
{
    start();
}

MacHidDeviceManager::~MacHidDeviceManager() = default;

QList<MacHidDeviceManager::DevicePtr> MacHidDeviceManager::macHidDeviceList() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_macHidDeviceList;
}

void MacHidDeviceManager::start()
{
    // The match and both connections come before open, so a device reported from open onwards
    // finds its callback in place.
    m_hidManager->setDeviceMatching(int(ZoltUsbIds::VendorId));
    connect(m_hidManager, &HidManagerBackend::deviceMatched, this, &MacHidDeviceManager::deviceMatchingCallback);
    connect(m_hidManager, &HidManagerBackend::deviceRemoved, this, &MacHidDeviceManager::deviceRemovalCallback);
    m_hidManager->open();
    m_count = m_hidManager->copyDevices().size();
}

void MacHidDeviceManager::deviceMatchingCallback(const HidDevicePtr &device)
{
    qCDebug(lcDevices, "USB device plug detect!");
    auto hid = std::make_shared<MacHidDevice>();
    const int status = device->open();
    if (status != HidReturn::Success) {
        const QByteArray line = QByteArray("HID/macos: error opening device: 0x") + QByteArray::number(uint(status), 16).rightJustified(8, '0') + "\n";
        fprintf(stderr, "%s", line.constData());
        qCDebug(lcDevices, "HID/macos: error opening device: 0x%08x\n", uint(status));
        // The back end may count this device although the list lacks it, so the check still runs
        // to refresh the count.
        printDeviceList(QVariant(), QString());
        return;
    }
    device->scheduleWithRunLoop();
    hid->setIsScheduled(true);
    hid->setHidDevice(device);

    hid->setVendorId(quint32(device->property(HidKey::VendorID).toULongLong()));
    qCDebug(lcDevices, "VID:%04lX ", ulong(hid->vendorId()));
    hid->setProductId(quint32(device->property(HidKey::ProductID).toULongLong()));
    qCDebug(lcDevices, "PID:%04lX ", ulong(hid->productId()));
    qCDebug(lcDevices, "%s ", qPrintable(device->property(HidKey::Manufacturer).toString()));
    const QString product = device->property(HidKey::Product).toString();
    qCDebug(lcDevices, "%s", qPrintable(product));
    hid->setDeviceName(product);
    hid->setSerialNumber(device->property(HidKey::SerialNumber).toString());
    qCDebug(lcDevices, "SN:%s", qPrintable(hid->serialNumber()));
    const QVariant location = device->property(HidKey::LocationID);
    qCDebug(lcDevices, "deviceUniqueIdInDev = %s", qPrintable(location.toString()));
    // Without a location the id stays null, the same text the removal then searches for.
    if (location.isValid())
        hid->setDeviceUniqueID(hexLocation(location));
    qCDebug(lcDevices, "uniqueID = %s", qPrintable(hid->deviceUniqueID()));

    // Needs the handle and vendor id set above, because only the maker's devices get buffers.
    hid->registerHIDMessageBack();
    {
        // Held for the append alone: the functions called below may ask for macHidDeviceList,
        // which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_macHidDeviceList.append(hid);
    }
    qCDebug(lcDevices, "[Current hidMGr] added macHidDeviceList: %s", qPrintable(listText(m_macHidDeviceList)));
    // The null location marks this check as an arrival.
    printDeviceList(QVariant(), QString());

    if (ModelTraits::forName(hid->deviceName()).has(ModelTraits::PlayThroughAudio) && m_onNotifyPlayThroguhDeviceConnected)
        m_onNotifyPlayThroguhDeviceConnected(hid->deviceName());
    if (m_onNotifyDeviceAdded)
        m_onNotifyDeviceAdded(location);
}

void MacHidDeviceManager::deviceRemovalCallback(const HidDevicePtr &device)
{
    qCDebug(lcDevices, "USB device unplug detect!");
    const QVariant location = device->property(HidKey::LocationID);
    const QString hex = location.isValid() ? hexLocation(location) : QString();
    qCDebug(lcDevices, "%s", qPrintable(hex));

    QString removedName;
    DevicePtr gone;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        for (int i = 0; i < m_macHidDeviceList.size(); ++i) {
            // Matched by location id, not by handle, and only the first match is taken out.
            if (m_macHidDeviceList[i]->deviceUniqueID() == hex) {
                gone = m_macHidDeviceList.takeAt(i);
                break;
            }
        }
    }
    if (gone) {
        removedName = gone->deviceName();
        // Threads holding a list snapshot keep the object alive, so the handle is taken from it
        // before the device is closed.
        gone->setHidDevice(nullptr);
    }
    device->registerRemovalCallback(nullptr);
    device->unscheduleFromRunLoop();
    const int status = device->close();
    if (status != HidReturn::Success) {
        qCDebug(lcDevices, "[IOReturn]%x on device remove event return", uint(status));
        qCDebug(lcDevices, "[Current hidMGr] removed macHidDeviceList: %s", qPrintable(listText(m_macHidDeviceList)));
    }

    // The check reads a null location as an arrival, so a missing one is replaced by a text that
    // is not null.
    const QVariant checkLocation = location.isValid() ? location : QVariant(QString(QLatin1String("")));
    const QString checkName = removedName.isNull() ? QString(QLatin1String("")) : removedName;
    // The values are copied because the entry is gone when the timer fires. With this as context
    // the call is dropped if the manager is destroyed first. Both handlers below run before the
    // check.
    QTimer::singleShot(100, this, [this, checkLocation, checkName] { printDeviceList(checkLocation, checkName); });

    // Called for every removal without the trait test made on arrival, and with a null name when
    // no entry matched.
    if (m_onNotifyPlayThroughDeviceDisconnected)
        m_onNotifyPlayThroughDeviceDisconnected(removedName);
    if (m_onNotifyDeviceRemoved)
        m_onNotifyDeviceRemoved(location);
}

// Three cases. With 2 entries listed, one unplugged and 1 device present, the lengths agree and
// the removal is reported. With 3 listed and 2 present, the entries whose device is gone are
// dropped. With fewer listed than present, as after a failed open, only the count is updated.
void MacHidDeviceManager::printDeviceList(const QVariant &removedLocation, const QString &removedDevName)
{
    const QList<HidDevicePtr> present = m_hidManager->copyDevices();
    m_count = present.size();
    const bool removal = !removedLocation.isNull();

    if (m_macHidDeviceList.size() == m_count) {
        if (!removal) {
            // One load each: a callback may be replaced meanwhile (and clang needs it).
            if (const ReadyCallback ready = m_hidDeviceReady.load())
                ready();
            return;
        }
        qCDebug(lcDevices, "Removed UID = %s", qPrintable(removedLocation.toString()));
        const QString hex = hexLocation(removedLocation);
        // A removed camera is not reported through the remove function on this path.
        const bool camera = ModelTraits::forName(removedDevName).isCamera();
        if (!camera) {
            qCDebug(lcDevices) << "Send HID remove: " << hex << ", name: " << removedDevName;
            if (const RemoveCallback remove = m_hidDeviceRemove.load())
                remove(hex.toUtf8().constData());
        }
        return;
    }
    if (m_macHidDeviceList.size() > m_count) {
        qCDebug(lcDevices, "Very special case: list.count > (NSUInteger)count");
        // The index moves on only past a kept entry, since removeAt shifts the next one into the
        // same place.
        for (int i = 0; i < m_macHidDeviceList.size();) {
            // A copy of the shared pointer, so the entry's id and name outlive its removal from
            // the list.
            const DevicePtr entry = m_macHidDeviceList[i];
            bool stillThere = false;
            for (const HidDevicePtr &d : present) {
                // An entry without a handle matches nothing and is dropped.
                if (entry->hidDevice() && d->sameDevice(*entry->hidDevice()))
                    stillThere = true;
            }
            if (stillThere) {
                ++i;
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(m_listMutex);
                m_macHidDeviceList.removeAt(i);
            }
            if (const RemoveCallback remove = m_hidDeviceRemove.load())
                remove(entry->deviceUniqueID().toUtf8().constData());
            const ReadyCallback ready = m_hidDeviceReady.load();
            // Ready follows the remove call for each dropped entry, except for names that begin
            // with the speakerphone line's name.
            if (!entry->deviceName().startsWith(ModelTraits::speakerphoneLineName()) && ready)
                ready();
        }
    }
}
