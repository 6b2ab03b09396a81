/*
 * Connects a replaceable callback to the shared relay wrapper and passes microphone bytes the
 * other way.
 */
#include "XPCQtWrapper.h"

#include "LogCategories.h"
#include "XPCWrapper.h"

#include <QByteArray>

XPCQtWrapper &XPCQtWrapper::instance()
{
    static XPCQtWrapper wrapper;
    return wrapper;
}

XPCQtWrapper::~XPCQtWrapper()
{
    // An instance that never set a callback, perhaps one used only to send, must not remove
    // another's block.
    if (m_installed)
        XPCWrapper::sharedInstance()->setAudioBufferBlock(nullptr);
}

void XPCQtWrapper::SetAudioBufferCallback(Callback callback)
{
    qCDebug(lcMedia, "%s", "SetAudioBufferCallback");
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_callback = std::move(callback);
        m_installed = true;
    }
    XPCWrapper::sharedInstance()->setAudioBufferBlock([this](const char *bytes, int length) { deliver(bytes, length); });
}

void XPCQtWrapper::deliver(const char *bytes, int length)
{
    // Copied under the lock and called outside it, so a callback may install a new one without
    // deadlock.
    Callback callback;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        callback = m_callback;
    }
    if (callback)
        callback(bytes, length);
}

void XPCQtWrapper::notifyMicrophoneData(const char *bytes, int length)
{
    XPCWrapper::sharedInstance()->notifyMicrophoneData(QByteArray(bytes, length > 0 ? length : 0));
}
