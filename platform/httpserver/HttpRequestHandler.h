#pragma once

#include <QObject>
#include <QString>

class HttpRequest;
class HttpResponse;

// Base of every request handler. The listener's connection threads call
// service() directly, several at a time, so a handler shared between
// connections must guard its own state.
class HttpRequestHandler : public QObject
{
    Q_OBJECT
public:
    explicit HttpRequestHandler(QObject *parent = nullptr);
    ~HttpRequestHandler() override;

    // Answers one request. The base answers 501.
    virtual void service(HttpRequest &request, HttpResponse &response);

    // Events the kit raises while a request is being read, on the
    // connection's thread, before service() runs for that request
    // ("FW Update Start" when a multipart body has arrived). The base ignores them.
    virtual void notifyEvent(QString event);

    // Called once the head of a request with a body has arrived, before any
    // body byte is read: an HTTP status (403, 405, 415, ...) refuses the
    // request and closes the connection, 0 lets the body come. The base lets
    // every body come.
    virtual int refuseBody(const HttpRequest &head);

    // Called after refuseBody() let the body come, still before any body
    // byte is read: a handler that can already answer from the head (a
    // refused session, a busy upload) writes its answer and returns true;
    // the body is then never read and the connection closes. The base
    // returns false.
    virtual bool answerHead(HttpRequest &head, HttpResponse &response);
};
