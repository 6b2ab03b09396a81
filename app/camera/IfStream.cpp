/*
 * Runs capture, device queries and a periodic video-in-use check for one camera index. The camera
 * object is looked up by index in every operation and never kept as a member, so a changed index
 * takes effect at the next call, and a missing object gives a neutral answer. The callback and
 * user value are kept here and handed to the camera again before a stream starts and after the
 * device is switched.
 */
#include "IfStream.h"
#include "LogCategories.h"

#include "CameraModelRules.h"
#include "ExtensionSettingTable.h"
#include "UVCZirRegistry.h"

#include <QDebug>
#include <QTimer>

namespace {

// The video-in-use status word, as its extension-setting row reads it.
bool readVideoUsed(const UVCZirPtr &zir)
{
    // No camera object counts as not in use.
    if (!zir)
        return false;
    const ExtensionSetting &row = ExtensionSettingTable::row(ExtensionSettingId::VideoInUse);
    // The first byte carries the row's primer into the request; the initializer zeroes the rest.
    unsigned char bytes[ExtensionSettingTable::kMaxBytes] = {row.readPrimer};
    // A non-zero result is a failed read and answers false, the same as a decoded 0.
    return zir->getExProperty(row.selector, bytes, row.length, row.kind) == 0
           && ExtensionSettingTable::decode(row, bytes) != 0;
}

} // namespace

// Without a camera object at this index the constructor ends early: no callback is stored, no
// signal is connected and the poll stays off.
IfStream::IfStream(VideoFrameCallback callback, int zirId, int user)
    : m_statusTimer(new QTimer(this)), m_zirId(zirId), m_user(user)
{
    UVCZirPtr zir = getUVCZirInstance(m_zirId);
    if (!zir)
        return;
    if (callback) {
        m_callback = callback;
        zir->setVideoCallback(m_callback, m_user);
    }
    // The camera object declares these as its own Qt signals.
    connect(zir.get(), SIGNAL(deviceAdd()), this, SIGNAL(deviceAdd()));
    connect(zir.get(), SIGNAL(deviceRemove(QString)), this, SIGNAL(deviceRemove(QString)));
    connect(zir.get(), SIGNAL(deviceChange()), this, SIGNAL(deviceChange()));
    connect(m_statusTimer, &QTimer::timeout, this, &IfStream::onCheckNotify);
    // The interval is chosen here from the name of the device present at construction.
    m_statusTimer->setInterval(CameraModelRules::videoUsedPollMs(zir->getDeviceInfo().name));
    m_statusTimer->start();
}

IfStream::~IfStream()
{
    releaseUVCZirInstance(m_zirId);
}

int IfStream::statusIntervalMs() const
{
    return m_statusTimer->isActive() ? m_statusTimer->interval() : 0;
}

int IfStream::startPreview(int width, int height, int user)
{
    UVCZirPtr zir = getUVCZirInstance(m_zirId);
    if (!zir)
        return -1;
    // The user value travels with the callback, so without a callback a passed user is ignored.
    if (m_callback) {
        if (user != -1)
            m_user = user;
        // Set before the stream starts, so its first frame already meets this callback and user
        // value.
        zir->setVideoCallback(m_callback, m_user);
    }
    const UVCZirDeviceInfo info = zir->getDeviceInfo();
    qCDebug(lcCamera) << "<DB>startPreview" << m_zirId << info.name << info.serialNumber;
    return zir->startVideoStream(0, width, height);
}

void IfStream::stopPreview()
{
    if (UVCZirPtr zir = getUVCZirInstance(m_zirId))
        zir->stopVideoStream();
}

// Takes no user value of its own: the callback goes out with the one stored last. Answers -1
// without a camera object, otherwise the camera's result.
int IfStream::startKSCStream(int width, int height)
{
    UVCZirPtr zir = getUVCZirInstance(m_zirId);
    if (!zir)
        return -1;
    if (m_callback)
        zir->setVideoCallback(m_callback, m_user);
    return zir->startKSCStream(0, width, height);
}

void IfStream::stopKSCStream()
{
    if (UVCZirPtr zir = getUVCZirInstance(m_zirId))
        zir->stopKSCStream();
}

void IfStream::setDevice(const QString &devicePath, int zirId, int user)
{
    // Logged before the switch, so streamId shows the index being left.
    qCDebug(lcCamera) << "IfStream::setDevice devicePath: " << devicePath << ", streamId: " << m_zirId;
    // Index and user are stored before the lookup, so they hold even when no camera object is
    // found.
    m_zirId = zirId;
    m_user = user;
    UVCZirPtr zir = getUVCZirInstance(m_zirId);
    if (!zir)
        return;
    zir->setDevice(devicePath);
    if (m_callback)
        zir->setVideoCallback(m_callback, m_user);
}

QList<UVCZirDeviceInfo> IfStream::getDeviceList()
{
    UVCZirPtr zir = getUVCZirInstance(m_zirId);
    return zir ? zir->getDeviceList() : QList<UVCZirDeviceInfo>();
}

QString IfStream::getCurrentSerialNumber()
{
    UVCZirPtr zir = getUVCZirInstance(m_zirId);
    return zir ? zir->getCurrentSerialNumber() : QString();
}

bool IfStream::isVideoUsed()
{
    return readVideoUsed(getUVCZirInstance(m_zirId));
}

void IfStream::resetVideoOutput()
{
    if (UVCZirPtr zir = getUVCZirInstance(m_zirId))
        zir->resetVideoOutput();
}

int IfStream::findVendorDevice()
{
    UVCZirPtr zir = getUVCZirInstance(m_zirId);
    // 0 stands both for no camera object and for a search that found nothing.
    return zir ? zir->findVendorDevice() : 0;
}

void IfStream::onCheckNotify()
{
    // A firmware update owns the camera: no status traffic meanwhile.
    if (UVCZirRegistry::instance()->firmwareUpdating.load())
        return;
    // Emitted on every tick, not only on a change; without a camera object it reports false.
    emit notifyVideoUsed(readVideoUsed(getUVCZirInstance(m_zirId)));
}
