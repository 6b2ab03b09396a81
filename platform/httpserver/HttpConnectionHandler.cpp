/*
 * Serves one client connection at a time on a thread of its own. Other threads hand over a socket
 * or ask for an idle close by posting events, which customEvent() handles on the connection
 * thread. From there readRequests() parses input, lets the request handler answer, and keeps or
 * closes the connection. Timers limit silence, the time for a request head, the body's speed and
 * the wait for a refused client. Closing ends in disconnected(), which resets the state and clears
 * busy for the next connection.
 */
#include "HttpConnectionHandler.h"

#include "HttpRequest.h"
#include "HttpRequestHandler.h"
#include "HttpResponse.h"
#include "HttpTrace.h"

#include <QTcpSocket>
#include <QTimer>

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <new>

#include <sys/socket.h>
#include <unistd.h>

// The timers are children of this object, so moveToThread() takes them along and they run on the
// connection thread. The object itself can have no parent, as Qt does not move objects that have
// one.
HttpConnectionHandler::HttpConnectionHandler(const HttpConnectionSettings &settings,
                                             HttpRequestHandler *requestHandler)
    : settings(settings)
    , requestHandler(requestHandler)
    , readTimer(new QTimer(this))
    , headTimer(new QTimer(this))
    , bodyTimer(new QTimer(this))
    , lingerTimer(new QTimer(this))
{
    readTimer->setSingleShot(true);
    connect(readTimer, &QTimer::timeout, this, &HttpConnectionHandler::readTimeout);
    headTimer->setSingleShot(true);
    connect(headTimer, &QTimer::timeout, this, &HttpConnectionHandler::headTimeout);
    bodyTimer->setSingleShot(true);
    connect(bodyTimer, &QTimer::timeout, this, &HttpConnectionHandler::bodyRateCheck);
    lingerTimer->setSingleShot(true);
    connect(lingerTimer, &QTimer::timeout, this, &HttpConnectionHandler::lingerTimeout);
    thread.setObjectName(QStringLiteral("HttpConnection"));
    // Handed out only once its thread runs with its event dispatcher, so a
    // connection posted from any thread (the listener's accept thread) finds
    // it; the standard lock makes that order visible to ThreadSanitizer too.
    std::mutex startMutex;
    std::condition_variable startedCondition;
    bool started = false;
    // Without a context object the lambda runs directly on the new thread. It refers to locals of
    // this constructor, which therefore waits for it and then disconnects it.
    const QMetaObject::Connection link = connect(
        &thread, &QThread::started, [&startMutex, &startedCondition, &started] {
            std::lock_guard<std::mutex> lock(startMutex);
            started = true;
            startedCondition.notify_all();
        });
    thread.start();
    {
        std::unique_lock<std::mutex> lock(startMutex);
        // The predicate covers a thread that has started before the wait begins.
        startedCondition.wait(lock, [&started] { return started; });
    }
    disconnect(link);
    moveToThread(&thread);
    qCDebug(lcHttpTrace, "[agent]HttpConnectionHandler (%p): thread started", static_cast<void *>(this));
}

HttpConnectionHandler::~HttpConnectionHandler()
{
    // The socket and timer belong to the connection thread: release them
    // there, take the object back, then end the thread.
    QThread *here = QThread::currentThread();
    // A blocking call to the own thread would deadlock, hence the comparison with the current one.
    if (thread.isRunning() && here != &thread)
        QMetaObject::invokeMethod(this, [this, here] { shutdown(here); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    // Sockets handed over too late for the thread to take.
    for (const qintptr socketDescriptor : mailbox)
        ::close(int(socketDescriptor));
    qCDebug(lcHttpTrace, "[agent]HttpConnectionHandler (%p): thread stopped", static_cast<void *>(this));
}

// Has to run on the connection thread: timers can be stopped only on their own thread, and
// moveToThread() can only push an object away from the current one.
void HttpConnectionHandler::shutdown(QThread *target)
{
    readTimer->stop();
    headTimer->stop();
    bodyTimer->stop();
    lingerTimer->stop();
    delete currentRequest;
    currentRequest = nullptr;
    if (socket) {
        // abort() can run disconnected() at once, which leaves socket null; deleting null then
        // does nothing.
        socket->abort();
        delete socket;
        socket = nullptr;
    }
    moveToThread(target);
}

namespace {
const QEvent::Type kTakeConnection = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kCloseIfIdle = QEvent::Type(QEvent::registerEventType());
} // namespace

void HttpConnectionHandler::takeConnection(qintptr socketDescriptor)
{
    // Allocated before the descriptor is stored: if this throws, the mailbox is unchanged and the
    // descriptor still belongs to the caller. The event is only a wake-up call, so a descriptor
    // whose event is never handled stays in the mailbox for the destructor to close.
    auto *wake = new QEvent(kTakeConnection);
    {
        std::lock_guard<std::mutex> lock(mailboxMutex);
        mailbox.push_back(socketDescriptor);
    }
    QCoreApplication::postEvent(this, wake);
}

// Only posts the request. Whether the connection is idle is decided on its own thread, where
// socket and currentRequest cannot change during the test.
void HttpConnectionHandler::closeIfIdle()
{
    QCoreApplication::postEvent(this, new QEvent(kCloseIfIdle));
}

void HttpConnectionHandler::customEvent(QEvent *event)
{
    if (event->type() == kCloseIfIdle) {
        // Idle means that at least one answer has been given, no request is under way and no input
        // waits. A new client that has not yet sent its first request is left alone.
        if (socket && !lingering && answeredOnConnection > 0 && !currentRequest && socket->bytesAvailable() == 0) {
            qCDebug(lcHttpTrace, "[agent]HttpConnectionHandler (%p): idle connection closed, the pool is nearly full",
                    static_cast<void *>(this));
            closeConnection();
        }
        return;
    }
    if (event->type() != kTakeConnection)
        return;
    std::vector<qintptr> sockets;
    {
        std::lock_guard<std::mutex> lock(mailboxMutex);
        // Swapped out under the lock, so that connections are handled without holding up a thread
        // that calls takeConnection(). A later event may then find the mailbox empty, which is
        // fine.
        sockets.swap(mailbox);
    }
    for (const qintptr socketDescriptor : sockets)
        handleConnection(socketDescriptor);
}

void HttpConnectionHandler::handleConnection(qintptr socketDescriptor)
{
    qCDebug(lcHttpTrace, "[agent]HttpConnectionHandler (%p): handle new connection", static_cast<void *>(this));
    socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        qWarning("HttpConnectionHandler: cannot take the connection: %s", qPrintable(socket->errorString()));
        delete socket;
        socket = nullptr;
        // No disconnected() will follow for this socket, so the handler is released here.
        busy.store(false);
        return;
    }
    // Answers are small and come in several writes on a kept-alive connection.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnectionHandler::read);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnectionHandler::disconnected);
    answeredOnConnection = 0;
    // Also covers a client that connects and sends nothing; it is closed without an answer.
    readTimer->start(settings.readTimeout);
    if (socket->bytesAvailable() > 0)
        read();
}

void HttpConnectionHandler::read()
{
    // The request has been refused already; input is read only to be dropped.
    if (lingering) {
        socket->readAll();
        return;
    }
    // Memory running out for one connection ends that connection only.
    try {
        readRequests();
    } catch (const std::bad_alloc &) {
        qWarning("HttpConnectionHandler: out of memory while serving a request");
        // Frees the request's memory before the answer is built. With no current request,
        // closeConnection() also takes its plain path without lingering.
        delete currentRequest;
        currentRequest = nullptr;
        answerError(503);
        closeConnection();
    }
}

// Each pass reads a portion of the current request, so one call may serve several requests that
// arrived together. The socket is tested anew each time, as closing sets it to null.
void HttpConnectionHandler::readRequests()
{
    while (socket && socket->bytesAvailable() > 0) {
        if (!currentRequest) {
            currentRequest = new HttpRequest(settings.maxRequestSize, settings.maxMultiPartSize, this);
            continueSent = false;
            bodyAdmitted = false;
            // Started once per request and not extended by further input, unlike readTimer. A
            // client that sends its head byte by byte still runs into it.
            headTimer->start(settings.headTimeout);
        }
        currentRequest->readFromSocket(socket);

        const HttpRequest::RequestStatus status = currentRequest->getStatus();
        if (status != HttpRequest::WaitForRequest && status != HttpRequest::WaitForHeader)
            headTimer->stop();
        // Asked once per request, when the head is known and the body is still to come, so an
        // unwanted body is refused before it is read to its end.
        if (status == HttpRequest::WaitForBody && !bodyAdmitted) {
            const int refusal = requestHandler->refuseBody(*currentRequest);
            if (refusal != 0) {
                answerError(refusal);
                closeConnection();
                return;
            }
            if (answerHeadOnly())
                return;
            bodyAdmitted = true;
            if (settings.minBodyRate > 0) {
                bodyClock.start();
                // The first check comes after headTimeout, the head start that bodyRateCheck()
                // grants in any case.
                bodyTimer->start(settings.headTimeout);
            }
            // Only a multipart body raises it, once all of it is read.
            if (currentRequest->isMultipart())
                connect(currentRequest, &HttpRequest::ManualFWUpdate, this,
                        &HttpConnectionHandler::slotManualFWUpdate);
        }

        switch (status) {
        case HttpRequest::AbortSize:
            answerError(413);
            closeConnection();
            return;
        case HttpRequest::AbortBroken:
            answerError(400);
            closeConnection();
            return;
        case HttpRequest::Complete:
            break;
        default:
            // continueSent limits this to once per request, however many portions follow.
            if (currentRequest->expectsContinue() && !continueSent) {
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                socket->flush();
                continueSent = true;
            }
            readTimer->start(settings.readTimeout);
            // Body data already received is taken at once. While the head is incomplete, the loop
            // waits for the next readyRead even if bytes are left.
            if (status == HttpRequest::WaitForBody && socket->bytesAvailable() > 0)
                continue;
            return;
        }

        // Stopped before the handler runs: if it blocked for long, the timers would be found
        // expired as soon as the event loop ran again.
        readTimer->stop();
        bodyTimer->stop();
        bool keepAlive = currentRequest->isKeepAlive();
        {
            HttpResponse response(socket);
            if (currentRequest->getMethod() == "HEAD")
                response.setHeadOnly(true);
            // Persistence is the default in HTTP/1.1, so it is announced only to clients of other
            // versions.
            if (!keepAlive)
                response.setHeader("Connection", "close");
            else if (currentRequest->getVersion() != "HTTP/1.1")
                response.setHeader("Connection", "Keep-Alive");
            requestHandler->service(*currentRequest, response);
            // A handler that did not finish its answer gets it finished with an empty last part.
            if (!response.hasSentLastPart())
                response.write(QByteArray(), true);
            // The handler can end a kept-alive connection by setting this header itself, in upper
            // or lower case.
            if (response.getHeader("Connection").toLower() == "close" || !response.isConnected())
                keepAlive = false;
        }
        // Gone before closeConnection(), which would otherwise take the request for an unfinished
        // one and linger.
        delete currentRequest;
        currentRequest = nullptr;
        ++answeredOnConnection;
        if (!keepAlive) {
            closeConnection();
            return;
        }
        // The handler may have blocked for a while; the silence counts from now.
        readTimer->start(settings.readTimeout);
    }
}

// Offers the handler a request whose body has not been read. If it answers, the connection always
// closes, because the unread body would otherwise be taken for the next request. currentRequest is
// still set at that point, so closeConnection() lingers while the client sends on. If it declines,
// the response object is dropped and reading goes on.
bool HttpConnectionHandler::answerHeadOnly()
{
    bool answered = false;
    {
        HttpResponse response(socket);
        response.setHeader("Connection", "close");
        answered = requestHandler->answerHead(*currentRequest, response);
        if (answered && !response.hasSentLastPart())
            response.write(QByteArray(), true);
    }
    if (answered)
        closeConnection();
    return answered;
}

void HttpConnectionHandler::slotManualFWUpdate()
{
    requestHandler->notifyEvent(QStringLiteral("FW Update Start"));
}

// Writes straight to the socket, without HttpResponse. Status line and body share the same text: a
// reason of 8 characters gives 3 + 1 + 8 = 12 bytes, so Content-Length is 12. Nothing is written
// once the socket has left the connected state.
void HttpConnectionHandler::answerError(int statusCode)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray reason = HttpResponse::reasonPhrase(statusCode);
    const QByteArray body = QByteArray::number(statusCode) + ' ' + reason;
    socket->write("HTTP/1.1 " + body + "\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->flush();
}

void HttpConnectionHandler::readTimeout()
{
    qCDebug(lcHttpTrace, "[agent]HttpConnectionHandler (%p): read timeout occurred", static_cast<void *>(this));
    // Only a request that has begun gets a 408; a silent kept-alive connection just closes.
    if (currentRequest && currentRequest->getStatus() != HttpRequest::WaitForRequest)
        answerError(408);
    closeConnection();
}

void HttpConnectionHandler::headTimeout()
{
    qCDebug(lcHttpTrace, "[agent]HttpConnectionHandler (%p): request head not complete in time",
            static_cast<void *>(this));
    answerError(408);
    closeConnection();
}

void HttpConnectionHandler::bodyRateCheck()
{
    if (!socket || !currentRequest || lingering || settings.minBodyRate <= 0)
        return;
    // Each byte received buys time. With a headTimeout of 10000 ms, a rate of 1000 bytes/s and
    // 50000 bytes read, 60000 ms are allowed. After 20000 ms the next check is set 40000 ms ahead.
    // The cap of 60000 ms also keeps the delay within int.
    const qint64 allowedMs = settings.headTimeout + currentRequest->bodyBytesRead() * 1000 / settings.minBodyRate;
    const qint64 elapsed = bodyClock.elapsed();
    if (elapsed < allowedMs) {
        bodyTimer->start(int(qMin<qint64>(allowedMs - elapsed, 60000)));
        return;
    }
    qWarning("HttpConnectionHandler: request body slower than %d bytes/s, connection closed", settings.minBodyRate);
    answerError(408);
    closeConnection();
}

// Ends the connection in one of three ways: at once if the socket is already down, normally if no
// request is pending, or by lingering after a refusal. The first two can set socket to null before
// returning, so callers must not use it afterwards.
void HttpConnectionHandler::closeConnection()
{
    if (!socket)
        return;
    readTimer->stop();
    headTimer->stop();
    bodyTimer->stop();
    socket->readAll(); // unread input would turn the close into a reset and lose the answer
    // A socket that is already down sends no further disconnected signal, so the slot is called by
    // hand.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        disconnected();
        return;
    }
    if (!currentRequest || lingering) {
        // Sends what is still buffered before it closes; disconnected() follows by signal.
        socket->disconnectFromHost();
        return;
    }
    // The request was refused before its end: its client may still be
    // sending, and a close with its bytes unread would be a reset that can
    // take the answer with it. The answer leaves, then the write side
    // closes; what comes is dropped until the client closes or time is up.
    delete currentRequest;
    currentRequest = nullptr;
    lingering = true;
    connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnectionHandler::halfCloseWhenSent);
    // Not restarted by input, so a client that keeps sending cannot prolong the wait.
    lingerTimer->start(settings.lingerTimeout);
    socket->flush();
    // The flush may have emptied the buffer already, and then no further bytesWritten would arrive
    // to trigger this.
    halfCloseWhenSent();
}

// Waits until the whole answer has left Qt's buffer, then closes the sending direction alone, so
// reading can go on. halfClosed keeps later bytesWritten signals from repeating it.
void HttpConnectionHandler::halfCloseWhenSent()
{
    if (!socket || !lingering || halfClosed || socket->bytesToWrite() > 0)
        return;
    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    halfClosed = true;
}

void HttpConnectionHandler::lingerTimeout()
{
    if (!socket)
        return;
    qCDebug(lcHttpTrace, "[agent]HttpConnectionHandler (%p): refused client still sending, connection closed",
            static_cast<void *>(this));
    socket->readAll();
    socket->abort();
    // If abort() has already run this slot through the signal, socket is null and the call returns
    // at once.
    disconnected();
}

// The common end of a connection. It may be reached twice, by signal and by direct call; the null
// test makes the second one do nothing.
void HttpConnectionHandler::disconnected()
{
    if (!socket)
        return;
    qCDebug(lcHttpTrace, "[agent]HttpConnectionHandler (%p): disconnected", static_cast<void *>(this));
    readTimer->stop();
    headTimer->stop();
    bodyTimer->stop();
    lingerTimer->stop();
    lingering = false;
    halfClosed = false;
    delete currentRequest;
    currentRequest = nullptr;
    // This can run inside a signal of the socket itself, so the deletion waits for the event loop.
    socket->deleteLater();
    socket = nullptr;
    // Comes last: once busy is false, another connection may be handed over, and it must find the
    // state reset.
    busy.store(false);
}
