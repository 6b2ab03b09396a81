#pragma once

#include "WebController.h"

#include "ZirAgent.h"

#include <QByteArrayList>

// "/setting": the settings page as HTML, single settings, factory reset,
// raw camera commands, network, hot keys, usage data, camera names, the
// microphone links, PTZ position, calibration, the management-server
// connection, keystone, gallery layout, speaker sources, language,
// microphone level, white balance and access from other machines. Made by the request mapper for one
// request, on its connection thread.
class SettingController : public WebController
{
    Q_OBJECT
public:
    SettingController();

    void service(HttpRequest &request, HttpResponse &response) override;

    // The action names in the order they are tried.
    static QByteArrayList actionNames();
    // The actions that refuse while the application is busy.
    static QByteArrayList busyGuardedActions();
    // What the page gets in place of a stored camera password.
    static QString passwordMask();

    struct Action;

private:
    using Branch = void (SettingController::*)(HttpRequest &, HttpResponse &);
    // The branch of an action with rules of its own; null for a table row.
    static Branch branchOf(const char *name);

    // A parameter's value: a request parameter, or the page's current camera.
    QString value(const HttpRequest &request, const char *source) const;
    // Writes a JSON answer, with the "[agent] " line when log is set.
    void answer(HttpResponse &response, const QString &json, bool log);
    void answerResult(HttpResponse &response, const QString &reason, bool result, bool log,
                      const QString &key = QString(), const QJsonValue &value = QJsonValue());
    // Sends one command. False when the answer has been written instead:
    // the busy reply for a dropped command, "TIMEOUT" for an awaited one
    // that got no reply.
    bool send(HttpResponse &response, int code, const QString &text, int interval, int timeout, QString *reply,
              bool log, ZirAgent::CommandOutcome *outcome = nullptr);
    void refuseParameters(HttpResponse &response, bool log);

    void runTableAction(const Action &action, HttpRequest &request, HttpResponse &response);

    void getAllSetting(HttpRequest &request, HttpResponse &response);
    void resetDefault(HttpRequest &request, HttpResponse &response);
    void setCmd(HttpRequest &request, HttpResponse &response);
    void getCmd(HttpRequest &request, HttpResponse &response);
    void getOptionStrCmd(HttpRequest &request, HttpResponse &response);
    void readCommand(HttpRequest &request, HttpResponse &response, int code, bool textValue);
    void setIp(HttpRequest &request, HttpResponse &response);
    void getIp(HttpRequest &request, HttpResponse &response);
    void checkIp(HttpRequest &request, HttpResponse &response);
    void setHotKey(HttpRequest &request, HttpResponse &response);
    void setCameraName(HttpRequest &request, HttpResponse &response);
    void getPtzLink(HttpRequest &request, HttpResponse &response);
    void updatePtzLink(HttpRequest &request, HttpResponse &response);
    void connectToVantor(HttpRequest &request, HttpResponse &response);
    void kscSupport(HttpRequest &request, HttpResponse &response);
    void usageEvent(HttpRequest &request, HttpResponse &response);
    void getSpeakerSources(HttpRequest &request, HttpResponse &response);
    void getCalibrationResult(HttpRequest &request, HttpResponse &response);
    // Access from other machines and the login key: read, turn on or off
    // ("enable" 1 or 0), renew.
    void networkAccess(HttpRequest &request, HttpResponse &response);
    // The management server paired on the page (SettingControllerPairing.cpp).
    void getServerPairing(HttpRequest &request, HttpResponse &response);
    void startServerPairing(HttpRequest &request, HttpResponse &response);
    void confirmServerPairing(HttpRequest &request, HttpResponse &response);
    void cancelServerPairing(HttpRequest &request, HttpResponse &response);
    void removeServerPairing(HttpRequest &request, HttpResponse &response);
};
