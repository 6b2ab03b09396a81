/*
 * Loads camera plug-ins from a folder and offers their devices and frame streams to the capture
 * side. The first discovery or stream start loads the plug-ins under the mutex, and later calls
 * read the lists built then. Starting a stream installs an observer on the plug-in's host that
 * repacks each sample for the caller's handler; stopping undoes this in two phases, bookkeeping
 * under the mutex and the waiting outside it. Shutdown takes the plug-in list away for good.
 */
#include "DalPlugIns.h"

#include "cmio/CmioPlugInHost.h"

#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDal, "orbicon.platform.dal")

struct DalPlugIns::Loaded
{
    QString path;
    std::shared_ptr<CmioPlugInHost> host; // a stop under way holds it too
    std::vector<CmioPlugInHost::Device> devices;
    std::vector<CaptureDeviceInfo> infos;
    std::vector<QString> streaming;
};

DalPlugIns *DalPlugIns::instance()
{
    static DalPlugIns *plugIns = new DalPlugIns; // one per process, like the plug-ins it holds
    return plugIns;
}

QString DalPlugIns::folder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // An empty variable counts as unset, so the path never starts at the file system root by
    // accident.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/ZoltOrbicon/DAL");
}

// The caller must hold m_mutex; nothing here locks it.
void DalPlugIns::loadOnce()
{
    if (m_loaded)
        return;
    // Set before the work, so a folder that is missing or a plug-in that fails is not tried again
    // in this process.
    m_loaded = true;
    const QDir dir(folder());
    const QStringList files = dir.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
    // Each plug-in gets its own block of object ids: the first starts at 32, the next at 1032. A
    // plug-in that refuses initialization still uses up its block, while one that cannot be loaded
    // does not.
    CMIOObjectID nextId = 32;
    for (const QString &file : files) {
        auto loaded = std::make_shared<Loaded>();
        loaded->path = dir.filePath(file);
        loaded->host = std::make_shared<CmioPlugInHost>();
        QString error;
        if (!loaded->host->load(loaded->path, QStringLiteral("ZoltPlugInMain"), &error)) {
            qCWarning(lcDal).noquote() << "cannot load" << loaded->path << error;
            continue;
        }
        const OSStatus s = loaded->host->initialize(nextId);
        nextId += 1000;
        if (s != 0) {
            qCWarning(lcDal).noquote() << "plug-in" << loaded->path << "refused initialization" << s;
            continue;
        }
        loaded->devices = loaded->host->devices();
        for (const CmioPlugInHost::Device &d : loaded->devices) {
            CaptureDeviceInfo info;
            info.uniqueId = d.uid;
            info.modelId = d.modelUid;
            info.localizedName = d.name;
            info.manufacturer = d.manufacturer;
            info.hasVideo = true;
            // The format is fixed here and not asked of the plug-in. With no ranges listed and
            // both rates at 30, frameRateRanges() yields one range whose two durations are
            // 33333/1000000.
            info.formats = {{1920, 1080, PixelFormat::NV12, 30, 30, {}}};
            loaded->infos.push_back(info);
        }
        qCInfo(lcDal).noquote() << "loaded" << loaded->path << "with" << loaded->devices.size() << "device(s)";
        m_plugIns.push_back(loaded);
    }
}

QList<CaptureDeviceInfo> DalPlugIns::devices()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    loadOnce();
    QList<CaptureDeviceInfo> out;
    for (const auto &p : m_plugIns)
        for (const CaptureDeviceInfo &i : p->infos)
            out << i;
    return out;
}

// Takes m_mutex through devices(), so it must not be called with that mutex held: std::mutex is
// not recursive.
bool DalPlugIns::hasDevice(const QString &uniqueId)
{
    const QList<CaptureDeviceInfo> all = devices();
    return std::any_of(all.cbegin(), all.cend(), [&](const CaptureDeviceInfo &d) { return d.uniqueId == uniqueId; });
}

bool DalPlugIns::startStream(const QString &uniqueId, FrameHandler handler)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    loadOnce();
    for (const auto &p : m_plugIns)
        for (const CmioPlugInHost::Device &d : p->devices) {
            // The check for streams comes first because the calls below use streams.front(), which
            // is undefined on an empty vector.
            if (d.uid != uniqueId || d.streams.empty())
                continue;
            // The stop before cleared the last observer and saw its calls end,
            // so this waits for none under the lock.
            p->host->setSampleObserver([handler](const CmioPlugInHost::Sample &s) {
                // Runs on the host's consumer thread, not on the thread that called startStream.
                // The lambda keeps its own copy of the handler, so the caller's may go out of
                // scope.
                Frame f;
                f.pixelFormat = s.pixelFormat;
                f.width = s.width;
                f.height = s.height;
                f.bytesPerRow[0] = s.bytesPerRow[0];
                f.bytesPerRow[1] = s.bytesPerRow[1];
                // Joins the two planes without a gap, so the second one begins right after the
                // last byte of the first.
                f.bytes = s.planes[0] + s.planes[1];
                f.sequence = s.sequence;
                handler(f);
            });
            if (p->host->copyBufferQueue(d.streams.front()) != 0 ||
                p->host->startStream(d.id, d.streams.front()) != 0)
                return false;
            // Recorded only once both host calls succeeded; stopStream ignores an id that is not
            // in this list.
            p->streaming.push_back(uniqueId);
            return true;
        }
    return false;
}

void DalPlugIns::stopStream(const QString &uniqueId)
{
    struct Stop
    {
        std::shared_ptr<CmioPlugInHost> host;
        CMIOObjectID device;
        CMIOObjectID stream;
    };
    std::vector<Stop> stops;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto &p : m_plugIns)
            for (const CmioPlugInHost::Device &d : p->devices) {
                // Looked up anew for each device, since the erase below invalidates iterators into
                // the vector.
                auto it = std::find(p->streaming.begin(), p->streaming.end(), uniqueId);
                if (d.uid != uniqueId || it == p->streaming.end())
                    continue;
                // Erasing under the mutex claims the stop: a second thread stopping the same id
                // finds no entry and does not stop the stream twice.
                p->streaming.erase(it);
                stops.push_back({p->host, d.id, d.streams.front()});
            }
    }
    // Outside the lock: clearing the observer waits for a frame it is handing on.
    for (const Stop &s : stops) {
        // The stream stops before its observer goes, and both must be done before this returns, so
        // the caller can then release what its handler uses.
        s.host->stopStream(s.device, s.stream);
        s.host->setSampleObserver(nullptr);
    }
}

void DalPlugIns::shutdown()
{
    std::vector<std::shared_ptr<Loaded>> plugIns;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The swap empties the list while m_loaded stays true, so later calls find no devices and
        // load nothing again. Destroying the hosts after the unlock keeps their thread joins from
        // blocking other callers of this class.
        plugIns.swap(m_plugIns);
    }
    // The hosts stop their streams and join their consumers; the plug-ins stay loaded.
    for (auto &p : plugIns)
        p->host.reset();
}
