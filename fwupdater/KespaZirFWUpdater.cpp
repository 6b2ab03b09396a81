/*
 * Passes each call of the public interface on to one KespaZirFWUpdateManager and relays its check
 * result as a signal. Calls that change the state go through onLibraryThread, which runs them in
 * the manager's thread and brings back their answer. Queries call the manager directly on the
 * caller's thread.
 */
#include "KespaZirFWUpdater.h"

#include "KespaZirFWUpdateManager.h"

#include <QThread>

namespace {

// A function-local static exists from its first use, so the intervals can be set before the
// instance is built, whatever the order of static initialisation.
FirmwareIntervals &instanceIntervals()
{
    static FirmwareIntervals intervals;
    return intervals;
}

} // namespace

void KespaZirFWUpdater::setInstanceIntervals(const FirmwareIntervals &intervals)
{
    instanceIntervals() = intervals;
}

KespaZirFWUpdater *KespaZirFWUpdater::getInstance()
{
    static KespaZirFWUpdater instance;
    return &instance;
}

// The intervals are read here once, and the manager keeps its own copy; later changes do not reach
// it.
KespaZirFWUpdater::KespaZirFWUpdater() : m_manager(new KespaZirFWUpdateManager(instanceIntervals()))
{
    qRegisterMetaType<KespaZirFWUpdater::FirmwareUpdateStatus>("KespaZirFWUpdater::FirmwareUpdateStatus");
    connect(m_manager.data(), &KespaZirFWUpdateManager::firmwareCheckResult, this,
            &KespaZirFWUpdater::firmwareCheckResult);
}

KespaZirFWUpdater::~KespaZirFWUpdater() = default;

// The requests test Idle and drive timers that belong to the library's
// thread; a caller on another thread waits there for the answer.
template <typename F> bool KespaZirFWUpdater::onLibraryThread(F request)
{
    // Already in the right thread, the request runs directly: a blocking queued call to one's own
    // thread would deadlock.
    KespaZirFWUpdateManager *manager = m_manager.data();
    if (QThread::currentThread() == manager->thread())
        return request(manager);
    bool result = false;
    // The lambda may refer to locals because this call returns only after it has run. The
    // library's thread must not itself be waiting for the caller at that moment.
    QMetaObject::invokeMethod(
        manager, [&] { result = request(manager); }, Qt::BlockingQueuedConnection);
    return result;
}

bool KespaZirFWUpdater::setCameraInfo(const KespaCameraInfo &info)
{
    return onLibraryThread([info](KespaZirFWUpdateManager *m) { return m->setCameraInfo(info); });
}

KespaZirFWUpdater::KespaCameraInfo KespaZirFWUpdater::getCameraInfo(int productId)
{
    return m_manager->getCameraInfo(productId);
}

QString KespaZirFWUpdater::getFirmwareType(int productId)
{
    return m_manager->getFirmwareType(productId);
}

bool KespaZirFWUpdater::isKespaDevice(int productId)
{
    return m_manager->isKespaDevice(productId);
}

bool KespaZirFWUpdater::supportsComPortUpdate(int productId)
{
    return m_manager->supportsComPortUpdate(productId);
}

bool KespaZirFWUpdater::isFWSerialPortUpdateSupported(int productId)
{
    return m_manager->isFWSerialPortUpdateSupported(productId);
}

bool KespaZirFWUpdater::checkFirmwareFile(const QString &path)
{
    return onLibraryThread([path](KespaZirFWUpdateManager *m) { return m->checkFirmwareFile(path); });
}

bool KespaZirFWUpdater::startUpdateFirmware(const QString &path)
{
    return onLibraryThread([path](KespaZirFWUpdateManager *m) { return m->startUpdateFirmware(path); });
}

// Failed and Completed count as busy too, until the automatic reset brings back Idle.
bool KespaZirFWUpdater::isBusy() const
{
    return getStatus() != Idle;
}

KespaZirFWUpdater::FirmwareUpdateStatus KespaZirFWUpdater::getStatus() const
{
    return m_manager->getStatus();
}

int KespaZirFWUpdater::getProgress() const
{
    return m_manager->getProgress();
}

QString KespaZirFWUpdater::getRefusalReason() const
{
    return m_manager->getRefusalReason();
}
