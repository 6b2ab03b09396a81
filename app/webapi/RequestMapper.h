#pragma once

#include "ControllerTable.h"
#include "WebAccessGuard.h"

#include "httpserver/HttpRequestHandler.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class PtzThread;

// The one request handler of the listener: sends each path to its
// controller (first matching prefix of "/list", "/ptz", "/video", "/audio",
// "/setting", "/update", "/diag", case-sensitive) and everything else to the
// static files. Keeps the frames the page polls for: one mailbox per live
// stream, filled only when the viewer has asked for the next frame, and ten
// preset-image slots. A viewer that asks again before the next frame came
// waits for it (at most kNextFrameWaitMs), so it can ask at once and gets
// every frame the camera sends, never the same one twice in a row. The GUI thread stores; connection threads take a copy
// of a frame under the lock and write it after releasing the lock, so a slow
// reader never holds up a store or another request.
class RequestMapper : public HttpRequestHandler
{
    Q_OBJECT
public:
    RequestMapper(QObject *parent, PtzThread *ptzThread);
    RequestMapper(QObject *parent, PtzThread *ptzThread, ControllerTable controllers);
    ~RequestMapper() override;

    void service(HttpRequest &request, HttpResponse &response) override;
    void notifyEvent(QString event) override;
    int refuseBody(const HttpRequest &head) override;
    bool answerHead(HttpRequest &head, HttpResponse &response) override;

    // Mailbox writes, called on the GUI thread; the bytes are copied.
    void storeVideoFrame(QString uvcId, int index, const char *bytes, int size, int force);
    void storePresetImage(QString uvcId, int index, const char *bytes, int size);

    WebAccessGuard &accessGuard() { return guard; }

    // For the owner and tests: the state of the mailboxes.
    bool isFrameWanted(int index) const;
    QByteArray storedFrame(int index, bool *isNull = nullptr);
    QByteArray storedPresetImage(int index, bool *isNull = nullptr);
    int storedPresetImageId(int index);
    QString getCurrentUvcId();
    // An upload is being read or served.
    bool isUploadRunning() const { return uploadSlotTaken.load(); }

private:
    void servePtz(HttpRequest &request, HttpResponse &response);
    void serveVideo(HttpRequest &request, HttpResponse &response);
    void servePlain(const ControllerTable::Plain &make, HttpRequest &request, HttpResponse &response);
    void announceUploadIfAccepted(HttpRequest &request);

    static constexpr int kNextFrameWaitMs = 300;

    std::mutex videoMutex; // a standard lock: ThreadSanitizer sees it
    std::condition_variable frameStored; // with videoMutex
    QMutex presetImageMutex;
    std::atomic<quint8> frameWanted[2];
    PtzThread *const ptzThread;
    QString currentUvcId;
    QByteArray videoFrame[2]; // under videoMutex; null until the first store
    std::unique_ptr<char[]> presetImage[10];
    int presetImageSize[10] = {};
    int presetImageId[10] = {};

    const ControllerTable controllers;
    WebAccessGuard guard;
    // Held by the one upload being read or served, until its request is gone.
    std::atomic<bool> uploadSlotTaken {false};
};
