#pragma once

#include "HttpSession.h"

#include <QMap>
#include <QMutex>
#include <QObject>

class HttpRequest;
class HttpResponse;
class QSettings;
class QTimer;

// Cookie sessions. Reads the sessions group: "cookieName" (default
// "sessionid"), "expirationTime" (ms of silence before a session is dropped,
// default 3600000), "cookiePath" (default "/"), "cookieDomain",
// "cookieComment" (both empty by default).
class HttpSessionStore : public QObject
{
    Q_OBJECT
public:
    HttpSessionStore(QSettings *settings, QObject *parent = nullptr);
    ~HttpSessionStore() override;

    // The session named by the request's cookie (or by a cookie set earlier
    // on this response); with allowCreate a new one, whose cookie the
    // response carries. Otherwise the null session.
    HttpSession getSession(HttpRequest &request, HttpResponse &response, bool allowCreate = true);
    HttpSession getSession(const QByteArray &id);
    void removeSession(const HttpSession &session);

    QByteArray cookieName() const { return name; }
    int expirationTime() const { return expiration; }
    QByteArray cookiePath() const { return path; }
    QByteArray cookieDomain() const { return domain; }
    QByteArray cookieComment() const { return comment; }
    int sessionCount() const;

private slots:
    void sessionTimerEvent();

private:
    QByteArray cookieLine(const QByteArray &id) const;

    QSettings *const settings;
    QByteArray name;
    int expiration;
    QByteArray path;
    QByteArray domain;
    QByteArray comment;
    QMap<QByteArray, HttpSession> sessions;
    QTimer *cleanupTimer;
    mutable QMutex mutex;
};
