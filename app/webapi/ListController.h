#pragma once

#include "WebController.h"

#include <QJsonValue>

// "/list": the page's login and session check, the application state and
// camera mode, the camera list, this computer's address, the network-device
// scan and its result, the device-change poll, the choice of the current
// camera, and the start and stop of the virtual stream from network devices.
class ListController : public WebController
{
    Q_OBJECT
public:
    ListController();

    void service(HttpRequest &request, HttpResponse &response) override;

    // The marker the application leaves when it was restarted after an
    // update of the camera extension.
    static QString rebootMarkerPath();

private:
    void answer(HttpResponse &response, const QString &reason, bool result, const QString &key1 = QString(),
                const QJsonValue &value1 = QJsonValue(), const QString &key2 = QString(),
                const QJsonValue &value2 = QJsonValue(), const QString &key3 = QString(),
                const QJsonValue &value3 = QJsonValue(), const QString &key4 = QString(),
                const QJsonValue &value4 = QJsonValue(), const QString &key5 = QString(),
                const QJsonValue &value5 = QJsonValue());
    void getMode(HttpResponse &response);
    void getList(HttpResponse &response);
    void getIpDeviceList(HttpResponse &response);
    void listChanged(HttpResponse &response);
    void startVc(HttpRequest &request, HttpResponse &response);
    void reportDeviceModels();
};
