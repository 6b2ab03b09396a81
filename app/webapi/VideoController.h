#pragma once

#include "WebController.h"

#include <QByteArrayList>
#include <QJsonValue>
#include <QString>

#include <atomic>

// "/video": the page's live preview frames (any action that is not one of
// the named ones gets the stored frame of its stream), the start, stop,
// pause, resume and quality of the camera video, the people count, and the
// stream modes (virtual camera, keystone, smart gallery, smart director).
// Made by the request mapper for one request on its connection thread; the
// frame bytes and the frame-wanted flag belong to the mapper.
class VideoController : public WebController
{
    Q_OBJECT
public:
    VideoController(const QString &uvcId, int streamIndex, char *frameBytes, int frameSize,
                    std::atomic<quint8> *frameWanted);

    void service(HttpRequest &request, HttpResponse &response) override;

    // The named actions in the order they are tried.
    static QByteArrayList actionNames();
    // "dual" 1 ... "stack_r" 9; anything else 0.
    static int layoutNumber(const QString &layout);

private:
    void answer(HttpResponse &response, const QString &reason, bool result, const QString &key = QString(),
                const QJsonValue &value = QJsonValue(), const QString &key2 = QString(),
                const QJsonValue &value2 = QJsonValue(), bool log = true);
    void answerStart(HttpResponse &response, int result);
    void frameReply(HttpRequest &request, HttpResponse &response);
    void setQuality(HttpRequest &request, HttpResponse &response);
    void wantFrame();

    QString cameraIdHeader;
    int streamIndex = 0;
    char *frameBytes = nullptr;
    int frameSize = 0;
    std::atomic<quint8> *frameWanted = nullptr;
};
