// ZoltStream: composing the kept sources into one frame for the relay.
#include "ZoltStream.h"

#include "PlugInLog.h"
#include "SystemInfo.h"

#include "StreamUtilities.h"
#include "SwiftStreamConverter.h"
#include "cmio/CmioTypes.h"

#include <algorithm>
#include <vector>

float ZoltStream::compositeIntervalFor(float totalCPUInUse)
{
    int rate = 30;
    if (totalCPUInUse >= 70.0f)
        rate = 10;
    else if (totalCPUInUse >= 50.0f)
        rate = 15;
    return 1.0f / float(rate);
}

bool ZoltStream::compositeIsDue(const CompositeClock &clock, quint64 nowNs, float interval, CompositeClock *next)
{
    const quint64 intervalNs = quint64(double(interval) * 1e9);
    const quint64 toleranceNs = quint64(double(intervalNs) * kCompositeCapTolerance);
    const quint64 spacing = intervalNs - toleranceNs;
    if (nowNs < clock.slotNs + spacing || nowNs < clock.lastNs + spacing)
        return false;
    // The next interval counts from the end of this one, not from the frame,
    // so frames a little early never add up to more than the cap; a late one
    // takes at most the tolerance with it.
    next->slotNs = std::max(clock.slotNs + intervalNs, nowNs > toleranceNs ? nowNs - toleranceNs : 0);
    next->lastNs = nowNs;
    return true;
}

void ZoltStream::handleMultiStreamOfWidth(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    // Only the relay's connection thread composes: no other writer.
    const quint64 now = Cmio::hostTimeNs();
    CompositeClock next;
    if (!compositeIsDue({m_compositeSlot.load(), m_multipStreamFrameTime.load()}, now,
                        compositeIntervalFor(SystemInfo::shared()->totalCPUInUse()), &next))
        return;
    m_compositeSlot = next.slotNs;
    m_multipStreamFrameTime = next.lastNs;
    // One read of the settings for the whole pass: layout and sequence of
    // the same file state.
    const QVariant director = settings().value(QStringLiteral("smart_director_setting"));
    const int layout = smartDirectorLayoutIn(director);
    qint64 mode = qint64(layout);
    m_smartDirectorMode = mode;
    const QStringList sequence = devicesSequenceIn(director);
    if (mode == 0 && sequence.size() == 2) {
        mode = 1;
        m_smartDirectorMode = mode;
    }
    // The output has the size of the frame that triggered the pass; the
    // compositor writes exactly that and skips sources of another size.
    const int size = width * height * 3 / 2;
    const double ms = SwiftStreamConverter::shared()->measureSpeedFor(QStringLiteral("Yuv halve and stick process"), [&] {
        std::unique_lock<std::mutex> lock(m_mapLock);
        if (m_rtspBuffers.isEmpty())
            return;
        // One output buffer kept for every composite: a fresh 3 MB block
        // each time costs its page faults again.
        // Every layout paints the whole picture first, so it is cleared
        // only when its size changes.
        std::vector<uchar> &out = m_compositeBuffer;
        if (out.size() != size_t(size))
            out.assign(size_t(size), 0);
        switch (mode) {
        case 0:
        case 10:
            StreamUtilities::HandleDefaultStreams(m_rtspBuffers, out.data(), long(mode), sequence, width, height);
            break;
        case 1:
            StreamUtilities::HandleDualStreams(m_rtspBuffers, out.data(), long(layout), sequence, width,
                                               height);
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            StreamUtilities::HandlePipeStreams(m_rtspBuffers, out.data(), long(mode), sequence, width, height);
            break;
        case 6:
        case 7:
        case 8:
        case 9:
            StreamUtilities::HandleStackStreams(m_rtspBuffers, out.data(), long(mode), sequence, width, height);
            break;
        default:
            ZVZ_LOG("Get unspecified layout mode: %ld", long(mode));
            return;
        }
        const QByteArray composite(reinterpret_cast<const char *>(out.data()), size);
        lock.unlock();
        m_relay->broadcastSmartDirectorFrameData(composite, width, height, width, width / 2);
    });
    m_wasteTime = ms;
}
