#pragma once

#include "WebController.h"

#include <QByteArrayList>

// "/diag": the log bundle, the device-status picture and counts, the audio
// test and the Bluetooth companion of the page's current camera. Made by the
// request mapper for one request, on its connection thread.
class DiagController : public WebController
{
    Q_OBJECT
public:
    DiagController();

    void service(HttpRequest &request, HttpResponse &response) override;

    // The action names in the order they are tried.
    static QByteArrayList actionNames();

private:
    void getLog(HttpResponse &response);
    void getDiagImage(HttpResponse &response);
    void startRecAudio(HttpRequest &request, HttpResponse &response);
    void startPlayAudio(HttpResponse &response);
    void getBtDevName(HttpResponse &response);
    void getBtState(HttpResponse &response);
    void setBtState(HttpRequest &request, HttpResponse &response);
    void answerResult(HttpResponse &response, const QString &reason, bool result);
    // The answers the page reads as UTF-8.
    void writeUtf8Json(HttpResponse &response, const QString &json);
    static void writeFile(HttpResponse &response, const QString &path, const QByteArray &contentType);
    // The second ","-field of a reply that has one, else the fallback.
    static QString secondField(const QString &reply, const QString &fallback);
};
