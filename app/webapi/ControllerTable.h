#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class HttpRequestHandler;
class PtzThread;

// How RequestMapper makes the controller of each path, one per request. A
// controller Part plugs its class in through standard(); a path without a
// controller yet gets an empty answer.
struct ControllerTable
{
    using Plain = std::function<std::unique_ptr<HttpRequestHandler>()>;
    using Ptz = std::function<std::unique_ptr<HttpRequestHandler>(PtzThread *ptzThread, int presetId,
                                                                  char *imageBuffer, int imageSize)>;
    using Video = std::function<std::unique_ptr<HttpRequestHandler>(
        QString uvcId, int streamIndex, char *frameBuffer, int frameSize, std::atomic<quint8> *frameWanted)>;

    Plain list;    // "/list"
    Ptz ptz;       // "/ptz"
    Video video;   // "/video"
    Plain audio;   // "/audio"
    Plain setting; // "/setting"
    Plain update;  // "/update", and the upload notification
    Plain diag;    // "/diag"

    // The application's controllers.
    static ControllerTable standard();
};
