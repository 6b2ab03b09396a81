/*
 * Sends page views, events and the country lookup through one network manager, whose finished
 * signal brings the replies to getNetworkReply. Each reply is tagged with its kind; a post also
 * gets its own timer, while the lookup collects its answer piece by piece in m_lookupAnswer. The
 * country found is shared state: events posted later carry it, earlier ones carry an empty text.
 * setActive switches all of this, and the posting methods return quietly while it is off or their
 * address is empty.
 */
#include "GoogleAnalytic.h"

#include "LogCategories.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace {

// Keeps the kind on the reply itself, because several requests can run at once and m_requestKind
// holds just the latest one's.
const char kRequestKindProperty[] = "orbiconRequestKind";

QUrl endpoint(const QString &base, const QString &pathAndQuery)
{
    QString address = base;
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return QUrl(address + pathAndQuery);
}

// One JSON string, escaped by Qt's writer, in UTF-8.
QByteArray jsonString(const QString &text)
{
    // The text is written as an array of one, such as ["a\"b"], and the two brackets are cut off,
    // which leaves the quoted and escaped string.
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray jsonMember(const char *name, const QString &value)
{
    return jsonString(QString::fromLatin1(name)) + ':' + jsonString(value);
}

} // namespace

GoogleAnalytic::GoogleAnalytic(const AnalyticsEndpoints &endpoints, QObject *parent)
    : QObject(parent)
    , m_endpoints(endpoints)
    , m_clientId(QUuid::createUuid().toString())
    , m_trackingId(endpoints.trackingId)
    , m_hostName(localHostName())
{
    m_manager = new QNetworkAccessManager(this);
    connect(m_manager, &QNetworkAccessManager::finished, this, &GoogleAnalytic::getNetworkReply);
}

// The manager is a child, deleted by QObject's destructor when this class's own members are
// already gone, so its signal has to be cut before that.
GoogleAnalytic::~GoogleAnalytic()
{
    // Replies still running go with the manager, without their slots.
    disconnect(m_manager, nullptr, this, nullptr);
}

QString GoogleAnalytic::localHostName()
{
    return QHostInfo::localHostName() + QLatin1Char('.') + QHostInfo::localDomainName();
}

void GoogleAnalytic::setIdentity(const QString &clientId, const QString &trackingId, const QString &hostName)
{
    if (!clientId.isEmpty())
        m_clientId = clientId;
    if (!trackingId.isEmpty())
        m_trackingId = trackingId;
    if (!hostName.isEmpty())
        m_hostName = hostName;
}

void GoogleAnalytic::setActive(bool active)
{
    // Set before the call below, because startLookup returns at once while the flag is off.
    m_active = active;
    if (active) {
        startLookup();
        return;
    }
    // abort() emits finished, so getNetworkReply runs inside this loop. It only schedules the
    // deletion, so the pointers in the list stay valid. Replies that have finished but are not yet
    // deleted are skipped by isRunning.
    const QList<QNetworkReply *> pending = m_manager->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : pending) {
        if (reply->isRunning())
            reply->abort();
    }
}

void GoogleAnalytic::startLookup()
{
    if (!m_active || m_endpoints.geolocationAddress.isEmpty() || !m_country.isEmpty() || m_lookupReply)
        return;
    m_requestKind = QStringLiteral("GetLocation");
    // Pieces left from an aborted lookup would otherwise be parsed together with the new answer.
    m_lookupAnswer.clear();
    QNetworkRequest request(endpoint(m_endpoints.geolocationAddress, QStringLiteral("/json/?fields=61439")));
    QNetworkReply *reply = m_manager->get(request);
    reply->setProperty(kRequestKindProperty, m_requestKind);
    m_lookupReply = reply;
    connect(reply, &QNetworkReply::readyRead, this, &GoogleAnalytic::httpReadyRead);
}

QByteArray GoogleAnalytic::pageviewBody(const QString &trackingId, const QString &clientId, const QString &hostName,
                                        const QString &page, const QString &title, const QString &language,
                                        const QString &platform)
{
    QList<QPair<QString, QString>> items;
    items << qMakePair(QStringLiteral("v"), QStringLiteral("1")) << qMakePair(QStringLiteral("tid"), trackingId)
          << qMakePair(QStringLiteral("cid"), clientId);
    // The two members added here go together: without a platform text neither the browser string
    // nor the session start is sent.
    if (!platform.isEmpty()) {
        items << qMakePair(QStringLiteral("ua"),
                           QStringLiteral("Opera/9.80 (") + platform + QStringLiteral(") Presto/2.12.388 Version/12.14"))
              << qMakePair(QStringLiteral("sc"), QStringLiteral("start"));
    }
    items << qMakePair(QStringLiteral("t"), QStringLiteral("pageview")) << qMakePair(QStringLiteral("dh"), hostName)
          << qMakePair(QStringLiteral("dp"), page) << qMakePair(QStringLiteral("dt"), title)
          << qMakePair(QStringLiteral("ul"), language);
    // Every value fully encoded: the start-up page holds "?", "&" and "=".
    QByteArray body;
    for (const auto &item : items) {
        if (!body.isEmpty())
            body += '&';
        // Encoding happens per name and per value, before joining, so a "&" inside a value becomes
        // "%26" and cannot start a new pair. The page "MainPage?Country=X" goes out as
        // "dp=MainPage%3FCountry%3DX".
        body += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    return body;
}

// The name goes in twice, as the event's own name and as its "EC" parameter. Client and user id
// are a fixed text here, so the id given to setIdentity travels with page views only.
QByteArray GoogleAnalytic::eventBody(const QString &name, const QString &action, const QString &label,
                                     const QString &deviceType, const QString &serial, const QString &firmwareVersion,
                                     const QString &softwareVersion, const QString &country)
{
    // Written by hand: the members keep this order (QJsonObject sorts them).
    const QByteArray params = '{' + jsonMember("SN", serial) + ',' + jsonMember("DevType", deviceType) + ','
                              + jsonMember("FWVer", firmwareVersion) + ',' + jsonMember("SWVer", softwareVersion) + ','
                              + jsonMember("EC", name) + ',' + jsonMember("EA", action) + ',' + jsonMember("EL", label)
                              + ',' + jsonMember("UL", country) + '}';
    const QByteArray event = '{' + jsonMember("name", name) + ",\"params\":" + params + '}';
    return '{' + jsonMember("client_id", QStringLiteral("Orbicon2")) + ','
           + jsonMember("user_id", QStringLiteral("Orbicon2")) + ",\"events\":[" + event + "]}";
}

QString GoogleAnalytic::countryOf(const QByteArray &answer)
{
    // Bytes that are no JSON give a null document, its object is empty, and a missing member reads
    // as an empty text, so a bad answer needs no check of its own.
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    return document.object().value(QStringLiteral("country")).toString();
}

void GoogleAnalytic::postPageview(const QString &page, const QString &title, const QString &language,
                                  const QString &platform)
{
    if (!m_active || m_endpoints.pageViewAddress.isEmpty())
        return;
    // Must be set before startPost, which copies it onto the reply.
    m_requestKind = QStringLiteral("sendPage");
    QNetworkRequest request(endpoint(m_endpoints.pageViewAddress, QStringLiteral("/collect")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    const QByteArray body = pageviewBody(m_trackingId, m_clientId, m_hostName, page, title, language, platform);
    startPost(m_manager->post(request, body));
    qCDebug(lcStats).noquote() << "postPageview query = \n" << QString::fromUtf8(body);
}

void GoogleAnalytic::postEventGA4(const QString &name, const QString &action, const QString &label,
                                  const QString &deviceType, const QString &serial, const QString &firmwareVersion,
                                  const QString &softwareVersion)
{
    if (!m_active || m_endpoints.eventAddress.isEmpty())
        return;
    m_requestKind = QStringLiteral("sendEventGA4");
    QUrl url = endpoint(m_endpoints.eventAddress, QStringLiteral("/mp/collect"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("measurement_id"), m_endpoints.measurementId);
    // From here on the URL contains the secret, so it must not be written to the log.
    query.addQueryItem(QStringLiteral("api_secret"), m_endpoints.apiSecret);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    startPost(m_manager->post(request, eventBody(name, action, label, deviceType, serial, firmwareVersion,
                                                 softwareVersion, m_country)));
}

void GoogleAnalytic::startPost(QNetworkReply *reply)
{
    reply->setProperty(kRequestKindProperty, m_requestKind);
    // Each post has its own limit, so a later post does not free an earlier
    // one that hangs.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    // The timer is a child of the reply and goes with it, so the captured raw pointer is not used
    // after the reply is deleted.
    connect(timer, &QTimer::timeout, this, [this, reply] { postTimeout(reply); });
    timer->start(m_postTimeoutMs);
}

// The abort makes the reply finish with an error, so the clean-up is left to getNetworkReply.
void GoogleAnalytic::postTimeout(QNetworkReply *reply)
{
    qCDebug(lcStats, "Post time > 15s, QNetworkReply::abort()");
    reply->abort();
}

void GoogleAnalytic::httpReadyRead()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // Reading empties the reply's buffer, so the piece must be kept: the readAll in
    // getNetworkReply sees only what arrives after it.
    const QByteArray block = reply->readAll();
    m_lookupAnswer += block;
    qCDebug(lcStats).noquote() << "httpReadyRead   :   " << QString::fromUtf8(block);
}

void GoogleAnalytic::getNetworkReply(QNetworkReply *reply)
{
    // Deferred because the reply is still in use below and its signal is still being delivered.
    reply->deleteLater();
    // A timer left running could fire before the deferred deletion and report a timeout for a
    // reply that has finished.
    for (QTimer *timer : reply->findChildren<QTimer *>())
        timer->stop();
    const QString kind = reply->property(kRequestKindProperty).toString();
    // Remembered before the pointer is cleared, since the choice at the end still depends on it.
    const bool lookup = reply == m_lookupReply;
    if (lookup)
        m_lookupReply = nullptr; // a later switch-on may ask again
    // Aborted requests end here too, so a partly received lookup answer is never parsed and
    // m_country stays empty.
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcStats, "Post networkRequest fail.");
        qCDebug(lcStats) << "reply->error() = "
                         << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        return;
    }
    const QByteArray rest = reply->readAll();
    qCDebug(lcStats).noquote() << "Reply = " << QString::fromUtf8(rest);
    if (lookup) {
        // The whole answer, parsed once it is complete.
        m_country = countryOf(m_lookupAnswer + rest);
        qCDebug(lcStats).noquote() << "country   :   " << m_country;
    } else if (kind == QLatin1String("sendPage")) {
        qCDebug(lcStats, "sendPage Success.");
    }
}
