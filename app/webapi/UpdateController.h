#pragma once

#include "WebController.h"

#include <QByteArrayList>

// "/update": camera firmware updates (downloaded by the application or
// uploaded by the page), the application and keystone-package updates and
// their progress, and the developer actions on the firmware-update library.
// Made by the request mapper for one request or one upload notification,
// on its connection thread.
class UpdateController : public WebController
{
    Q_OBJECT
public:
    UpdateController();

    void service(HttpRequest &request, HttpResponse &response) override;
    // "FW Update Start": a firmware upload has arrived; the exit guard goes up.
    void notifyEvent(QString event) override;

    // The action names in the order they are tried.
    static QByteArrayList actionNames();
    // The name an uploaded firmware file is saved under: the part after the
    // last folder separator, when it is a plain, not hidden ".dat" or ".7z"
    // name; empty otherwise.
    static QString uploadFileName(const QString &given);
    // The file "fwupdatetest" hands to the library.
    static QString testFirmwarePath();
    // The library status as the page reads it.
    static QString statusText(int status);

private:
    void fwAutoUpdate(HttpRequest &request, HttpResponse &response);
    void fwManualUpdate(HttpRequest &request, HttpResponse &response);
    void fwUpdateTest(HttpRequest &request, HttpResponse &response);
    void getStatusTest(HttpRequest &request, HttpResponse &response);
    void setCameraInfo(HttpRequest &request, HttpResponse &response);
    void reportFirmwareUsage(const QString &label);
    void answerResult(HttpResponse &response, const QString &reason, bool result, bool log = true);
    // A refused upload: the exit guard its notification raised goes down again.
    void refuseUpload(HttpResponse &response, const QString &reason);
    // The result object's time stamp.
    QString keyText() const;
};
