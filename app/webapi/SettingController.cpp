/*
 * Answers the setting requests of the page. service admits the request, finds its action name in
 * kActions, applies the busy check where the row asks for it, and then runs either the method
 * branchOf gives or the generic runTableAction. Both ways mostly end in a comma-separated command
 * text that goes to the agent through send, and the reply is turned into JSON by answerResult.
 * send writes the UPDATING and TIMEOUT answers itself, so a caller that gets false back has to
 * return without writing more. Since commas separate the fields, values are checked for them
 * before a text is built, except where the last part may hold free text.
 */
#include "SettingController.h"

#include "AgentLog.h"
#include "CommandText.h"
#include "HttpServer.h"
#include "RemoteAccess.h"
#include "ZirAgent.h"
#include "system/Paths.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSettings>

namespace {

constexpr int kUserProcessEvent = 0x11000002;

// Parameter sources that are not request parameters.
constexpr const char *kCurrent = "@current"; // the page's current camera

// Serialises the keystone-package check and the reading of its result.
QMutex &kscCheckMutex()
{
    // One mutex for the whole process, built on first use, so requests served by different
    // controller objects exclude each other too.
    static QMutex mutex;
    return mutex;
}

} // namespace

// One row of the action table. A row either describes a complete command for runTableAction, or
// holds only the name, the busy flag and filler when branchOf has a method for it.
struct SettingController::Action
{
    // Applied only after send returned true, so a dropped or timed-out command does not reach
    // these rules.
    enum Reply {
        Ok,        // Reason "OK", Result true
        FailRule,  // Reason "FAIL", Result false when the reply is "FAIL"
        Text,      // OK plus the reply under key
        Number,    // OK plus the reply as a decimal number under key
        ZeroValue, // OK plus key 0: the reply is not waited for
    };
    // Which value may hold the field separator: whole-text tails pass it on,
    // a setting's "name,value" holds exactly one.
    enum Tail { NoTail, WholeTail, OneSeparator };

    // Compared exactly, case included: "SetPTZLink" and "setsetting" have to arrive spelled as
    // they stand here.
    const char *name;
    // When set, service asks refuseWhenBusy first and stops if that refused. This holds for rows
    // with a branch method as well.
    bool busyGuard;
    int code; // the fields below are unused for a branch of its own (branchOf)
    // Placeholders are filled from params in order, %1 from the first. A row without placeholders
    // sends its format as it is, such as "Start", or an empty text.
    const char *format;
    // Read up to the first null entry; the entries a row leaves out are null by aggregate
    // initialisation. The order must match the placeholders in format.
    const char *params[6];
    // Counts params from zero, so 1 means the value behind %2. With -1 no value is exempt and a
    // comma in any of them refuses the request.
    int tailIndex;
    Tail tail;
    // Handed together with timeout through send to the agent's runCommand, unchanged.
    int interval;
    int timeout;
    Reply reply;
    // Name of the extra JSON member for Text, Number and ZeroValue. It is null for Ok and
    // FailRule, which add no member.
    const char *key;
    // Read by runTableAction only, for refusals and failures as well as for good answers. Branch
    // methods pass their own flag, so changing it in their rows has no effect.
    bool log;
};

namespace {

using A = SettingController::Action;

// In the order the actions are tried.
const A kActions[] = {
    {"getallsetting", true, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"setsetting", true, ZirAgent::CMD_SET_SETTING, "%1,%2", {kCurrent, "parameter"}, 1, A::OneSeparator, 0, 3000, A::Ok, nullptr, true},
    {"resetdefault", true, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"setcmd", true, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"getcmd", true, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"getoptionstrcmd", true, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"setip", true, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"getip", true, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"checkip", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"sethotkey", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"gethotkey", false, ZirAgent::CMD_GET_HOTKEY, "", {}, -1, A::NoTail, 1, 3000, A::Number, "Enable", true},
    {"setallowusagedata", false, ZirAgent::CMD_SET_ALLOW_USAGEDATA, "%1", {"agree"}, -1, A::NoTail, 0, 3000, A::Ok, nullptr, true},
    {"getallowusagedata", false, ZirAgent::CMD_GET_ALLOW_USAGEDATA, "", {}, -1, A::NoTail, 1, 3000, A::Number, "Agree", true},
    {"SetCameraName", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"SetPTZLink", false, ZirAgent::CMD_SET_ADD_PTZLINK, "%1", {"LinkInfomation"}, 0, A::WholeTail, 0, 3000, A::Ok, nullptr, true},
    {"GetPTZLink", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, false},
    {"UpdatePTZLink", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"ReloadPTZLink", false, ZirAgent::CMD_RELOAD_PTZLINK, "%1", {"UVCID"}, -1, A::NoTail, 1, 3000, A::Ok, nullptr, true},
    {"ResetPTZLink", false, ZirAgent::CMD_RESET_PTZLINK, "%1", {"UVCID"}, -1, A::NoTail, 1, 3000, A::Ok, nullptr, true},
    {"GetPTZPosition", false, ZirAgent::CMD_GET_ZIR_PTZ_VALUE, "%1", {"UVCID"}, -1, A::NoTail, 1, 3000, A::Text, "PTZPosition", true},
    {"SetPTZRatio", false, ZirAgent::CMD_SET_ZIR_PTZ_RATIO, "%1,%2,%3,%4,%5", {"UVCID", "Pan", "Tilt", "ZoomRatio", "Framing"}, -1, A::NoTail, 0, 3000, A::Ok, nullptr, true},
    {"GetMicrophoneStatus", false, ZirAgent::CMD_GET_MICROPHONE_STATUS, "%1,%2,%3,%4,%5", {"UVCID", "PresetLinkNumber", "MicrophoneIP", "LinkType", "MicrophoneModel"}, -1, A::NoTail, 1, 3000, A::Text, "MicrophoneStatus", true},
    {"GetMicrophoneChannelInfo", false, ZirAgent::CMD_GET_MICROPHONE_CHANNELINFO, "%1,%2,%3,%4", {"UVCID", "PresetLinkNumber", "MicrophoneIP", "LinkType"}, -1, A::NoTail, 1, 3000, A::Text, "MicrophoneChannelInfo", true},
    {"GetMicrophoneVoicePosition", false, ZirAgent::CMD_GET_MICROPHONE_VOICEPOSITION, "", {}, -1, A::NoTail, 1, 3000, A::Text, "MicrophoneVoicePosition", false},
    {"SetCameraCalibrating", false, ZirAgent::CMD_SET_CAMERACALIBRATING, "%1", {"Calibrating"}, -1, A::NoTail, 1, 3000, A::Ok, nullptr, true},
    {"SetDiffTalkerThreshold", false, ZirAgent::CMD_SET_DIFFTALKERTHRESHOLD, "%1,%2,%3,%4,%5", {"X", "Y", "Z", "OrigPan", "UVCID"}, -1, A::NoTail, 1, 3000, A::Ok, nullptr, true},
    {"ConnectToVantor", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"kscoutline", false, ZirAgent::CMD_SET_KSC_VERTICES, "%1,%2,%3", {kCurrent, "type", "vertices"}, 2, A::WholeTail, 1, 3000, A::FailRule, nullptr, true},
    {"kscmode", false, ZirAgent::CMD_SET_KSC_MODE, "%1,%2", {kCurrent, "mode"}, -1, A::NoTail, 1, 3000, A::FailRule, nullptr, true},
    {"kscsupport", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"kscstartautoscan", false, ZirAgent::CMD_KSC_AUTOSCAN, "Start", {}, -1, A::NoTail, 1, 10000, A::Text, "NeededMemory", true},
    {"kscstopautoscan", false, ZirAgent::CMD_KSC_AUTOSCAN, "Stop", {}, -1, A::NoTail, 1, 3000, A::Ok, nullptr, true},
    {"kscautoscanstatus", false, ZirAgent::CMD_KSC_AUTOSCAN_STATUS, "%1", {"WhiteboardDetection"}, 0, A::WholeTail, 1, 3000, A::Text, "status", true},
    {"sglayout", false, ZirAgent::CMD_SET_SG_LAYOUT, "%1,%2", {kCurrent, "layout"}, -1, A::NoTail, 1, 3000, A::FailRule, nullptr, true},
    {"googleanalyticsevent", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, false},
    {"getspeakersources", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"setspeakersources", false, ZirAgent::CMD_SET_SPEAKER_SOURCES, "%1,%2", {"enable", "speakersourcename"}, -1, A::NoTail, 1, 3000, A::FailRule, nullptr, true},
    {"GetCalibrationResult", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"getserverpairing", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"startserverpairing", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, false},
    {"confirmserverpairing", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"cancelserverpairing", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"removeserverpairing", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, true},
    {"setweblanguage", false, ZirAgent::CMD_SET_WEB_LANGUAGE, "%1", {"language"}, -1, A::NoTail, 1, 3000, A::FailRule, nullptr, true},
    {"getmiclevel", false, ZirAgent::CMD_GET_MIC_LEVEL, "%1", {"UVCID"}, -1, A::NoTail, 1, 3000, A::Text, "Level", false},
    {"setmiclevel", false, ZirAgent::CMD_SET_MIC_LEVEL, "%1,%2", {"UVCID", "level"}, -1, A::NoTail, 0, 3000, A::Ok, nullptr, false},
    {"getwhitebalancergain", false, ZirAgent::CMD_GET_WHITEBALANCE_RGAIN, "%1", {"UVCID"}, -1, A::NoTail, 1, 3000, A::Number, "Value", false},
    {"getwhitebalancebgain", false, ZirAgent::CMD_GET_WHITEBALANCE_BGAIN, "%1", {"UVCID"}, -1, A::NoTail, 1, 3000, A::Number, "Value", false},
    {"setwhitebalancergainbgain", false, ZirAgent::CMD_SET_WHITEBALANCE_RGAIN_BGAIN, "%1,%2,%3", {"UVCID", "RGain", "BGain"}, -1, A::NoTail, 0, 3000, A::ZeroValue, "Value", false},
    {"KespaisUE1", false, ZirAgent::CMD_GET_KESPA_ISUE1, "%1", {"UVCID"}, -1, A::NoTail, 1, 3000, A::Number, "Value", false},
    {"getnetworkaccess", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, false},
    {"setnetworkaccess", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, false},
    {"renewloginkey", false, 0, nullptr, {}, -1, A::NoTail, 0, 0, A::Ok, nullptr, false},
};

// Tells whether a value would break the field count of a command text. For example, "a,b" as the
// second of three fields would be read as two fields and push the third one to fourth place.
bool holdsSeparator(const QString &value)
{
    return value.contains(QLatin1Char(','));
}

// The UVC id and the name are joined without a separator; the executor
// takes the id as the first 13 characters, or as the listed camera's id
// that begins the text.
constexpr int kUvcIdLength = 13;

// Needs the whole id to be equal, case included; an id that is only the beginning of a listed one
// does not count.
bool isListedCamera(ZirAgent *bridge, const QString &uvcId)
{
    for (const AgentCameraInfo &camera : bridge->cameraList()) {
        if (camera.UvcId == uvcId)
            return true;
    }
    return false;
}

} // namespace

SettingController::SettingController()
    : WebController(nullptr)
{
}

// Gives the method for actions that need more than a table row, or null when runTableAction is to
// do the work. A row with a null format needs an entry here, because otherwise runTableAction
// would send code 0 with no format. Several names may share one method, as the three network
// access actions do; that method then reads the action name again.
SettingController::Branch SettingController::branchOf(const char *name)
{
    // Built once on the first call. The names must be spelled exactly as in kActions, because an
    // entry that matches no row is not reached from service.
    static const QPair<const char *, Branch> branches[] = {
        {"getallsetting", &SettingController::getAllSetting},
        {"resetdefault", &SettingController::resetDefault},
        {"setcmd", &SettingController::setCmd},
        {"getcmd", &SettingController::getCmd},
        {"getoptionstrcmd", &SettingController::getOptionStrCmd},
        {"setip", &SettingController::setIp},
        {"getip", &SettingController::getIp},
        {"checkip", &SettingController::checkIp},
        {"sethotkey", &SettingController::setHotKey},
        {"SetCameraName", &SettingController::setCameraName},
        {"GetPTZLink", &SettingController::getPtzLink},
        {"UpdatePTZLink", &SettingController::updatePtzLink},
        {"ConnectToVantor", &SettingController::connectToVantor},
        {"kscsupport", &SettingController::kscSupport},
        {"googleanalyticsevent", &SettingController::usageEvent},
        {"getspeakersources", &SettingController::getSpeakerSources},
        {"GetCalibrationResult", &SettingController::getCalibrationResult},
        {"getnetworkaccess", &SettingController::networkAccess},
        {"setnetworkaccess", &SettingController::networkAccess},
        {"renewloginkey", &SettingController::networkAccess},
        {"getserverpairing", &SettingController::getServerPairing},
        {"startserverpairing", &SettingController::startServerPairing},
        {"confirmserverpairing", &SettingController::confirmServerPairing},
        {"cancelserverpairing", &SettingController::cancelServerPairing},
        {"removeserverpairing", &SettingController::removeServerPairing},
    };

    for (const auto &branch : branches) {
        if (qstrcmp(branch.first, name) == 0)
            return branch.second;
    }
    return nullptr;
}

// Lists the names in table order, including those handled by branch methods, so it follows
// kActions without a second list to maintain.
QByteArrayList SettingController::actionNames()
{
    QByteArrayList names;
    for (const A &a : kActions)
        names << QByteArray(a.name);
    return names;
}

QByteArrayList SettingController::busyGuardedActions()
{
    QByteArrayList names;
    for (const A &a : kActions) {
        if (a.busyGuard)
            names << QByteArray(a.name);
    }
    return names;
}

// Used in both directions: getPtzLink puts it in place of a stored password and updatePtzLink
// recognises it when it comes back. Both must use the same text, or saving an unchanged form would
// overwrite the password with the mask.
QString SettingController::passwordMask()
{
    return QStringLiteral("********");
}

// Resolves one params entry of a table row. For kCurrent the agent supplies the camera and the
// request has no say, so an action with that source acts on the current camera whatever id the
// request carries.
QString SettingController::value(const HttpRequest &request, const char *source) const
{
    if (qstrcmp(source, kCurrent) == 0)
        return agent()->getCurrentUvcId();
    return parameter(request, source);
}

// The log line repeats the complete JSON. Pass false for answers that hold something that must
// stay out of the log, as networkAccess does for the login key.
void SettingController::answer(HttpResponse &response, const QString &json, bool log)
{
    writeJson(response, json, false);
    if (log)
        agentLog(QLatin1Char(' ') + json);
}

void SettingController::answerResult(HttpResponse &response, const QString &reason, bool result, bool log,
                                     const QString &key, const QJsonValue &extra)
{
    answer(response, agent()->makeResultJson(reason, result, key, extra), log);
}

// Callers use this before anything was sent to the agent, so a refused request has changed
// nothing.
void SettingController::refuseParameters(HttpResponse &response, bool log)
{
    answerResult(response, QStringLiteral("ERROR_PARAMETERS"), false, log);
}

// Runs one command and reports whether the caller may go on. On false the response is already
// written. On true the reply may still be an error text of the executor, which each caller has to
// judge itself. Only Dropped and TimedOut count as failures; NotWaited passes, so commands sent
// without waiting are answered as OK.
bool SettingController::send(HttpResponse &response, int code, const QString &text, int interval, int timeout,
                             QString *reply, bool log, ZirAgent::CommandOutcome *outcomeOut)
{
    ZirAgent::CommandOutcome outcome = ZirAgent::CommandOutcome::NotWaited;
    const QString r = agent()->runCommand(code, text, interval, timeout, &outcome);
    // Both out values are filled before the outcome is judged, so they are set on a false return
    // too. Either pointer may be null.
    if (reply)
        *reply = r;
    if (outcomeOut)
        *outcomeOut = outcome;
    if (outcome == ZirAgent::CommandOutcome::Dropped) {
        answerResult(response, QStringLiteral("UPDATING"), false, log);
        return false;
    }
    if (outcome == ZirAgent::CommandOutcome::TimedOut) {
        // No answer is not an answer of 0 or "": say so.
        answerResult(response, QStringLiteral("TIMEOUT"), false, log);
        return false;
    }
    return true;
}

// Finds the first row whose name matches and runs it. When admit or refuseWhenBusy stops the
// request, nothing more is written here.
void SettingController::service(HttpRequest &request, HttpResponse &response)
{
    if (!admit(request, response))
        return;
    const QByteArray name = action(request);
    for (const A &a : kActions) {
        if (name != a.name)
            continue;
        // Asked before the branch is chosen, so a guarded action does not read its parameters or
        // reach the agent while the check refuses.
        if (a.busyGuard && refuseWhenBusy(response))
            return;
        if (const Branch branch = branchOf(a.name))
            (this->*branch)(request, response);
        else
            runTableAction(a, request, response);
        return;
    }
    // No action of this name: the kit completes an empty answer.
}

// Runs an action described completely by its row: collect the values, check their commas, fill the
// format, send, then shape the answer by the row's reply rule. The checks come first because the
// filled text no longer shows which comma came from which value.
void SettingController::runTableAction(const Action &a, HttpRequest &request, HttpResponse &response)
{
    QStringList values;
    // The first null ends the list, so values holds just as many entries as the row names and its
    // indices match tailIndex.
    for (const char *source : a.params) {
        if (!source)
            break;
        values << value(request, source);
    }
    for (int i = 0; i < values.size(); ++i) {
        const int separators = values.at(i).count(QLatin1Char(','));
        const bool allowed = i == a.tailIndex
                             && (a.tail == A::WholeTail || (a.tail == A::OneSeparator && separators == 1));
        // A comma is refused unless this value is the tail and its rule allows it. For setsetting
        // the tail is "name,value": "Zoom,5" has one comma and passes, while "Zoom" with none and
        // "Zoom,5,6" with two are refused. The second half of the condition is what catches the
        // case with none. For kscoutline the tail may hold any number of commas, but the camera id
        // before it none.
        if ((separators > 0 || (i == a.tailIndex && a.tail == A::OneSeparator)) && !allowed) {
            refuseParameters(response, a.log);
            return;
        }
    }
    const QString text = fillPlaceholders(QLatin1String(a.format), values);
    QString reply;
    if (!send(response, a.code, text, a.interval, a.timeout, &reply, a.log))
        return;
    const QString key = a.key ? QLatin1String(a.key) : QString();
    switch (a.reply) {
    case A::Ok:
        answerResult(response, QStringLiteral("OK"), true, a.log);
        break;
    case A::FailRule:
        // Only the exact text "FAIL" is a failure. Every other reply, an empty one included, is
        // answered as OK.
        if (reply == QLatin1String("FAIL"))
            answerResult(response, QStringLiteral("FAIL"), false, a.log);
        else
            answerResult(response, QStringLiteral("OK"), true, a.log);
        break;
    case A::Text:
        answerResult(response, QStringLiteral("OK"), true, a.log, key, reply);
        break;
    case A::Number:
        answerResult(response, QStringLiteral("OK"), true, a.log, key, CommandText::toNumber(reply));
        break;
    case A::ZeroValue:
        // The zero is a constant to give the page the member it reads; it says nothing about the
        // camera's state.
        answerResult(response, QStringLiteral("OK"), true, a.log, key, 0);
        break;
    }
}

// ---------------------------------------------------------------- 1-6

void SettingController::getAllSetting(HttpRequest &request, HttpResponse &response)
{
    Q_UNUSED(request)
    const QString uvcId = agent()->getCurrentUvcId();
    // The text sent is the id followed by ",EN". A comma inside the id would move the language out
    // of the second field.
    if (holdsSeparator(uvcId)) {
        refuseParameters(response, true);
        return;
    }
    QString html;
    // A failed send answers in JSON. The HTML header is therefore set only after this point, so
    // that it does not mislabel that answer.
    if (!send(response, ZirAgent::CMD_GEN_SETTING_HTML, uvcId + QStringLiteral(",EN"), 10, 3000, &html, true))
        return;
    // The page's titles are Latin-1 ("120°"): the bytes match the header.
    response.setHeader("Content-Type", "text/html; charset=ISO-8859-1");
    response.write(html.toLatin1(), false);
}

// Does not go through send, since the agent has a call of its own for the reset. The mapping of
// Dropped and TimedOut to UPDATING and TIMEOUT is therefore repeated here and should stay the same
// as in send.
void SettingController::resetDefault(HttpRequest &request, HttpResponse &response)
{
    const QString keepIp = parameter(request, "reserveip");
    const QString keepPw = parameter(request, "reservepw");
    const QString uvcId = cameraId(request, false);
    if (holdsSeparator(keepIp) || holdsSeparator(keepPw) || holdsSeparator(uvcId)) {
        refuseParameters(response, true);
        return;
    }
    // Anything other than Dropped or TimedOut is answered as OK. The return value of the call is
    // not looked at.
    ZirAgent::CommandOutcome outcome = ZirAgent::CommandOutcome::Answered;
    agent()->runFactoryDefault(keepIp, keepPw, uvcId, &outcome);
    if (outcome == ZirAgent::CommandOutcome::Dropped)
        answerResult(response, QStringLiteral("UPDATING"), false, true);
    else if (outcome == ZirAgent::CommandOutcome::TimedOut)
        answerResult(response, QStringLiteral("TIMEOUT"), false, true);
    else
        answerResult(response, QStringLiteral("OK"), true, true);
}

// Builds "id,TYPE,selector,value" and adds a fifth field only when valuetype is "string". For
// example, type "set", selector "3" and value "5" give "id,SET,3,5", and with the string type
// "id,SET,3,5,string". Any other valuetype is left out of the text, so the executor is not told of
// it.
void SettingController::setCmd(HttpRequest &request, HttpResponse &response)
{
    const QString type = parameter(request, "cmdtype").toUpper();
    const QString selector = parameter(request, "selector");
    const QString setValue = parameter(request, "value");
    const QString valueType = parameter(request, "valuetype");
    const QString uvcId = cameraId(request, true);
    QString text;
    const bool made = valueType == QLatin1String("string")
                          ? commandText(QStringLiteral("%1,%2,%3,%4,%5"), {uvcId, type, selector, setValue, valueType},
                                        &text)
                          : commandText(QStringLiteral("%1,%2,%3,%4"), {uvcId, type, selector, setValue}, &text);
    if (!made) {
        refuseParameters(response, true);
        return;
    }
    if (send(response, ZirAgent::CMD_SET_USB_COMMAND, text, 0, 3000, nullptr, true))
        answerResult(response, QStringLiteral("OK"), true, true);
}

void SettingController::getCmd(HttpRequest &request, HttpResponse &response)
{
    readCommand(request, response, ZirAgent::CMD_GET_USB_COMMAND, false);
}

void SettingController::getOptionStrCmd(HttpRequest &request, HttpResponse &response)
{
    readCommand(request, response, ZirAgent::CMD_GET_OPTIONSTR_COMMAND, true);
}

// Shared by getcmd and getoptionstrcmd, which differ in the command code and in whether Value is
// returned as a number or as text.
void SettingController::readCommand(HttpRequest &request, HttpResponse &response, int code, bool textValue)
{
    const QString type = parameter(request, "cmdtype");
    // There is nothing to read for this type, so the answer is given without sending a command.
    if (type == QLatin1String("NONE")) {
        answerResult(response, QStringLiteral("ERROR_WITH_NORESULT"), false, true);
        return;
    }
    QString text;
    if (!commandText(QStringLiteral("%1,%2,%3"),
                     {cameraId(request, true), type.toUpper(), parameter(request, "selector")}, &text)) {
        refuseParameters(response, true);
        return;
    }
    QString reply;
    if (!send(response, code, text, 1, 3000, &reply, true))
        return;
    // Has to be checked before the conversion below, which would otherwise treat the error text as
    // a number and answer OK.
    if (reply == QLatin1String("ERROR_WITH_NORESULT")) {
        answerResult(response, reply, false, true);
        return;
    }
    const QJsonValue v = textValue ? QJsonValue(reply) : QJsonValue(CommandText::toNumber(reply));
    answerResult(response, QStringLiteral("OK"), true, true, QStringLiteral("Value"), v);
}

// ---------------------------------------------------------------- 7-14

void SettingController::setIp(HttpRequest &request, HttpResponse &response)
{
    const QString mode = parameter(request, "mode");
    QString reply;
    ZirAgent::CommandOutcome outcome = ZirAgent::CommandOutcome::NotWaited;
    // Mode "1" passes empty addresses and ignores any the request carries, so there is nothing to
    // check for commas here.
    if (mode == QLatin1String("1")) {
        reply = agent()->setNetwork(1, QString(), QString(), QString(), QString(), &outcome);
    } else {
        const QStringList addresses = {parameter(request, "ip"), parameter(request, "subnet"),
                                       parameter(request, "gateway"), parameter(request, "dns")};
        // All four addresses are checked before the call, so the network settings are not touched
        // when one of them is refused.
        for (const QString &address : addresses) {
            if (holdsSeparator(address)) {
                refuseParameters(response, true);
                return;
            }
        }
        // toInt gives 0 when mode is missing or not a number, so such a request is handled as mode
        // 0 with the addresses it sent.
        reply = agent()->setNetwork(mode.toInt(), addresses.at(0), addresses.at(1), addresses.at(2), addresses.at(3),
                                    &outcome);
    }
    // The outcome is judged before the reply, because without an answer the reply text means
    // nothing and would be reported as "Fail" instead of the real reason.
    if (outcome == ZirAgent::CommandOutcome::Dropped) {
        answerResult(response, QStringLiteral("UPDATING"), false, true);
    } else if (outcome == ZirAgent::CommandOutcome::TimedOut) {
        answerResult(response, QStringLiteral("TIMEOUT"), false, true);
    } else if (reply == QLatin1String("SUCCESS")) {
        // Asks for the camera information again after the network settings changed. Its result is
        // not used, so a failure here does not turn the successful change into an error.
        runCommand(ZirAgent::CMD_GET_ALLCAM_INFO, QString(), 0, 3000);
        answerResult(response, QStringLiteral("OK"), true, true);
    } else {
        // Spelled "Fail" here and in getIp, while table actions and networkAccess use "FAIL". A
        // page that compares the text has to know both.
        answerResult(response, QStringLiteral("Fail"), false, true);
    }
}

void SettingController::getIp(HttpRequest &request, HttpResponse &response)
{
    const QString uvcId = cameraId(request, true);
    if (holdsSeparator(uvcId)) {
        refuseParameters(response, true);
        return;
    }
    QString reply;
    if (!send(response, ZirAgent::CMD_GET_NETWORK, uvcId, 1, 3000, &reply, true))
        return;
    const QStringList f = CommandText::split(reply);
    // Fields 1 to 5 are read below, so six are needed; with five, f.at(5) would be out of range.
    // Field 0 is not passed on, and fields after the sixth are ignored.
    if (reply.isEmpty() || f.size() < 6) {
        answerResult(response, QStringLiteral("Fail"), false, true);
        return;
    }
    answer(response,
           agent()->makeResultJson(QStringLiteral("OK"), true, QStringLiteral("Mode"), CommandText::toNumber(f.at(1)),
                                   QStringLiteral("IP"), f.at(2), QStringLiteral("Subnet"), f.at(3),
                                   QStringLiteral("Gateway"), f.at(4), QStringLiteral("DNS"), f.at(5)),
           true);
}

void SettingController::checkIp(HttpRequest &request, HttpResponse &response)
{
    Q_UNUSED(request)
    // While busy the bridge drops the address read: nothing was checked.
    const bool drops = agent()->isBusy() && !agent()->isServerFwUpdate();
    // The call is made in either case; only the answer differs. The busy state is read beforehand,
    // so it is the state the call started from. Being busy with a server firmware update does not
    // count as dropping.
    agent()->noteIpAddressChanged();
    if (drops)
        answerResult(response, QStringLiteral("UPDATING"), false, true);
    else
        answerResult(response, QStringLiteral("OK"), true, true);
}

void SettingController::setHotKey(HttpRequest &request, HttpResponse &response)
{
    const QString enable = parameter(request, "enable");
    if (holdsSeparator(enable)) {
        refuseParameters(response, true);
        return;
    }
    if (!send(response, ZirAgent::CMD_SET_HOTKEY, enable, 0, 3000, nullptr, true))
        return;
    answerResult(response, QStringLiteral("OK"), true, true);
    // Reported after the command went through, so refused, dropped and timed-out requests leave no
    // usage event. The -1 values fill the arguments this event has no data for.
    reportUsage(kUserProcessEvent, request.getParameter("action"), request.getParameter("enable"), -1, -1, -1, -1, -1);
}

void SettingController::setCameraName(HttpRequest &request, HttpResponse &response)
{
    const QString uvcId = cameraId(request, false);
    // Any other id would move the split between id and name.
    if (uvcId.size() != kUvcIdLength && !(uvcId.size() > kUvcIdLength / 2 && isListedCamera(agent(), uvcId))) {
        refuseParameters(response, true);
        return;
    }
    // The name is not checked for commas, because this text is divided by the length of the id and
    // not by a separator.
    if (send(response, ZirAgent::CMD_SET_ZIR_NAME, uvcId + parameter(request, "CameraName"), 0, 3000, nullptr, true))
        answerResult(response, QStringLiteral("OK"), true, true);
}

// ---------------------------------------------------------------- 15-27

void SettingController::getPtzLink(HttpRequest &request, HttpResponse &response)
{
    const QString uvcId = cameraId(request, false);
    if (holdsSeparator(uvcId)) {
        refuseParameters(response, false);
        return;
    }
    QString reply;
    // Logging is off throughout this method, for failures too, since the reply may hold camera
    // passwords.
    if (!send(response, ZirAgent::CMD_GET_PTZLINK, uvcId, 1, 3000, &reply, false))
        return;
    // The page never gets a stored camera password back.
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8());
    QJsonObject links = document.object();
    // Each member of the reply is one link. An entry that is not an object becomes an empty object
    // here, because toObject gives that for other types.
    for (auto it = links.begin(); it != links.end(); ++it) {
        QJsonObject link = it.value().toObject();
        // An empty password is left empty, so the page can tell "none stored" from "stored but
        // hidden".
        if (link.contains(QStringLiteral("CameraPassword")) && !link.value(QStringLiteral("CameraPassword")).toString().isEmpty())
            link.insert(QStringLiteral("CameraPassword"), passwordMask());
        // link is a copy; without writing it back the list would keep the real password.
        it.value() = link;
    }
    // A reply that is empty or not a JSON object gives an empty list, and the answer is still OK.
    const QString list = document.isObject() ? QString::fromUtf8(QJsonDocument(links).toJson(QJsonDocument::Compact))
                                             : QString();
    // LinkList is a string that contains JSON, not a nested object, so the page has to parse it a
    // second time.
    answerResult(response, QStringLiteral("OK"), true, false, QStringLiteral("LinkList"), list);
}

void SettingController::updatePtzLink(HttpRequest &request, HttpResponse &response)
{
    const QString field = parameter(request, "UpdateField");
    const QString newValue = parameter(request, "UpdateValue");
    // The mask the page was shown comes back unchanged: keep the password.
    if (field == QLatin1String("CameraPassword") && newValue == passwordMask()) {
        answerResult(response, QStringLiteral("OK"), true, true);
        return;
    }
    QString text;
    if (!commandText(QStringLiteral("%1,%2,%3,%4"),
                     {parameter(request, "UpdateID"), parameter(request, "UpdateCameraID"), field, newValue}, &text)) {
        refuseParameters(response, true);
        return;
    }
    if (send(response, ZirAgent::CMD_SET_UPDATE_PTZLINK, text, 0, 3000, nullptr, true))
        answerResult(response, QStringLiteral("OK"), true, true);
}

void SettingController::connectToVantor(HttpRequest &request, HttpResponse &response)
{
    const QString requestList = parameter(request, "RequestDeviceList");
    // Called without an outcome, so an empty reply is all there is to go by, and it is reported as
    // ConnectFailed whatever caused it.
    const QString reply = runCommand(ZirAgent::CMD_CONNECT_VANTOR, requestList, 1, 3000);
    bool result = true;
    // Apart from an empty one, the reply itself becomes the reason shown to the page, for success
    // as well as for "VNT4CodeError".
    QString reason = reply;
    if (reply.isEmpty()) {
        reason = QStringLiteral("ConnectFailed");
        result = false;
    } else if (reply == QLatin1String("VNT4CodeError")) {
        result = false;
    }
    answerResult(response, reason, result, true);
    // Pair information is written only after a successful connection, so a failed attempt leaves
    // the earlier information in place. The answer is already made by then and does not tell
    // whether the writing worked.
    if (result)
        agent()->writePairInfoFromJson(parameter(request, "RequestDeviceList"));
}

// ---------------------------------------------------------------- 28-34

void SettingController::kscSupport(HttpRequest &request, HttpResponse &response)
{
    // The outcome is carried in Value; the reason stays "OK" even when Value names a problem. A
    // mode other than the two handled below gives an empty Value.
    const QString mode = parameter(request, "mode");
    QString result;
    if (mode == QLatin1String("full")) {
        if (!send(response, ZirAgent::CMD_KSC_SUPPORT, QString(), 1, 10000, &result, true))
            return;
        // The update check runs only if the camera side supports the function. Otherwise the
        // executor's reply is passed on unchanged as Value.
        if (result == QLatin1String("OK")) {
            // The check leaves its result in the agent, where the next check replaces it. The lock
            // covers starting and reading, so another request cannot put its own result in
            // between.
            QMutexLocker locker(&kscCheckMutex());
            agent()->emitCheckKSCUpdate();
            const QString check = agent()->getLatestKscVersion();
            const bool packageThere = QDir(Paths::executableDir() + QStringLiteral("/OrbiconAIPackage/")).exists();
            // Being up to date counts only if the package folder exists. If the check says
            // "LatestAIPack" but the folder is gone, neither of the first two cases applies and
            // Value becomes "KSCUpdateCheck LatestAIPack".
            if (packageThere && check == QLatin1String("LatestAIPack"))
                result = QStringLiteral("OK");
            else if (check == QLatin1String("OrbiconNoMatchedAIPack") || check == QLatin1String("GET_NEW_VERSION_FAIL"))
                result = check;
            else
                result = QStringLiteral("KSCUpdateCheck ") + check;
        }
    } else if (mode == QLatin1String("aipackageexistence")) {
        const QSettings ini(Paths::executableDir() + QStringLiteral("/OrbiconAIPackage/AIVersion.ini"),
                            QSettings::IniFormat);
        // A missing file reads as empty settings, so the default "NULL" covers a missing package
        // as well as a file without this entry.
        const QString version = ini.value(QStringLiteral("VERSION/AIPACKAGE"), QStringLiteral("NULL")).toString();
        result = version == QLatin1String("NULL") ? QStringLiteral("AIPackageNotExist")
                                                  : QStringLiteral("AIPackageExist");
    }
    answerResult(response, QStringLiteral("OK"), true, true, QStringLiteral("Value"), result);
}

// ---------------------------------------------------------------- 35-45

void SettingController::usageEvent(HttpRequest &request, HttpResponse &response)
{
    // Category, action and label come from the request, while device type, id and firmware version
    // are those of the current camera, so the page cannot set them.
    const QString current = agent()->getCurrentUvcId();
    reportUsage(kUserProcessEvent, parameter(request, "eventcategory"), parameter(request, "eventaction"),
                agent()->getDeviceType(current), current, agent()->getFwVersion(current),
                parameter(request, "eventlabel"), -1);
    answerResult(response, QStringLiteral("OK"), true, false);
}

void SettingController::getSpeakerSources(HttpRequest &request, HttpResponse &response)
{
    Q_UNUSED(request)
    QString reply;
    if (!send(response, ZirAgent::CMD_GET_SPEAKER_SOURCES, QString(), 1, 6000, &reply, true))
        return;
    const QStringList fields = CommandText::split(reply);
    QJsonArray sources;
    // The first field is the selected speaker and the rest are the choices. A reply "A,A,B" gives
    // SelectedSpeaker "A" and the sources "A" and "B".
    for (int i = 1; i < fields.size(); ++i)
        sources.append(fields.at(i));
    QJsonObject object;
    // value(0) gives an empty string if there are no fields, where at(0) would be out of range.
    object.insert(QStringLiteral("SelectedSpeaker"), fields.value(0));
    object.insert(QStringLiteral("SpeakerSources"), sources);
    // A good answer is this object alone, without the usual reason and result. Only the failures
    // written by send have those, so the page has to expect both shapes.
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Indented);
    response.setHeader("Content-Type", "application/json");
    response.write(json, false);
    agentLog(QLatin1Char(' ') + QString::fromUtf8(json));
}

void SettingController::getCalibrationResult(HttpRequest &request, HttpResponse &response)
{
    // Refused parameters, an empty reply and a file that cannot be opened all leave this method
    // through the 404 at the end. An image request has no use for a JSON error.
    QString text;
    QString path;
    if (commandText(QStringLiteral("%1,%2,%3,%4,%5,%6"),
                    {parameter(request, "SN"), parameter(request, "X"), parameter(request, "Y"),
                     parameter(request, "Z"), parameter(request, "OrigPan"), parameter(request, "UpsideDown")},
                    &text)) {
        path = runCommand(ZirAgent::CMD_GET_CALIBRATION_RESULT, text, 1, 3000);
        // The path is the second field when the reply has several, and the whole reply when it has
        // no comma: "1,a.jpg" gives "a.jpg", and so does "a.jpg" alone.
        if (!path.isEmpty() && path.contains(QLatin1Char(',')))
            path = CommandText::split(path).value(1);
    }
    agentLog(QStringLiteral("GetCalibration image path: \"") + path + QLatin1Char('"'));
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        response.setHeader("Content-Type", "image/jpeg");
        // The picture belongs to the parameters of this calibration, so the browser must fetch it
        // anew instead of showing a kept one.
        response.setHeader("Cache-Control", "no-store");
        response.write(file.readAll(), false);
        file.close();
        return;
    }
    response.setHeader("Content-Type", "text/html; charset=ISO-8859-1");
    response.setStatus(404, "File not found!");
    response.write("404 File not found", true);
}

void SettingController::networkAccess(HttpRequest &request, HttpResponse &response)
{
    // The key is shown only to the page on this machine, and only there may
    // the machine be opened to others or the key changed.
    bool mapped = false;
    const QHostAddress peer = request.getPeerAddress();
    // On a listener that takes both IPv4 and IPv6, a local IPv4 peer can appear as an IPv4-mapped
    // IPv6 address. The second test unpacks that form, so that the local page is recognised in it
    // as well.
    const quint32 v4 = peer.toIPv4Address(&mapped);
    if (!peer.isLoopback() && !(mapped && QHostAddress(v4).isLoopback())) {
        answerResult(response, QStringLiteral("NOT_LOCAL"), false, true);
        return;
    }
    RemoteAccess *access = remoteAccess;
    // Without the access object there is neither a state to show nor one to change, so all three
    // actions fail here.
    if (!access) {
        answerResult(response, QStringLiteral("FAIL"), false, true);
        return;
    }
    const QByteArray name = action(request);
    // Stays true for getnetworkaccess, which changes nothing and so cannot fail to store.
    bool stored = true;
    // Only "1" opens the machine to others. A missing or different value closes it.
    if (name == "setnetworkaccess")
        stored = access->setEnabled(parameter(request, "enable") == QLatin1String("1"));
    else if (name == "renewloginkey")
        stored = !access->renewKey().isEmpty();
    // Read after the change, so the answer and the log show the state that now applies and not the
    // one asked for. The state is sent even when storing failed, with the reason "FAIL".
    const bool on = access->isEnabled();
    QJsonObject state{{QStringLiteral("Enabled"), on},
                      {QStringLiteral("LoginKey"), access->loginKey()},
                      {QStringLiteral("IpAddress"), agent()->getLocalIpInfo()}};
    // The key never reaches a log line.
    agentLog(QStringLiteral(" network access ") + QString::fromLatin1(name) + QStringLiteral(": ") + (on ? QStringLiteral("on") : QStringLiteral("off"))
             + QStringLiteral(", key ") + RemoteAccess::masked(access->loginKey()) + (stored ? QString() : QStringLiteral(", not stored")));
    // Logging is off because this JSON holds the whole login key; the line above has already
    // logged the action with the key masked.
    answer(response,
           agent()->makeResultJson(stored ? QStringLiteral("OK") : QStringLiteral("FAIL"), stored,
                                   QStringLiteral("NetworkAccess"), state),
           false);
}
