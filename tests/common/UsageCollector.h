#pragma once

// The usage-statistics collector with collection on, posting to a loopback
// server; the tests read the events that arrive there.

#include "AnalyticsEndpoints.h"
#include "BigData.h"
#include "GoogleAnalytic.h"
#include "IniSettings.h"
#include "LoopbackHttpServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

#include <memory>

class UsageCollector
{
public:
    static constexpr const char *kEventPath = "/mp/collect?measurement_id=G-TEST&api_secret=S";

    // False when the server could not listen or the country never came.
    bool start()
    {
        if (!server.listen())
            return false;
        server.setFile(QStringLiteral("/collect"), "ok");
        server.setFile(QString::fromLatin1(kEventPath), "");
        server.setFile(QStringLiteral("/json/?fields=61439"), R"({"country":"Norway"})");
        QDir().mkpath(IniSettings::folderPath());
        QSettings ini(IniSettings::filePath(QStringLiteral("bigdataApp")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Collect/Enable"), QStringLiteral("1"));
        ini.sync();
        AnalyticsEndpoints e;
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        e.pageViewAddress = e.eventAddress = e.geolocationAddress = base;
        e.trackingId = QStringLiteral("UA-1-1");
        e.measurementId = QStringLiteral("G-TEST");
        e.apiSecret = QStringLiteral("S");
        data = std::make_unique<BigData>(e);
        // The country first, so no event waits for it.
        return QTest::qWaitFor([this] { return !data->analytic()->country().isEmpty(); }, 20000);
    }

    // The params of every event that arrived, in order.
    QList<QJsonObject> events() const
    {
        QList<QJsonObject> out;
        for (const LoopbackHttpServer::Request &r : server.requestsTo(kEventPath)) {
            const QJsonObject event =
                QJsonDocument::fromJson(r.body).object().value(QStringLiteral("events")).toArray().at(0).toObject();
            QJsonObject params = event.value(QStringLiteral("params")).toObject();
            params.insert(QStringLiteral("name"), event.value(QStringLiteral("name")));
            out << params;
        }
        return out;
    }

    LoopbackHttpServer server;
    std::unique_ptr<BigData> data;
};
