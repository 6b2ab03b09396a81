/*
 * Pulls a picture in packets from the camera, joins them in one reused buffer and passes it to the
 * callback, in a loop on its own thread. The index, the stop flag and the pause are atomic because
 * other threads set them while the loop reads them.
 */
#include "IfStreamWide.h"

#include "CameraModelRules.h"
#include "HidPacketPull.h"
#include "UVCZirRegistry.h"

#include <cstring>

IfStreamWide::IfStreamWide(VideoFrameCallback callback) : m_callback(callback) {}

// The flag ends the loop, since run has no event loop for quit to end; wait then covers the pull
// or pause in progress.
IfStreamWide::~IfStreamWide()
{
    m_stop.store(true);
    quit();
    wait();
}

void IfStreamWide::start(int zirId)
{
    m_zirId.store(zirId);
    m_stop.store(false);
    QThread::start(QThread::InheritPriority);
}

void IfStreamWide::stop()
{
    m_stop.store(true);
}

int IfStreamWide::pullWideView()
{
    UVCZirPtr zir = getUVCZirInstance(m_zirId.load());
    if (!zir || !CameraModelRules::sendsWideView(zir->getDeviceInfo().name))
        return 0;
    HidPacketPull::Config c;
    c.tag = 18;
    c.replyWaitMs = 150;
    c.next[0] = 1;
    c.fixedLength = false;
    c.sendError = "Set cmd error";
    c.readError = "Get cmd error";
    c.tagError = "report error cmdtag 0x%x data %d %d %d";
    c.deviceError = "rev 0xeeee error";
    c.orderError = "data error no = %d index =%d";
    c.stop = &m_stop;
    const int size = HidPacketPull::run(*zir, c, [this](int offset, const unsigned char *payload, int length, int count) {
        // Room for count packets at full payload, so shorter packets fit as well; the buffer grows
        // but never shrinks.
        const int needed = count * HidPacketPull::kMaxPayload;
        if (!m_picture || m_capacity < needed) {
            m_picture.reset(new unsigned char[size_t(needed)]);
            m_capacity = needed;
        }
        // A device whose packets add up to more than its count announced is refused.
        if (offset < 0 || offset + length > m_capacity)
            return false;
        std::memcpy(m_picture.get() + offset, payload, size_t(length));
        return true;
    });
    // Negative results become 0, which run takes as no picture.
    return size > 0 ? size : 0;
}

void IfStreamWide::run()
{
    while (!m_stop.load()) {
        const int size = pullWideView();
        if (m_callback && size != 0)
            m_callback(m_picture.get(), 1280, 720, unsigned(size), 1, 0, 0);
        QThread::msleep(unsigned(m_intervalMs.load()));
    }
}
