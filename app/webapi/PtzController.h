#pragma once

#include "WebController.h"

class PtzThread;

// "/ptz": press-and-hold moves through the PTZ thread, absolute position,
// presets, preset pictures and the tracking targets of the professional
// line. Made by the request mapper for one request.
class PtzController : public WebController
{
    Q_OBJECT
public:
    PtzController(PtzThread *ptzThread, int presetId, char *presetImage, int presetImageSize);

    void service(HttpRequest &request, HttpResponse &response) override;

private:
    // Sends one command that is not waited for; false when the bridge
    // dropped it (the busy answer has then been written).
    bool send(HttpResponse &response, int code, const QString &text);
    void refuseParameters(HttpResponse &response);
    bool move(const QByteArray &action, const QString &uvcId);
    void show(HttpResponse &response);

    PtzThread *const ptzThread;
    const char *const presetImage;
    const int presetImageSize;
    const int presetId;
};
