// What the controller tests share: an answer without its time key, and a
// receiver that records the usage events a controller reports.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariant>

inline QJsonObject withoutKey(const QByteArray &body)
{
    QJsonObject o = QJsonDocument::fromJson(body).object();
    o.remove("Key");
    return o;
}

class UsageReceiver : public QObject
{
    Q_OBJECT
public:
    QList<QVariantList> events;
public slots:
    void receiveCommand(int code, QVariant d1, QVariant d2, QVariant d3, QVariant d4, QVariant d5, QVariant d6,
                        QVariant d7)
    {
        events << QVariantList({code, d1, d2, d3, d4, d5, d6, d7});
    }
};
