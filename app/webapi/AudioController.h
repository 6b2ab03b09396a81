#pragma once

#include "WebController.h"

#include <QByteArrayList>

// "/audio": speaker volume and mute, microphone mute and the speaker dump of
// the page's current camera. Made by the request mapper for one request, on
// its connection thread; never refused while the application is busy.
class AudioController : public WebController
{
    Q_OBJECT
public:
    AudioController();

    void service(HttpRequest &request, HttpResponse &response) override;

    // The action names in the order they are tried.
    static QByteArrayList actionNames();
};
