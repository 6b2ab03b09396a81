#pragma once

#include "AnalyticsEndpoints.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Posts page views (version 1 form posts) and events (GA4 JSON posts), and
// looks up the country once. Fire and forget: results are only logged.
// Nothing is sent while inactive; going inactive aborts what is pending.
// Lives on the GUI thread, with its replies and timers.
class GoogleAnalytic : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPostTimeoutMs = 15000;

    explicit GoogleAnalytic(const AnalyticsEndpoints &endpoints, QObject *parent = nullptr);
    ~GoogleAnalytic() override;

    // Replaces each of the three whose text is not empty.
    void setIdentity(const QString &clientId, const QString &trackingId, const QString &hostName);
    void postPageview(const QString &page, const QString &title, const QString &language, const QString &platform);
    void postEventGA4(const QString &name, const QString &action, const QString &label, const QString &deviceType,
                      const QString &serial, const QString &firmwareVersion, const QString &softwareVersion);

    // On: starts the country lookup unless it is known or under way.
    // Off: aborts every pending request.
    void setActive(bool active);
    bool isActive() const { return m_active; }

    // The limit each post has before it is aborted (tests shorten it).
    void setPostTimeout(int ms) { m_postTimeoutMs = ms; }
    QString country() const { return m_country; }
    QString clientId() const { return m_clientId; }

    // The page view's form body, every value percent-encoded.
    static QByteArray pageviewBody(const QString &trackingId, const QString &clientId, const QString &hostName,
                                   const QString &page, const QString &title, const QString &language,
                                   const QString &platform);
    // The event's JSON document in UTF-8, members in their fixed order.
    static QByteArray eventBody(const QString &name, const QString &action, const QString &label,
                                const QString &deviceType, const QString &serial, const QString &firmwareVersion,
                                const QString &softwareVersion, const QString &country);
    // "country" of a geolocation answer; empty when missing or not JSON.
    static QString countryOf(const QByteArray &answer);

private slots:
    void getNetworkReply(QNetworkReply *reply);
    void httpReadyRead();

private:
    void startLookup();
    void startPost(QNetworkReply *reply);
    void postTimeout(QNetworkReply *reply);
    static QString localHostName();

    const AnalyticsEndpoints m_endpoints;
    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_lookupReply;
    QByteArray m_lookupAnswer;
    QString m_requestKind;
    QString m_clientId;
    QString m_trackingId;
    QString m_hostName;
    QString m_country;
    int m_postTimeoutMs = kPostTimeoutMs;
    bool m_active = false;
};
