#pragma once

#include "CaptureTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CmioPlugInHost;

// The camera plug-ins of the DAL folder (folder()), loaded
// once per process at the first discovery, and their devices as capture
// devices. A session that opens one of them starts the plug-in's stream
// and gets its frames, one call per frame on the plug-in host's consumer
// thread.
class DalPlugIns
{
public:
    struct Frame
    {
        quint32 pixelFormat = 0;
        int width = 0;
        int height = 0;
        int bytesPerRow[2] = {0, 0};
        QByteArray bytes; // every plane, back to back
        quint64 sequence = 0;
    };
    using FrameHandler = std::function<void(const Frame &)>;

    static DalPlugIns *instance();
    // $XDG_DATA_HOME/ZoltOrbicon/DAL (XDG_DATA_HOME defaults to ~/.local/share).
    static QString folder();

    QList<CaptureDeviceInfo> devices();
    bool hasDevice(const QString &uniqueId);
    // False for a device of no plug-in or a stream the plug-in refused.
    bool startStream(const QString &uniqueId, FrameHandler handler);
    void stopStream(const QString &uniqueId);
    // Stops every stream and the consumer threads (the process's end).
    void shutdown();

private:
    DalPlugIns() = default;
    void loadOnce();
    struct Loaded;

    std::mutex m_mutex;
    bool m_loaded = false;
    std::vector<std::shared_ptr<Loaded>> m_plugIns;
};
