#include "RequestMapper.h"
#include "LogCategories.h"

#include "GuiStallScope.h"
#include "HttpServer.h"
#include "UpdateController.h"
#include "ZirAgent.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"
#include "httpserver/StaticFileController.h"

#include <QMutexLocker>
#include <QTemporaryFile>

#include <cstring>

namespace {

// How much of a request's path and action the stall meter keeps.
constexpr int kStallLabelPath = 64;
constexpr int kStallLabelAction = 64;

// The upload notification of the request being read on this connection
// thread; taken by service() for the same request.
QString &announcedUpload()
{
    static thread_local QString event;
    return event;
}

// Lets the access rule be asked without answering the request.
struct DiscardingResponse
{
    void setHeader(const QByteArray &, const QByteArray &) {}
    void write(const QByteArray &) {}
};

std::unique_ptr<char[]> copyOf(const char *bytes, int size)
{
    std::unique_ptr<char[]> buffer(new char[size_t(size)]);
    if (size > 0)
        std::memcpy(buffer.get(), bytes, size_t(size));
    return buffer;
}

} // namespace

RequestMapper::RequestMapper(QObject *parent, PtzThread *ptzThread)
    : RequestMapper(parent, ptzThread, ControllerTable::standard())
{
}

RequestMapper::RequestMapper(QObject *parent, PtzThread *ptzThread, ControllerTable controllers)
    : HttpRequestHandler(parent)
    , ptzThread(ptzThread)
    , controllers(std::move(controllers))
{
    frameWanted[0] = 1;
    frameWanted[1] = 1;
    qCDebug(lcWebApi, "[agent]RequestMapper: created");
}

RequestMapper::~RequestMapper()
{
    qCDebug(lcWebApi, "[agent]RequestMapper: deleted");
}

namespace {

bool isApiPath(const QByteArray &path)
{
    static const char *const prefixes[] = {"/list", "/ptz", "/video", "/audio", "/setting", "/update", "/diag"};
    for (const char *prefix : prefixes)
        if (path.startsWith(prefix))
            return true;
    return false;
}

bool isLoopbackPeer(const QHostAddress &peer)
{
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    return peer.isLoopback() || (mapped && QHostAddress(v4).isLoopback());
}

// The one request another machine may make before it has logged in.
bool isLogin(const HttpRequest &request)
{
    return request.getPath().startsWith("/list") && request.getParameter("action") == "login";
}

} // namespace

int RequestMapper::refuseBody(const HttpRequest &head)
{
    // Decided on the head alone, so a refused request never gets to send its body.
    const QByteArray path = head.getPath();
    const QString refused = guard.refusal(head, isApiPath(path));
    if (!refused.isEmpty()) {
        qCWarning(lcWebApi, "RequestMapper: refused the body of %s %s: %s",
                  HttpRequest::escapeControls(head.getMethod()).constData(),
                  HttpRequest::escapeControls(path).constData(), HttpRequest::escapeControls(refused.toUtf8()).constData());
        return 403;
    }
    const QByteArray method = head.getMethod();
    if (isApiPath(path) && method != "GET" && method != "HEAD" && method != "POST")
        return 405;
    // Only the firmware upload takes a multipart body.
    if (head.isMultipart() && !path.startsWith("/update"))
        return 415;
    return 0;
}

bool RequestMapper::answerHead(HttpRequest &head, HttpResponse &response)
{
    const QByteArray path = head.getPath();
    // Every action of these two checks the session first, and the session
    // is decided by the head alone: a refused caller never sends its body.
    const bool sessionFirst =
        (path.startsWith("/update") && controllers.update) || (path.startsWith("/setting") && controllers.setting);
    if (sessionFirst && !ZirAgent::instance()->checkSession(head, response))
        return true;
    if (head.isMultipart() && path.startsWith("/update")) {
        bool idle = false;
        if (!uploadSlotTaken.compare_exchange_strong(idle, true)) {
            qCWarning(lcWebApi, "RequestMapper: refused an upload while another one is running");
            response.setStatus(409, "Conflict");
            response.setHeader("Content-Type", "text/plain; charset=UTF-8");
            response.write("409 Conflict: another upload is running", true);
            return true;
        }
        connect(&head, &QObject::destroyed, this, [this] { uploadSlotTaken.store(false); }, Qt::DirectConnection);
    }
    return false;
}

void RequestMapper::service(HttpRequest &request, HttpResponse &response)
{
    QString upload;
    upload.swap(announcedUpload());

    const QByteArray path = request.getPath();
    const bool apiRequest = isApiPath(path);
    const GuiStallScope::Request stallLabel(
        GuiStallScope::metering() ? HttpRequest::escapeControls(path.left(kStallLabelPath) + ' '
                                                                + request.getParameter("action").left(kStallLabelAction))
                                  : QByteArray());
    const QByteArray method = request.getMethod();
    if (apiRequest && method != "GET" && method != "HEAD" && method != "POST") {
        response.setStatus(405, "Method Not Allowed");
        response.setHeader("Allow", "GET, HEAD, POST");
        response.write("405 Method Not Allowed", true);
        return;
    }
    const QString refused = guard.refusal(request, apiRequest);
    if (!refused.isEmpty()) {
        qCWarning(lcWebApi, "RequestMapper: refused %s %s: %s", HttpRequest::escapeControls(method).constData(),
                  HttpRequest::escapeControls(path).constData(), HttpRequest::escapeControls(refused.toUtf8()).constData());
        response.setStatus(403, "Forbidden");
        response.setHeader("Content-Type", "text/plain; charset=UTF-8");
        response.write("403 Forbidden", true);
        return;
    }
    // Another machine gets nothing of the API, not even the actions the
    // page asks before its session, until it has logged in.
    if (apiRequest && !isLoopbackPeer(request.getPeerAddress()) && !isLogin(request)
        && !ZirAgent::instance()->checkSession(request, response))
        return;

    if (path.startsWith("/list")) {
        servePlain(controllers.list, request, response);
    } else if (path.startsWith("/ptz")) {
        servePtz(request, response);
    } else if (path.startsWith("/video")) {
        serveVideo(request, response);
    } else if (path.startsWith("/audio")) {
        servePlain(controllers.audio, request, response);
    } else if (path.startsWith("/setting")) {
        servePlain(controllers.setting, request, response);
    } else if (path.startsWith("/update")) {
        if (!upload.isEmpty())
            announceUploadIfAccepted(request);
        servePlain(controllers.update, request, response);
    } else if (path.startsWith("/diag")) {
        servePlain(controllers.diag, request, response);
    } else if (staticFileController) {
        staticFileController->service(request, response);
    } else {
        response.setStatus(404, "Not found");
        response.write("404 Not found", true);
    }
}

void RequestMapper::notifyEvent(QString event)
{
    // Only an accepted firmware upload may raise the exit guard, and whether
    // it is one shows only once its parts are read: the request handling
    // decides, for this same request, on this same thread.
    announcedUpload() = event;
}

void RequestMapper::announceUploadIfAccepted(HttpRequest &request)
{
    if (!controllers.update || !request.isMultipart() || request.getParameter("action") != "fwmanualupdate"
        || !request.getUploadedFile("fwFile") || request.getUploadedFile("fwFile")->size() == 0)
        return;
    // A name the controller will not save is no upload: nothing to guard.
    if (UpdateController::uploadFileName(QString::fromUtf8(request.getParameter("filename"))).isEmpty())
        return;
    ZirAgent *agent = ZirAgent::instance();
    DiscardingResponse discard;
    if (!agent->checkSession(request, discard) || !agent->getBusyReply().isEmpty())
        return;
    std::unique_ptr<HttpRequestHandler> controller = controllers.update();
    if (controller)
        controller->notifyEvent(QStringLiteral("FW Update Start"));
}

void RequestMapper::servePlain(const ControllerTable::Plain &make, HttpRequest &request, HttpResponse &response)
{
    std::unique_ptr<HttpRequestHandler> controller = make ? make() : nullptr;
    if (!controller) {
        qCDebug(lcWebApi, "[agent]RequestMapper: no controller for %s",
                HttpRequest::escapeControls(request.getPath()).constData());
        return;
    }
    controller->service(request, response);
}

void RequestMapper::servePtz(HttpRequest &request, HttpResponse &response)
{
    bool ok = false;
    int presetId = request.getParameter("presetid").toInt(&ok);
    if (!ok)
        presetId = 0;
    int bufferId = request.getParameter("bufferid").toInt(&ok);
    if (!ok)
        bufferId = 0;
    const QByteArray action = request.getParameter("action");
    if (bufferId < 0 || bufferId > 9) {
        const QString reply = ZirAgent::instance()->makeResultJson(QStringLiteral("ERROR_PARAMETERS"), false);
        response.setHeader("Content-Type", "application/json");
        response.write(reply.toLocal8Bit());
        return;
    }
    if (action == "getpresetimage" && presetId == -1)
        return;
    if (!controllers.ptz) {
        qCDebug(lcWebApi, "[agent]RequestMapper: no controller for /ptz");
        return;
    }

    // The lock guards only the slot itself: the controller may wait on the
    // GUI thread, which stores images under the same lock.
    std::unique_ptr<char[]> image;
    int imageSize = 0;
    int id = presetId;
    {
        QMutexLocker lock(&presetImageMutex);
        if (action == "show") {
            id = presetImageId[bufferId];
            image = std::move(presetImage[bufferId]); // showing empties the slot
        } else if (presetImage[bufferId]) {
            image = copyOf(presetImage[bufferId].get(), presetImageSize[bufferId]);
        }
        if (image)
            imageSize = presetImageSize[bufferId];
    }
    std::unique_ptr<HttpRequestHandler> controller = controllers.ptz(ptzThread, id, image.get(), imageSize);
    if (controller)
        controller->service(request, response);
}

void RequestMapper::serveVideo(HttpRequest &request, HttpResponse &response)
{
    if (!controllers.video) {
        qCDebug(lcWebApi, "[agent]RequestMapper: no controller for /video");
        return;
    }
    const QString action = QString::fromUtf8(request.getParameter("action"));
    if (action.contains(QLatin1String("show"))) {
        const int index = request.getParameter("streamindex") == "1" ? 1 : 0;
        // The frame is shared, not copied, and written after the lock is
        // released: a client that stops reading only holds its own copy.
        QString uvcId;
        QByteArray frame;
        {
            std::unique_lock<std::mutex> lock(videoMutex);
            // Still wanted: this frame was handed out already.
            if (frameWanted[index] && !videoFrame[index].isEmpty())
                frameStored.wait_for(lock, std::chrono::milliseconds(kNextFrameWaitMs),
                                     [&] { return !frameWanted[index]; });
            uvcId = currentUvcId;
            frame = videoFrame[index];
        }
        // The controller only reads the bytes; data() would detach and copy.
        char *bytes = frame.isNull() ? nullptr : const_cast<char *>(frame.constData());
        std::unique_ptr<HttpRequestHandler> controller =
            controllers.video(uvcId, index, bytes, frame.size(), &frameWanted[index]);
        if (controller)
            controller->service(request, response);
        return;
    }
    QString uvcId;
    {
        std::lock_guard<std::mutex> lock(videoMutex);
        uvcId = currentUvcId;
    }
    std::unique_ptr<HttpRequestHandler> controller = controllers.video(uvcId, 0, nullptr, 0, &frameWanted[0]);
    if (controller)
        controller->service(request, response);
}

void RequestMapper::storeVideoFrame(QString uvcId, int index, const char *bytes, int size, int force)
{
    if (index < 0 || index > 1)
        return;
    if (!bytes || size < 0)
        size = 0;
    if (!force && !frameWanted[index])
        return; // nobody has asked for it: drop without copying
    // Copied before the lock is taken; an empty frame is stored as empty, not null.
    QByteArray frame = size > 0 ? QByteArray(bytes, size) : QByteArray("", 0);
    {
        std::lock_guard<std::mutex> lock(videoMutex);
        if (!force && !frameWanted[index])
            return;
        currentUvcId = uvcId;
        videoFrame[index].swap(frame);
        frameWanted[index] = 0;
    }
    frameStored.notify_all();
}

void RequestMapper::storePresetImage(QString uvcId, int index, const char *bytes, int size)
{
    if (index < 0 || index > 9)
        return;
    if (!bytes || size < 0)
        size = 0;
    QMutexLocker lock(&presetImageMutex);
    {
        std::lock_guard<std::mutex> videoLock(videoMutex);
        currentUvcId = uvcId;
    }
    presetImageSize[index] = size;
    presetImage[index] = copyOf(bytes, size);
    if (size != 0)
        presetImageId[index] = index;
}

bool RequestMapper::isFrameWanted(int index) const
{
    return index >= 0 && index <= 1 && frameWanted[index] != 0;
}

QByteArray RequestMapper::storedFrame(int index, bool *isNull)
{
    QByteArray frame;
    if (index >= 0 && index <= 1) {
        std::lock_guard<std::mutex> lock(videoMutex);
        frame = videoFrame[index];
    }
    if (isNull)
        *isNull = frame.isNull();
    return frame;
}

QByteArray RequestMapper::storedPresetImage(int index, bool *isNull)
{
    QMutexLocker lock(&presetImageMutex);
    const bool null = index < 0 || index > 9 || !presetImage[index];
    if (isNull)
        *isNull = null;
    return null ? QByteArray() : QByteArray(presetImage[index].get(), presetImageSize[index]);
}

int RequestMapper::storedPresetImageId(int index)
{
    QMutexLocker lock(&presetImageMutex);
    return index >= 0 && index <= 9 ? presetImageId[index] : 0;
}

QString RequestMapper::getCurrentUvcId()
{
    std::lock_guard<std::mutex> lock(videoMutex);
    return currentUvcId;
}
