/*
 * Keeps the sessions by id, finds or creates them for a request's cookie, and drops the silent
 * ones from a timer. One mutex guards the map, while each session guards its own values; the
 * session's lock is taken inside the store's lock here, so code holding a session's lock must not
 * call into the store. The timer needs a running event loop in this object's thread.
 */
#include "HttpSessionStore.h"

#include "HttpRequest.h"
#include "HttpResponse.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSettings>
#include <QTimer>

HttpSessionStore::HttpSessionStore(QSettings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
    , cleanupTimer(new QTimer(this))
{
    name = settings->value(QStringLiteral("cookieName"), QStringLiteral("sessionid")).toByteArray();
    expiration = settings->value(QStringLiteral("expirationTime"), 3600000).toInt();
    path = settings->value(QStringLiteral("cookiePath"), QStringLiteral("/")).toByteArray();
    domain = settings->value(QStringLiteral("cookieDomain")).toByteArray();
    comment = settings->value(QStringLiteral("cookieComment")).toByteArray();
    connect(cleanupTimer, &QTimer::timeout, this, &HttpSessionStore::sessionTimerEvent);
    // Expiry is applied by this sweep once a minute and not by the look-ups, so a session can stay
    // usable for about a minute beyond its limit.
    cleanupTimer->start(60000);
    qDebug("[agent]HttpSessionStore: Sessions expire after %i milliseconds", expiration);
}

HttpSessionStore::~HttpSessionStore() = default;

QByteArray HttpSessionStore::cookieLine(const QByteArray &id) const
{
    // Max-Age counts in seconds: the default 3600000 ms gives 3600.
    QByteArray line = name + '=' + id + "; Max-Age=" + QByteArray::number(expiration / 1000);
    if (!path.isEmpty())
        line += "; Path=" + path;
    if (!domain.isEmpty())
        line += "; Domain=" + domain;
    if (!comment.isEmpty())
        line += "; Comment=" + comment;
    return line + "; HttpOnly; SameSite=Strict";
}

HttpSession HttpSessionStore::getSession(HttpRequest &request, HttpResponse &response, bool allowCreate)
{
    const QByteArray id = request.getCookie(name);
    // Held from the look-up to the insert, so the map cannot change in between.
    QMutexLocker lock(&mutex);
    if (!id.isEmpty()) {
        HttpSession session = sessions.value(id);
        if (!session.isNull()) {
            session.setLastAccess();
            // The cookie is sent again on each hit, so its Max-Age in the browser restarts
            // together with the session's last access.
            response.setCookie(cookieLine(id));
            return session;
        }
    }
    if (!allowCreate)
        return HttpSession();
    // An id the store does not know also ends here: the client gets a freshly generated id, and
    // the one it sent is not adopted.
    HttpSession session(true);
    sessions.insert(session.getId(), session);
    response.setCookie(cookieLine(session.getId()));
    qDebug("[agent]HttpSessionStore: create new session with ID %s", session.getId().constData());
    return session;
}

HttpSession HttpSessionStore::getSession(const QByteArray &id)
{
    QMutexLocker lock(&mutex);
    HttpSession session = sessions.value(id);
    // For an unknown id this is the null session, on which the call does nothing.
    session.setLastAccess();
    return session;
}

void HttpSessionStore::removeSession(const HttpSession &session)
{
    QMutexLocker lock(&mutex);
    sessions.remove(session.getId());
}

int HttpSessionStore::sessionCount() const
{
    QMutexLocker lock(&mutex);
    return sessions.size();
}

void HttpSessionStore::sessionTimerEvent()
{
    QMutexLocker lock(&mutex);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = sessions.begin(); it != sessions.end();) {
        if (now - it.value().getLastAccess() > expiration) {
            qDebug("[agent]HttpSessionStore: session %s expired", it.key().constData());
            // erase() returns the entry after the removed one, so the iterator is advanced in the
            // other branch only.
            it = sessions.erase(it);
        } else {
            ++it;
        }
    }
}
