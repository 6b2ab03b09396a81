/*
 * Gives a handler its default behaviour: a request is answered with 501 in a single last-part
 * write, events are dropped, and both early hooks let a request body come. A subclass therefore
 * overrides just the steps it cares about.
 */
#include "HttpRequestHandler.h"

#include "HttpRequest.h"
#include "HttpResponse.h"

HttpRequestHandler::HttpRequestHandler(QObject *parent)
    : QObject(parent)
{
}

HttpRequestHandler::~HttpRequestHandler() = default;

void HttpRequestHandler::service(HttpRequest &request, HttpResponse &response)
{
    qWarning("HttpRequestHandler: no handler for %s %s", request.getMethod().constData(),
             request.getPath().constData());
    response.setStatus(501, "Not Implemented");
    response.write("501 Not Implemented", true);
}

void HttpRequestHandler::notifyEvent(QString event)
{
    Q_UNUSED(event);
}

int HttpRequestHandler::refuseBody(const HttpRequest &)
{
    return 0;
}

bool HttpRequestHandler::answerHead(HttpRequest &, HttpResponse &)
{
    return false;
}
