/*
 * Turns one web request into a camera command, a timed move or a picture answer. service() runs
 * its guards first and then matches the action name: presets, positions and picture requests
 * become comma-separated texts for ZirAgent, while move buttons become durations for PtzThread.
 * The "show" action writes back the picture bytes that were given to the constructor. Once a
 * refusal or busy answer has been written, the branch must return, so that no second answer
 * follows it.
 */
#include "PtzController.h"
#include "LogCategories.h"

#include "PtzThread.h"
#include "ZirAgent.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QDebug>

namespace {

constexpr int kUserProcessEvent = 0x11000002;
constexpr int kStraightMs = 20000;
// Limit for zoom and diagonal moves. It ends a move whose release never arrives; a release ends it
// sooner.
constexpr int kOtherMs = 15000;

// One press or release of a move button.
struct MoveAction
{
    const char *name;
    const char *log;
    // Also the index into times[] in move(). The order is that of setRequest()'s arguments, where
    // 6 is zoomValue, which no button sets.
    int field; // 0 left, 1 right, 2 up, 3 down, 4 zoom in, 5 zoom out, 7 up-left, 8 down-right, 9 up-right, 10 down-left; -1 release
    int time;
};

// A name ending in 1 is a press, in 0 a release. Releases carry no direction, so any of them stops
// whichever move is running: "left0" also ends a move begun by "up1".
const MoveAction kMoves[] = {
    {"up1", "[agent]click UP(press down)!", 2, kStraightMs},
    {"up0", "[agent]click UP(press up)!", -1, 0},
    {"down1", "[agent]click DOWN(press down)!", 3, kStraightMs},
    {"down0", "[agent]click DOWN(press up)!", -1, 0},
    {"left1", "[agent]click LEFT(press down)!", 0, kStraightMs},
    {"left0", "[agent]click LEFT(press up)!", -1, 0},
    {"right1", "[agent]click RIGHT(press down)!", 1, kStraightMs},
    {"right0", "[agent]click RIGHT(press up)!", -1, 0},
    {"zoomin1", "[agent]click ZOOMIN(press down)!", 4, kOtherMs},
    {"zoomin0", "[agent]click ZOOMIN(press up)!", -1, 0},
    {"zoomout1", "[agent]click ZOOMOUT(press down)!", 5, kOtherMs},
    {"zoomout0", "[agent]click ZOOMOUT(press up)!", -1, 0},
    {"upright1", "[agent]click upright1(press up)!", 9, kOtherMs},
    {"upright0", "[agent]click upright0(press up)!", -1, 0},
    {"downright1", "[agent]click downright1(press up)!", 8, kOtherMs},
    {"downright0", "[agent]click downright0(press up)!", -1, 0},
    {"upleft1", "[agent]click upleft1(press up)!", 7, kOtherMs},
    {"upleft0", "[agent]click upleft0(press up)!", -1, 0},
    {"downleft1", "[agent]click downleft1(press up)!", 10, kOtherMs},
    {"downleft0", "[agent]click downleft0(press up)!", -1, 0},
};

} // namespace

// The picture is borrowed, not copied: the caller must keep the bytes alive until service() has
// returned.
PtzController::PtzController(PtzThread *thread, int preset, char *image, int imageSize)
    : WebController(nullptr)
    , ptzThread(thread)
    , presetImage(image)
    , presetImageSize(imageSize)
    , presetId(preset)
{
}

bool PtzController::send(HttpResponse &response, int code, const QString &text)
{
    ZirAgent::CommandOutcome outcome = ZirAgent::CommandOutcome::NotWaited;
    agent()->runCommand(code, text, 0, 3000, &outcome);
    // True means only that the command was not dropped, not that the camera carried it out. After
    // false the caller must not write another answer.
    if (outcome != ZirAgent::CommandOutcome::Dropped)
        return true;
    // Busy since the guard looked: say so instead of a silent success.
    writeJson(response, agent()->makeResultJson(QStringLiteral("UPDATING"), false));
    return false;
}

void PtzController::refuseParameters(HttpResponse &response)
{
    writeJson(response, agent()->makeResultJson(QStringLiteral("ERROR_PARAMETERS"), false));
}

void PtzController::service(HttpRequest &request, HttpResponse &response)
{
    if (!admit(request, response))
        return;
    const QString uvcId = agent()->getCurrentUvcId();
    if (refuseWhenBusy(response))
        return;
    const QByteArray name = action(request);

    if (name == "setpreset" || name == "gopreset" || name == "clearpreset") {
        // Taken before the command goes out, so the usage report carries the time of the request.
        const QDateTime started = agent()->now();
        const QString index = parameter(request, "index");
        QString text;
        if (!commandText(QStringLiteral("%1,%2"), {uvcId, index}, &text)) {
            refuseParameters(response);
            return;
        }
        const int code = name == "setpreset" ? ZirAgent::CMD_SET_PRESET
                         : name == "gopreset" ? ZirAgent::CMD_GO_PRESET
                                              : ZirAgent::CMD_CLEAR_PRESET;
        if (!send(response, code, text))
            return;
        // Reached only when the command was not dropped, so a refused preset is not counted as
        // used. Clearing a preset reports nothing.
        if (name == "setpreset") {
            reportUsage(kUserProcessEvent, name, uvcId, request.getParameter("index"), -1, -1, -1, -1);
        } else if (name == "gopreset") {
            reportUsage(kUserProcessEvent, QStringLiteral("camera"), QStringLiteral("preset point load"),
                        agent()->getDeviceType(uvcId), uvcId, agent()->getFwVersion(uvcId),
                        QStringLiteral("preset:preset-%1, time:%2")
                            .arg(index, started.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))),
                        -1);
        }
        return;
    }
    if (name == "setptzvalue") {
        QString text;
        if (!commandText(QStringLiteral("%1,%2,%3,%4"),
                         {parameter(request, "UVCID"), parameter(request, "PanValue"), parameter(request, "TiltValue"),
                          parameter(request, "ZoomValue")},
                         &text)) {
            refuseParameters(response);
            return;
        }
        send(response, ZirAgent::CMD_SET_ZIR_PTZ_VALUE, text);
        return;
    }
    if (name == "getkespatrackingtargets") {
        QString text;
        if (!commandText(QStringLiteral("%1"), {parameter(request, "UVCID")}, &text)) {
            refuseParameters(response);
            return;
        }
        // Unlike the commands given to send(), this one is waited for, because its reply is the
        // data. A timeout still carries an empty "Rects", so the field is there in both cases.
        ZirAgent::CommandOutcome outcome = ZirAgent::CommandOutcome::Answered;
        const QString rects = agent()->runCommand(ZirAgent::CMD_GET_KESPA_TRACKING_TARGETS, text, 1, 3000, &outcome);
        if (outcome == ZirAgent::CommandOutcome::Dropped)
            writeJson(response, agent()->makeResultJson(QStringLiteral("UPDATING"), false));
        else if (outcome == ZirAgent::CommandOutcome::TimedOut)
            writeJson(response, agent()->makeResultJson(QStringLiteral("TIMEOUT"), false, QStringLiteral("Rects"),
                                                        QString()));
        else
            writeJson(response, agent()->makeResultJson(QStringLiteral("OK"), true, QStringLiteral("Rects"), rects));
        return;
    }
    if (move(name, uvcId))
        return;
    if (name == "getpresetimage") {
        const int bufferId = numberParameter(request, "bufferid");
        // The buffer id picks one of the ten picture slots on the way back.
        if (bufferId < 0 || bufferId > 9 || uvcId.contains(QLatin1Char(','))) {
            // A comma in the camera id would shift the fields of the command: id "a,b" with preset
            // 3 and buffer 2 would become "a,b,3,2", four fields instead of three.
            refuseParameters(response);
            return;
        }
        // Asked of a camera that never sends one, the page would wait for
        // nothing: it hears so at once.
        if (!agent()->sendsPresetPictures(uvcId)) {
            writeJson(response, agent()->makeResultJson(QStringLiteral("NO_SUPPORT"), false));
            return;
        }
        const QString text = QStringLiteral("%1,%2,%3")
                                 .arg(uvcId)
                                 .arg(numberParameter(request, "presetid"))
                                 .arg(bufferId);
        // The OK says that the picture was asked for, not that it has arrived; its bytes are
        // fetched by a later "show".
        if (send(response, ZirAgent::CMD_GET_PRESET_IMAGE, text))
            writeJson(response, agent()->makeResultJson(QStringLiteral("OK"), true));
        return;
    }
    if (name == "show")
        show(response);
}

// True means the name was a move button, even without a thread to run it, so service() looks no
// further. For example "zoomin1" sets times[4] to 15000 with stop false, while "zoomin0" leaves
// all times at 0 with stop true.
bool PtzController::move(const QByteArray &name, const QString &uvcId)
{
    for (const MoveAction &m : kMoves) {
        if (name != m.name)
            continue;
        qCDebug(lcWebApi).noquote() << m.log;
        if (!ptzThread)
            return true;
        int times[11] = {};
        if (m.field >= 0)
            times[m.field] = m.time;
        // The fixed 0 is the zoom position. A value above 0 would make the thread's pass take that
        // position instead of starting the move.
        ptzThread->setRequest(uvcId, m.field < 0, times[0], times[1], times[2], times[3], times[4], times[5], 0,
                              times[7], times[8], times[9], times[10]);
        return true;
    }
    return false;
}

void PtzController::show(HttpResponse &response)
{
    response.setHeader("Content-Type", "image/jpeg");
    response.setHeader("Cache-Control", "no-cache");
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("preset-index", QByteArray::number(presetId));
    // An empty slot is reported through the camera-status header and an empty body, not through an
    // HTTP error status.
    if (presetImage && presetImageSize > 0) {
        response.setHeader("camera-status", "OK");
        // The size is passed along because JPEG data contains zero bytes, at which a plain C
        // string would end.
        response.write(QByteArray(presetImage, presetImageSize), false);
    } else {
        response.setHeader("camera-status", "FAIL");
        response.write(QByteArray(), false);
    }
}
