/*
 * Keeps an in-memory list of capture devices and answers discovery from it. Attaching and
 * detaching edit the list first and then emit the hot-plug signal, so a slot that queries the
 * provider sees the new state. Sessions are created here but owned by the caller; the provider
 * only watches them. The list has no lock, so the calls belong on one thread.
 */
#include "SimCaptureProvider.h"

#include "SimCaptureSession.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

SimCaptureProvider::SimCaptureProvider(QObject *parent)
    : CaptureDeviceProvider(parent)
{
    // Queued signal connections copy their arguments by type name, which needs both types
    // registered at run time.
    qRegisterMetaType<CaptureDeviceInfo>();
    qRegisterMetaType<CaptureFormat>();
}

SimCaptureProvider *SimCaptureProvider::shared()
{
    static SimCaptureProvider *provider = new SimCaptureProvider;
    return provider;
}

QList<CaptureDeviceInfo> SimCaptureProvider::discoverVideoDevices() const { return devicesWithMediaType(true); }

QList<CaptureDeviceInfo> SimCaptureProvider::devicesWithMediaType(bool video) const
{
    QList<CaptureDeviceInfo> found;
    for (const CaptureDeviceInfo &d : m_devices) {
        // A device with both media is found by either query.
        if (video ? d.hasVideo : d.hasAudio)
            found.append(d);
    }
    return found;
}

CaptureDeviceInfo SimCaptureProvider::deviceWithUniqueId(const QString &uniqueId) const
{
    for (const CaptureDeviceInfo &d : m_devices) {
        if (d.uniqueId == uniqueId)
            return d;
    }
    return CaptureDeviceInfo();
}

CaptureDeviceInfo SimCaptureProvider::defaultDevice(bool video) const
{
    // The default is the device attached earliest among those with the media, as attaching appends
    // to the list.
    const QList<CaptureDeviceInfo> list = devicesWithMediaType(video);
    return list.isEmpty() ? CaptureDeviceInfo() : list.first();
}

CaptureSession *SimCaptureProvider::createSession(const QString &preset, QObject *parent)
{
    auto *session = new SimCaptureSession(this, parent);
    session->setPreset(preset);
    m_sessions.append(session);
    return session;
}

QList<SimCaptureSession *> SimCaptureProvider::sessions() const
{
    QList<SimCaptureSession *> alive;
    // The QPointers turn null when a session is deleted, so dead entries are skipped here; they
    // are not removed from m_sessions.
    for (const auto &s : m_sessions) {
        if (s)
            alive.append(s);
    }
    return alive;
}

bool SimCaptureProvider::isAttached(const QString &uniqueId) const { return deviceWithUniqueId(uniqueId).isValid(); }

void SimCaptureProvider::attachDevice(const CaptureDeviceInfo &device, bool notify)
{
    // Removes an entry with the same id first, silently, so ids stay unique and a repeated attach
    // acts as an update. The updated device moves to the end of the list.
    detachDevice(device.uniqueId, false);
    m_devices.append(device);
    if (notify)
        emit deviceWasConnected(device);
}

void SimCaptureProvider::detachDevice(const QString &uniqueId, bool notify)
{
    for (int i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].uniqueId == uniqueId) {
            // Copied out before the signal, as the list entry is gone by then. detachAll passes a
            // reference into that entry, so uniqueId must not be read after this line.
            const CaptureDeviceInfo gone = m_devices.takeAt(i);
            if (notify)
                emit deviceWasDisconnected(gone);
            return;
        }
    }
}

void SimCaptureProvider::detachAll()
{
    // Each pass removes the entry it names, so the loop ends with an empty list.
    while (!m_devices.isEmpty())
        detachDevice(m_devices.first().uniqueId, false);
}

void SimCaptureProvider::changeInputFormat(const CaptureFormat &format) { emit inputPortFormatDescriptionDidChange(format); }
