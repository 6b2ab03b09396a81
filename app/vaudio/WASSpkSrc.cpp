/*
 * Turns the audio relay's callback into a Qt signal. The callback holds the shared Relay instead
 * of the object, so the mutex outlives the object and a late call finds no owner and drops its
 * buffer.
 */
#include "WASSpkSrc.h"

#include "XPCQtWrapper.h"
#include "audio/PcmBackend.h"

#include <mutex>

const QString WASSpkSrc::VirtualSpeakerOutputName = QStringLiteral("Virtual Speaker (Zolt VSpk Device)");

// The relay may call back while the object is being destroyed; the owner
// pointer is cleared under the lock before that.
struct WASSpkSrc::Relay
{
    std::mutex lock;
    WASSpkSrc *owner = nullptr;
};

WASSpkSrc::WASSpkSrc() : m_relay(std::make_shared<Relay>())
{
    m_relay->owner = this;
    std::shared_ptr<Relay> relay = m_relay;
    XPCQtWrapper::instance().SetAudioBufferCallback([relay](const char *bytes, int length) {
        // A deep copy, because queued receivers read it after the callback has returned; a
        // negative length becomes an empty buffer.
        const QByteArray buffer(bytes, length > 0 ? length : 0);
        std::lock_guard<std::mutex> guard(relay->lock);
        if (relay->owner)
            emit relay->owner->dataRawReadyAry(buffer, true);
    });
}

WASSpkSrc::~WASSpkSrc()
{
    {
        // Waits for a callback in progress, since that emits while holding this lock.
        std::lock_guard<std::mutex> guard(m_relay->lock);
        m_relay->owner = nullptr;
    }
    quit();
    wait();
}

bool WASSpkSrc::isDefaultOutputVirtualSpeaker(PcmDeviceInfo &out)
{
    out = PcmBackend::shared()->defaultOutputDevice();
    return out.deviceName().contains(VirtualSpeakerOutputName);
}
