/*
 * Answers the diagnostic web actions: service matches the action name and either runs a command
 * itself or hands over to a method for that action. Commands reply with short texts, often
 * comma-separated, which become a JSON reason and value or, for the log and the image, the path of
 * a file to send. The stop, pair, unpair and link-setting actions ignore the reply, so their OK
 * says that the command was issued, not that it worked.
 */
#include "DiagController.h"

#include "AgentLog.h"
#include "CommandText.h"
#include "ZirAgent.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"
#include "httpserver/HttpTrace.h"

#include <QDebug>
#include <QFile>
#include <QJsonValue>

DiagController::DiagController() = default;

QByteArrayList DiagController::actionNames()
{
    // The chain in service does not read this list, so a new action has to be added in both
    // places.
    return {"getlog",        "getdiagimage",   "getdiagcount", "startrecaudio", "stoprecaudio", "startplayaudio",
            "stopplayaudio", "pairbtdev",      "getbtdevname", "unpairbtdev",   "getbtstate",   "setbtstate"};
}

void DiagController::answerResult(HttpResponse &response, const QString &reason, bool result)
{
    writeJson(response, agent()->makeResultJson(reason, result));
}

void DiagController::writeUtf8Json(HttpResponse &response, const QString &json)
{
    // The charset is named because the text is sent as UTF-8 bytes; a device name may hold
    // characters outside ASCII.
    writeBytes(response, "application/json;charset=UTF-8", json.toUtf8());
    qCDebug(lcHttpTrace).noquote() << QStringLiteral("[agent]") + json;
}

void DiagController::writeFile(HttpResponse &response, const QString &path, const QByteArray &contentType)
{
    QFile file(path);
    // An empty path and a file that cannot be opened end in the same 404, so a command without a
    // reply shows up as a missing file, not as an empty download. The file is read into memory
    // whole.
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        writeBytes(response, contentType, file.readAll());
        return;
    }
    response.setHeader("Content-Type", "text/html; charset=ISO-8859-1");
    response.setStatus(404, "File not found!");
    response.write("404 File not found", true);
}

QString DiagController::secondField(const QString &reply, const QString &fallback)
{
    // Example: "cam,1" gives "1", while "cam" has no comma and gives the fallback. value(1)
    // returns an empty string if the split yields fewer than two fields.
    if (reply.isEmpty() || !reply.contains(QLatin1Char(',')))
        return fallback;
    return CommandText::split(reply).value(1);
}

void DiagController::service(HttpRequest &request, HttpResponse &response)
{
    if (!admit(request, response))
        return;
    const QByteArray name = action(request);
    const QString camera = agent()->getCurrentUvcId();
    const bool audioTest = name == "startrecaudio" || name == "stoprecaudio" || name == "startplayaudio"
                           || name == "stopplayaudio";
    // Only the four sound test actions are subject to the busy check, and it comes before the
    // dispatch, so a refused one sends no command.
    if (audioTest && refuseWhenBusy(response))
        return;
    if (name == "getlog") {
        getLog(response);
    } else if (name == "getdiagimage") {
        getDiagImage(response);
    } else if (name == "getdiagcount") {
        const QString reply = runCommand(ZirAgent::CMD_GET_DIAGNOSTIC_COUNT, camera, 100, 5000);
        writeUtf8Json(response, agent()->makeResultJson(QStringLiteral("OK"), true, QStringLiteral("DiagnosticCount"), reply));
    } else if (name == "startrecaudio") {
        startRecAudio(request, response);
    } else if (name == "stoprecaudio") {
        runCommand(ZirAgent::CMD_REC_AUDIO_STOP, QString(), 0, 3000);
        answerResult(response, QStringLiteral("OK"), true);
    } else if (name == "startplayaudio") {
        startPlayAudio(response);
    } else if (name == "stopplayaudio") {
        runCommand(ZirAgent::CMD_PLAY_AUDIO_STOP, QString(), 0, 3000);
        answerResult(response, QStringLiteral("OK"), true);
    } else if (name == "pairbtdev") {
        runCommand(ZirAgent::CMD_PAIR_BTDEVICE, camera, 0, 3000);
        answerResult(response, QStringLiteral("OK"), true);
    } else if (name == "getbtdevname") {
        getBtDevName(response);
    } else if (name == "unpairbtdev") {
        runCommand(ZirAgent::CMD_UNPAIR_BTDEVICE, camera, 0, 3000);
        answerResult(response, QStringLiteral("OK"), true);
    } else if (name == "getbtstate") {
        getBtState(response);
    } else if (name == "setbtstate") {
        setBtState(request, response);
    }
    // Anything else: the kit's empty answer.
}

void DiagController::getLog(HttpResponse &response)
{
    const QString path = runCommand(ZirAgent::CMD_GET_APP_LOG, QString(), 100, 30000);
    agentLog(QStringLiteral("log path:") + path);
    writeFile(response, path, "application/zip");
}

void DiagController::getDiagImage(HttpResponse &response)
{
    const QString reply = runCommand(ZirAgent::CMD_GET_DIAGNOSTIC_IMAGE, agent()->getCurrentUvcId(), 100, 5000);
    // The reply is its own fallback, so both forms work: "cam,/tmp/a.svg" gives "/tmp/a.svg", and
    // a bare "/tmp/a.svg" is kept whole. An empty reply stays empty and ends in the 404.
    const QString path = secondField(reply, reply);
    agentLog(QStringLiteral("image path:") + path);
    writeFile(response, path, "image/svg+xml");
}

void DiagController::startRecAudio(HttpRequest &request, HttpResponse &response)
{
    // The camera is taken from the request here, whereas the image and Bluetooth actions use the
    // agent's current one. FAIL and BUSY are passed on unchanged, NODEVICE becomes NO_DEVICE, and
    // any other non-empty reply counts as started.
    const QString uvcId = cameraId(request);
    const QString reply = runCommand(ZirAgent::CMD_REC_AUDIO_START, uvcId, 1, 3000);
    // No reply in time is no start: the page must not wait for a recording.
    if (reply.isEmpty())
        answerResult(response, QStringLiteral("ERROR_WITH_NORESULT"), false);
    else if (reply == QLatin1String("FAIL") || reply == QLatin1String("BUSY"))
        answerResult(response, reply, false);
    else if (reply == QLatin1String("NODEVICE"))
        answerResult(response, QStringLiteral("NO_DEVICE"), false);
    else
        answerResult(response, QStringLiteral("OK"), true);
}

void DiagController::startPlayAudio(HttpResponse &response)
{
    const QString reply = runCommand(ZirAgent::CMD_PLAY_AUDIO_START, QString(), 1, 3000);
    // The empty reply has to be tested first, because the last branch takes every text not named
    // above it as a successful start.
    if (reply.isEmpty())
        answerResult(response, QStringLiteral("ERROR_WITH_NORESULT"), false);
    else if (reply == QLatin1String("FAIL"))
        answerResult(response, QStringLiteral("FAIL"), false);
    else if (reply == QLatin1String("NOFILE"))
        answerResult(response, QStringLiteral("NO_FILE"), false);
    else
        answerResult(response, QStringLiteral("OK"), true);
}

void DiagController::getBtDevName(HttpResponse &response)
{
    const QString reply = runCommand(ZirAgent::CMD_GET_PAIRED_BTDEVICE, agent()->getCurrentUvcId(), 10, 3000);
    // The empty fallback folds three cases into NO_PAIRED_DEVICE: no reply, a reply without a
    // comma, and an empty second field. "cam,Headset" gives "Headset".
    const QString device = secondField(reply, QString());
    if (device.isEmpty())
        writeUtf8Json(response, agent()->makeResultJson(QStringLiteral("NO_PAIRED_DEVICE"), false));
    else
        writeUtf8Json(response, agent()->makeResultJson(QStringLiteral("OK"), true, QStringLiteral("BTDevice"), device));
}

// Asks in two steps: support first, and the link state only when support is "1". Replies "cam,1"
// and then "cam,0" give Unlinked; "cam,0" to the first question gives NoSupport and the second
// command is not sent.
void DiagController::getBtState(HttpResponse &response)
{
    const QString camera = agent()->getCurrentUvcId();
    const QString support = runCommand(ZirAgent::CMD_GET_BT_SUPPORT, camera, 100, 3000);
    if (support.isEmpty() || !support.contains(QLatin1Char(','))) {
        answerResult(response, QStringLiteral("ERROR_WITH_NORESULT"), false);
        return;
    }
    if (secondField(support, QString()) != QLatin1String("1")) {
        // Lack of support is a proper answer, so the result is true; only an empty reply or one
        // without a comma is reported as an error.
        writeJson(response, agent()->makeResultJson(QStringLiteral("OK"), true, QStringLiteral("State"), QStringLiteral("NoSupport")));
        return;
    }
    const QString link = runCommand(ZirAgent::CMD_GET_BT_LINK_STATE, camera, 100, 3000);
    // Checked apart from the value: without this test a missing reply would read as not "1" and be
    // shown as Unlinked.
    if (link.isEmpty() || !link.contains(QLatin1Char(','))) {
        answerResult(response, QStringLiteral("ERROR_WITH_NORESULT"), false);
        return;
    }
    const bool linked = secondField(link, QString()) == QLatin1String("1");
    writeJson(response, agent()->makeResultJson(QStringLiteral("OK"), true, QStringLiteral("State"),
                                                linked ? QStringLiteral("Linked") : QStringLiteral("Unlinked")));
}

void DiagController::setBtState(HttpRequest &request, HttpResponse &response)
{
    const QString linked = parameter(request, "linked");
    // Only the exact texts "1" and "0" pass; values such as "true" or "01" are refused before a
    // command is built.
    if (linked != QLatin1String("1") && linked != QLatin1String("0")) {
        answerResult(response, QStringLiteral("ERROR_PARAMETERS"), false);
        return;
    }
    QString text;
    // For camera "cam" and linked "1" the text is "cam,1". As linked is a single digit by now, a
    // refusal here concerns the camera id.
    if (!commandText(QStringLiteral("%1,%2"), {agent()->getCurrentUvcId(), linked}, &text)) {
        answerResult(response, QStringLiteral("ERROR_PARAMETERS"), false);
        return;
    }
    runCommand(ZirAgent::CMD_SET_BT_LINK_STATE, text, 0, 3000);
    answerResult(response, QStringLiteral("OK"), true);
}
