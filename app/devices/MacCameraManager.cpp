/*
 * Keeps two camera lists, physical and virtual, in step with the capture provider. A scan at
 * construction fills both; after that the provider's signals append and remove entries. Each
 * device passes through one factory step, and the resulting camera object itself tells which list
 * it belongs to. The lists are touched under one mutex, which is released before a callback runs,
 * so a callback may read the lists again. Changes of physical cameras are reported first to the C
 * callback and then to the delegate, while those of virtual cameras are just logged.
 */
#include "MacCameraManager.h"
#include "LogCategories.h"

#include "SystemVersion.h"

#include <QCoreApplication>
#include <QDebug>

namespace {
// A local static is built on the first call, so a factory can be installed during static
// initialisation of another source file without depending on the order.
MacCameraManager::CameraFactory &defaultFactory()
{
    static MacCameraManager::CameraFactory factory;
    return factory;
}

QString describe(const QList<CaptureDeviceInfo> &devices)
{
    QStringList parts;
    for (const CaptureDeviceInfo &d : devices)
        parts << d.description();
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
}
} // namespace

void MacCameraManager::setDefaultCameraFactory(CameraFactory factory) { defaultFactory() = std::move(factory); }

// Copies the default factory at the first call, so a factory set later does not reach this
// manager. The thread making that call becomes the object's thread, where the auto connections
// deliver.
MacCameraManager *MacCameraManager::sharedInstance()
{
    static MacCameraManager *manager = new MacCameraManager(CaptureDeviceProvider::instance(), defaultFactory());
    return manager;
}

// The provider must not be null: the scan uses it at once.
MacCameraManager::MacCameraManager(CaptureDeviceProvider *provider, CameraFactory factory, QObject *parent)
    : QObject(parent), m_provider(provider), m_factory(std::move(factory))
{
    privateInit();
}

MacCameraManager::~MacCameraManager() = default;

MacCameraManager::CameraPtr MacCameraManager::createCameraWithCaptureDevice(const CaptureDeviceInfo &device,
                                                                           int channelId)
{
    if (!device.hasVideo)
        return nullptr;
    // An installed factory replaces the default completely; it does not receive the provider and
    // may return null, which the callers check.
    if (m_factory)
        return m_factory(device, channelId);
    return std::make_shared<MacCameraCapture>(device, channelId, m_provider);
}

QList<MacCameraManager::CameraPtr> MacCameraManager::macCameraList() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_macCameraList;
}

QList<MacCameraManager::CameraPtr> MacCameraManager::virtualCameraList() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_virtualCameraList;
}

void MacCameraManager::privateInit()
{
    // Linux behaves as version 12 and later: the device-discovery query.
    const QList<CaptureDeviceInfo> devices = m_provider->discoverVideoDevices();
    qCDebug(lcDevices, "All found devices: %s", qPrintable(describe(devices)));

    // Filled without the lock and published together below, so a reader sees either two empty
    // lists or the whole scan.
    QList<CameraPtr> cameraList;
    QList<CameraPtr> virtualList;
    for (const CaptureDeviceInfo &device : devices) {
        // A case-sensitive search anywhere in the model id, made before a camera object is
        // created: "FaceTime HD Camera" is skipped by the second test.
        if (device.modelId.contains(QLatin1String("Apple")) || device.modelId.contains(QLatin1String("FaceTime"))) {
            qCDebug(lcDevices, "return by Apple Inc devices");
            continue;
        }
        CameraPtr camera = createCameraWithCaptureDevice(device, 0);
        if (!camera)
            continue;
        if (camera->isZoltVirtualCamera()) {
            virtualList.append(camera);
        } else {
            cameraList.append(camera);
            qCDebug(lcDevices, "When cameraList assigned: %s, %s", qPrintable(camera->deviceName()),
                   qPrintable(camera->deviceUniqueID()));
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_macCameraList = cameraList;
        m_virtualCameraList = virtualList;
    }

    // Auto connections: a provider that notifies from another thread still
    // reaches the lists on this object's (the GUI) thread.
    connect(m_provider, &CaptureDeviceProvider::deviceWasConnected, this, &MacCameraManager::onDeviceConnected);
    connect(m_provider, &CaptureDeviceProvider::deviceWasDisconnected, this, &MacCameraManager::onDeviceDisconnected);
    connect(m_provider, &CaptureDeviceProvider::inputPortFormatDescriptionDidChange, this,
            &MacCameraManager::onFormatChanged);
}

void MacCameraManager::onDeviceConnected(const CaptureDeviceInfo &device)
{
    qCDebug(lcDevices, "Listening camera status changed by %s", qPrintable(QStringLiteral("DeviceWasConnected ") + device.description()));
    // Arrivals are not filtered by model id.
    CameraPtr camera = createCameraWithCaptureDevice(device, 0);
    // A virtual camera is listed and the handler ends here, so neither the callback nor the
    // delegate hears of it.
    if (camera && camera->isZoltVirtualCamera()) {
        {
            std::lock_guard<std::mutex> lock(m_listMutex);
            m_virtualCameraList.append(camera);
        }
        qCDebug(lcDevices, "[OrbiconTest]%s new virtual camera added: %s (%s)", Q_FUNC_INFO, qPrintable(camera->deviceName()),
               qPrintable(camera->deviceUniqueID()));
        return;
    }
    if (!camera)
        return;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        // Appended before the notifications, so a callback that asks for macCameraList() already
        // finds the new camera.
        m_macCameraList.append(camera);
    }
    // One load: the callback may be replaced meanwhile (and clang needs it).
    if (const DeviceCallback connected = m_deviceConnected.load())
        connected(camera->deviceUniqueID().toUtf8().constData());
    if (m_delegate && m_delegate->cameraDidConnected)
        m_delegate->cameraDidConnected(camera.get());
}

void MacCameraManager::onDeviceDisconnected(const CaptureDeviceInfo &device)
{
    qCDebug(lcDevices, "Listening camera status changed by %s",
           qPrintable(QStringLiteral("DeviceWasDisconnected ") + device.description()));

    // The key is looked for as a run of digits, which a dash would split. The id "0x1420-0000ab"
    // becomes "0x14200000ab", and that contains the key "1420000".
    QString searchText = device.uniqueId;
    if (SystemVersion::majorVersion() >= 12)
        searchText.remove(QLatin1Char('-'));

    // The lists change under the lock; the callbacks run after it.
    QList<CameraPtr> removed;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        // This pass just logs an exact match; the removal of a physical camera is decided by its
        // key further down.
        for (const CameraPtr &camera : qAsConst(m_macCameraList)) {
            if (camera->captureDevice().uniqueId == device.uniqueId) {
                qCDebug(lcDevices, "%s %s will be removed", Q_FUNC_INFO, qPrintable(device.localizedName));
                break;
            }
        }
        for (int i = 0; i < m_virtualCameraList.size(); ++i) {
            if (m_virtualCameraList[i]->captureDevice().uniqueId == device.uniqueId) {
                qCDebug(lcDevices, "%s %s (%s) will be removed", Q_FUNC_INFO, qPrintable(device.localizedName),
                       qPrintable(device.uniqueId));
                m_virtualCameraList.removeAt(i);
                break;
            }
        }
        // The index moves on only past a camera that stays, because takeAt() shifts the next one
        // into its place. With matches at 0 and 1, both are taken at index 0. Several cameras can
        // share a key, so the loop does not stop at the first.
        for (int i = 0; i < m_macCameraList.size();) {
            const QString key = m_macCameraList[i]->removalKey();
            // An empty key would be found in every text.
            if (!key.isEmpty() && searchText.contains(key)) {
                removed.append(m_macCameraList.takeAt(i));
                continue;
            }
            ++i;
        }
    }
    for (const CameraPtr &camera : qAsConst(removed)) {
        // The removed list still owns the camera here, so its id and the pointer given to the
        // delegate stay valid during the calls. The C text is a temporary: a callback that needs
        // it later must copy it.
        if (const DeviceCallback disconnected = m_deviceDisconnected.load())
            disconnected(camera->deviceUniqueID().toUtf8().constData());
        if (m_delegate && m_delegate->cameraDidRemoved)
            m_delegate->cameraDidRemoved(camera.get());
    }
}

void MacCameraManager::onFormatChanged(const CaptureFormat &format)
{
    qCDebug(lcDevices, "Listening camera status changed by %s",
           qPrintable(QStringLiteral("InputPortFormatDescriptionDidChange ") + format.description()));
    // Tested because calling an empty std::function throws.
    if (m_deviceFormatChanged)
        m_deviceFormatChanged(format);
}
