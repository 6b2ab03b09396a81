/*
 * Turns one page request into calls on the bridge and a single reply. The access check comes
 * first, then the action name is compared down a chain, and a name that matches nothing falls
 * through to the stored preview frame. Video start, stop, pause, resume and quality also give way
 * while the application is busy; the other actions do not ask. JSON replies are held by the base
 * class until the controller ends, whereas the frame is written at once. The wanted flag, shared
 * with the mapper, is raised wherever a stream starts or a frame is served.
 */
#include "VideoController.h"

#include "ZirAgent.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QJsonValue>

namespace {

// The streams: only exactly "1" is the second one.
int streamOf(const QByteArray &text)
{
    // Text other than "1", so also "2", "01" or an absent parameter, gives stream 0, and the
    // result can be used as an index without a range check.
    return text == "1" ? 1 : 0;
}

// One row per level the page may ask for; setQuality() takes the first row whose name equals the
// request's bytes, so case matters.
struct Quality
{
    const char *level;
    int width;
    int height;
};
constexpr Quality kQualities[] = {{"low", 640, 360}, {"medium", 1280, 720}, {"high", 1920, 1080}};

} // namespace

// The frame memory and the flag are borrowed, so both must outlive the controller. Without bytes
// the size is forced to 0, which keeps the pair consistent whatever size was given.
VideoController::VideoController(const QString &uvcId, int index, char *bytes, int size,
                                 std::atomic<quint8> *wanted)
    : WebController(nullptr)
    , cameraIdHeader(uvcId)
    , streamIndex(index)
    , frameBytes(bytes)
    , frameSize(bytes ? size : 0)
    , frameWanted(wanted)
{
}

// These names repeat the comparisons in service() by hand. An action added to one place needs
// adding to the other; a name missing from the chain there would be answered with a picture
// instead of JSON.
QByteArrayList VideoController::actionNames()
{
    return {"start",        "stop",          "pause",         "resume",        "getvntstate",  "startvcstream",
            "stopvcstream", "startksc",      "stopksc",       "startkscstream", "stopkscstream", "startsg",
            "stopsg",       "startsgstream", "stopsgstream",  "getpeoplecount", "setquality",   "startsd",
            "stopsd",       "startsdm1",     "stopsdm1",      "startsdm2",     "stopsdm2",     "setsdm2mode"};
}

// The number is the place in the table plus one: "pip_tr" stands at index 2 and gives 3.
// Reordering the names would therefore change the numbers the bridge receives.
int VideoController::layoutNumber(const QString &layout)
{
    static const char *const names[] = {"dual",    "pip_tl",  "pip_tr",  "pip_bl", "pip_br",
                                        "stack_t", "stack_b", "stack_l", "stack_r"};
    for (int i = 0; i < int(sizeof names / sizeof names[0]); ++i) {
        if (layout == QLatin1String(names[i]))
            return i + 1;
    }
    return 0;
}

// The bridge builds the object and writeJson() holds it, so nothing is sent at this point. With
// log false the reply leaves no line in the trace.
void VideoController::answer(HttpResponse &response, const QString &reason, bool result, const QString &key,
                             const QJsonValue &value, const QString &key2, const QJsonValue &value2, bool log)
{
    writeJson(response, agent()->makeResultJson(reason, result, key, value, key2, value2), log);
}

// Only -2 and -1 count as failures; 0, positive results and other negative ones are reported as
// OK.
void VideoController::answerStart(HttpResponse &response, int result)
{
    if (result == -2)
        answer(response, QStringLiteral("FAIL"), false);
    else if (result == -1)
        answer(response, QStringLiteral("BUSY"), false);
    else
        answer(response, QStringLiteral("OK"), true);
}

// A null flag is allowed and makes this a no-op. The flag is atomic because it is shared with code
// outside this request; it is only ever set here, not cleared.
void VideoController::wantFrame()
{
    if (frameWanted)
        *frameWanted = 1;
}

void VideoController::service(HttpRequest &request, HttpResponse &response)
{
    ZirAgent *bridge = agent();
    const QByteArray name = action(request);
    // Every action, "stopsd" too, is the logged-in page's: a stop from any
    // peer would end another user's stream mode.
    if (!admit(request, response))
        return;

    // Read once for the named actions; frameReply() reads the parameter again for itself.
    const int index = streamOf(request.getParameter("streamindex"));
    if (name == "start") {
        if (refuseWhenBusy(response))
            return;
        // Raised before the start, so that a frame arriving while the stream comes up is already
        // asked for.
        wantFrame();
        // The start reuses the width and height the bridge holds at this moment, so a size chosen
        // earlier through setQuality() is kept as far as the bridge still reports it.
        const ZirAgent::VideoState state = bridge->videoState();
        answerStart(response, bridge->RunVideoStart(cameraId(request), index != 0, 30, state.width, state.height,
                                                    false, true));
    } else if (name == "stop") {
        if (refuseWhenBusy(response))
            return;
        // Stop acts on the camera named by "UVCID" and falls back to the current one, while pause
        // below takes the current camera whatever the request names.
        bridge->RunVideoStop(cameraId(request), index, false, true);
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "pause") {
        if (refuseWhenBusy(response))
            return;
        bridge->RunVideoPause(bridge->getCurrentUvcId(), index);
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "resume") {
        if (refuseWhenBusy(response))
            return;
        bridge->RunVideoResume();
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "getvntstate") {
        answer(response, QStringLiteral("OK"), true, QStringLiteral("VntState"), bridge->videoState().openedByVnt);
    } else if (name == "startvcstream") {
        wantFrame();
        bridge->RunVcStreamStart();
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "stopvcstream") {
        bridge->RunVcStreamStop();
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "startksc") {
        const QString status = bridge->RunKSCStart(bridge->getCurrentUvcId());
        answer(response, QStringLiteral("OK"), true, QStringLiteral("Status"), status);
    } else if (name == "stopksc") {
        bridge->RunKSCStop(bridge->getCurrentUvcId());
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "startkscstream") {
        wantFrame();
        bridge->RunKSCStreamStart(parameter(request, "mode"));
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "stopkscstream") {
        bridge->RunKSCStreamStop();
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "startsg") {
        const QString status = bridge->RunSGStart(bridge->getCurrentUvcId());
        answer(response, QStringLiteral("OK"), true, QStringLiteral("Status"), status);
    } else if (name == "stopsg") {
        bridge->RunSGStop(bridge->getCurrentUvcId());
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "startsgstream") {
        wantFrame();
        bridge->RunSGStreamStart();
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "stopsgstream") {
        bridge->RunSGStreamStop();
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "getpeoplecount") {
        // Both start at -1 so that a bridge call that fills in nothing is told apart from a real
        // count of 0: -1 gives NO_SUPPORT, 0 gives OK with Count 0. Neither reply is logged.
        int count = -1, interval = -1;
        bridge->getPeopleCount(&count, &interval);
        if (count < 0)
            answer(response, QStringLiteral("NO_SUPPORT"), false, QString(), QJsonValue(), QString(), QJsonValue(),
                   false);
        else
            answer(response, QStringLiteral("OK"), true, QStringLiteral("Count"), count, QStringLiteral("Interval"),
                   interval, false);
    } else if (name == "setquality") {
        setQuality(request, response);
    } else if (name == "startsd") {
        // A layout name that is unknown or absent is passed on as 0, and absent devices as empty
        // strings; the answer is OK in each case.
        bridge->RunSDStart(layoutNumber(parameter(request, "layout")), parameter(request, "device1"),
                           parameter(request, "device2"), parameter(request, "device3"),
                           parameter(request, "device4"));
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "stopsd") {
        bridge->RunSDStop();
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "startsdm1") {
        bridge->RunSDM1Start();
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "stopsdm1") {
        bridge->RunSDM1Stop();
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "startsdm2") {
        // An absent or empty mode becomes "1" here. The "setsdm2mode" action below has no such
        // default and passes the empty text on.
        const QString mode = parameter(request, "mode");
        bridge->RunSDM2Start(mode.isEmpty() ? QStringLiteral("1") : mode);
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "stopsdm2") {
        bridge->RunSDM2Stop();
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "setsdm2mode") {
        bridge->RunSetSDM2Mode(parameter(request, "mode"));
        answer(response, QStringLiteral("OK"), true);
    } else {
        frameReply(request, response);
    }
}

void VideoController::setQuality(HttpRequest &request, HttpResponse &response)
{
    if (refuseWhenBusy(response))
        return;
    ZirAgent *bridge = agent();
    // The size is an argument of the start, so a change of quality takes a stop of stream 0 and a
    // new start: "medium" starts it again at 1280 by 720. The busy check stands before the stop,
    // so a refused request leaves the running video alone.
    bridge->RunVideoStop(bridge->getCurrentUvcId(), 0, false, false);
    const QString camera = cameraId(request);
    const QByteArray level = request.getParameter("level");
    for (const Quality &q : kQualities) {
        if (level == q.level) {
            answerStart(response, bridge->RunVideoStart(camera, false, 30, q.width, q.height, false, false));
            return;
        }
    }
    answer(response, QStringLiteral("OK"), true);
}

void VideoController::frameReply(HttpRequest &request, HttpResponse &response)
{
    const int index = streamOf(request.getParameter("streamindex"));
    // The headers are set before write(), because they go out ahead of the body.
    response.setHeader("Content-Type", "image/jpeg");
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("camera-id", cameraIdHeader.toLocal8Bit());
    response.setHeader("stream-index", index == 1 ? "1" : "0");
    // Asked for before the answer leaves: a frame stored as soon as the page
    // has this one is the next one it gets. The bytes served here are the
    // server's own shared copy, so a new frame cannot change them.
    wantFrame();
    if (frameBytes) {
        response.setHeader("camera-status", "OK");
        // fromRawData() makes no copy, so the bytes must stay valid and unchanged until write() is
        // done with them.
        response.write(QByteArray::fromRawData(frameBytes, frameSize), true);
    } else {
        // Without a stored frame the reply is still a complete one, with an empty body; the page
        // has to read "camera-status" to tell the cases apart.
        response.setHeader("camera-status", "FAIL");
        response.write(QByteArray(), true);
    }
}
