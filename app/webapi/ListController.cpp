/*
 * Answers the page's requests about login, camera mode, camera and network-device lists, and the
 * virtual stream by turning each into calls on the shared bridge object and writing the outcome
 * back as JSON. One dispatcher compares the action name down a chain: login, session check and
 * application state come first, then a gate, then everything that needs a session. Short answers
 * share one result form of a reason, a flag and up to five key/value pairs, while the two lists
 * build their own objects. The bridge holds the state between requests, apart from a marker file
 * on disk that tells the page to reload. Some actions also send usage records, after their answer
 * has been written or while a device change is handled.
 */
#include "ListController.h"
#include "DBTool.h"
#include "LogCategories.h"

#include "ZirAgent.h"
#include "system/Paths.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The event number shared by all usage records sent from this class; the text that follows it
// tells them apart.
constexpr int kUserProcessEvent = 0x11000002;

// Lets a short reply stand in for a full one: a field past the end reads as empty text, and
// toInt() then makes it 0. Only the upper end is checked, so i must not be negative.
QString fieldAt(const QStringList &fields, int i)
{
    return i < fields.size() ? fields.at(i) : QString();
}

} // namespace

ListController::ListController()
    : WebController(nullptr)
{
}

// listChanged both tests and removes the marker through this path, so whatever leaves the marker
// has to use the same one.
QString ListController::rebootMarkerPath()
{
    return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/orbicon_reboot");
}

// Pairs a caller leaves out arrive as empty keys with null values, the defaults in the header.
// Pairs are positional, so a new one goes after those already used.
void ListController::answer(HttpResponse &response, const QString &reason, bool result, const QString &key1,
                            const QJsonValue &value1, const QString &key2, const QJsonValue &value2,
                            const QString &key3, const QJsonValue &value3, const QString &key4,
                            const QJsonValue &value4, const QString &key5, const QJsonValue &value5)
{
    writeJson(response, agent()->makeResultJson(reason, result, key1, value1, key2, value2, key3, value3, key4,
                                                value4, key5, value5));
}

void ListController::service(HttpRequest &request, HttpResponse &response)
{
    ZirAgent *bridge = agent();
    const QByteArray name = action(request);

    // Answered before the session check: the page needs them to get one.
    if (name == "login") {
        // The caller's address goes along with the key, so the bridge can tie the login to the
        // machine it came from.
        if (bridge->login(parameter(request, "key"), request.getPeerAddress().toString()))
            answer(response, QStringLiteral("OK"), true);
        else
            answer(response, QStringLiteral("ERROR_KEY"), false);
        return;
    }
    if (name == "checksession") {
        if (bridge->checkCurrentSession(parameter(request, "session"), request.getPeerAddress()))
            answer(response, QStringLiteral("OK"), true);
        else
            answer(response, QStringLiteral("Used"), false);
        return;
    }
    if (name == "getappstate") {
        // State 1 gives "Updated", 2 gives "MultiZir" and any other number "Working". The usage
        // records below are narrower: they need exactly 0.
        const int state = bridge->getWebAppState();
        const QString text = state == 1 ? QStringLiteral("Updated")
                             : state == 2 ? QStringLiteral("MultiZir")
                                          : QStringLiteral("Working");
        answer(response, QStringLiteral("OK"), true, QStringLiteral("State"), text);
        // Runs after the answer is written, so the records do not decide what the page is told.
        if (state == 0 && usageWanted()) {
            reportUsage(kUserProcessEvent, QStringLiteral("Orbicon Version"), bridge->getAppInfo(), -1, -1, -1, -1, -1);
            reportDeviceModels();
        }
        return;
    }

    // The gate for the rest of the chain. An action placed above this line is open to a page that
    // has no session yet; one placed below it is not.
    if (!admit(request, response))
        return;

    if (name == "getmode") {
        getMode(response);
    } else if (name == "getlist") {
        getList(response);
    } else if (name == "getip") {
        answer(response, QStringLiteral("OK"), true, QStringLiteral("IpAddress"), bridge->getLocalIpInfo());
    } else if (name == "startscanipdev") {
        bridge->startIpDeviceScan();
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "stopscanipdev") {
        bridge->stopIpDeviceScan();
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "getipdevlist") {
        getIpDeviceList(response);
    } else if (name == "listchanged") {
        listChanged(response);
    } else if (name == "set") {
        // Tested before the parameter, so a busy bridge is reported even when the id is malformed,
        // and the current camera stays as it was.
        if (refuseWhenBusy(response))
            return;
        const QString uvcId = parameter(request, "uvcid");
        // The current camera opens every comma-joined command text.
        if (uvcId.contains(QLatin1Char(','))) {
            // An id such as "a,b" would count as two fields in each later command and shift all
            // fields behind it.
            answer(response, QStringLiteral("ERROR_PARAMETERS"), false);
            return;
        }
        bridge->setCurrentUvcId(uvcId);
        answer(response, QStringLiteral("OK"), true);
    } else if (name == "startvc") {
        startVc(request, response);
    } else if (name == "stopvc") {
        const QString model = parameter(request, "name");
        QString text;
        // The single name still goes through commandText, so a text it turns down ends here and no
        // stop command is sent.
        if (!commandText(QStringLiteral("%1"), {model}, &text)) {
            answer(response, QStringLiteral("ERROR_PARAMETERS"), false);
            return;
        }
        ZirAgent::CommandOutcome outcome = ZirAgent::CommandOutcome::NotWaited;
        bridge->runCommand(ZirAgent::CMD_STOP_VC, text, 0, 3000, &outcome);
        // Only a dropped command is answered as a failure; every other outcome counts as OK,
        // because the reply text is not looked at.
        if (outcome == ZirAgent::CommandOutcome::Dropped)
            answer(response, QStringLiteral("UPDATING"), false);
        else
            answer(response, QStringLiteral("OK"), true);
        reportUsage(kUserProcessEvent, QStringLiteral("system"), QStringLiteral("Stop Virtual Stream"), QString(),
                    QString(), QString(), QStringLiteral("Virtual Stream: Off"), -1);
    }
}

void ListController::reportDeviceModels()
{
    for (const AgentCameraInfo &info : agent()->cameraList())
        reportUsage(kUserProcessEvent, QStringLiteral("Device Model"), agent()->getDeviceType(info.UvcId), -1, -1, -1,
                    -1, -1);
}

void ListController::getMode(HttpResponse &response)
{
    // Begins as Answered, so the failure branch is taken only when runCommand itself stores a
    // timeout or a drop.
    ZirAgent::CommandOutcome outcome = ZirAgent::CommandOutcome::Answered;
    QString reply = agent()->runCommand(ZirAgent::CMD_GET_ZIR_MODE, QString(), 1, 3000, &outcome);
    if (outcome == ZirAgent::CommandOutcome::TimedOut || outcome == ZirAgent::CommandOutcome::Dropped) {
        // No answer is no mode: never report it as mode 0.
        answer(response, outcome == ZirAgent::CommandOutcome::Dropped ? QStringLiteral("UPDATING")
                                                                      : QStringLiteral("TIMEOUT"),
               false);
        return;
    }
    const bool bars = reply.contains(QLatin1Char('|'));
    const int mode = fieldAt(reply.split(bars ? QLatin1Char('|') : QLatin1Char(',')), 0).toInt();
    // Text that is not a number gives 0 and lands here too. The answer is still a success and
    // carries the number as read, with the device fields empty. Past this point mode is 1 to 4,
    // which the switch relies on.
    if (mode < 1 || mode > 4) {
        answer(response, QStringLiteral("OK"), true, QStringLiteral("Mode"), mode, QStringLiteral("DevType"),
               QString(), QStringLiteral("IpAddress"), QString());
        return;
    }
    if (!reply.contains(QLatin1Char(','))) {
        qCDebug(lcWebApi).noquote() << QStringLiteral("[agent] Log for crash on result: ") + reply;
        if (!bars) {
            // The bare mode number: the mode is on without stored sources.
            qCDebug(lcWebApi).noquote() << QStringLiteral("[agent] Unspecified result: ") + reply;
            answer(response, QStringLiteral("OK"), true, QStringLiteral("Mode"), mode, QStringLiteral("DevType"),
                   QString(), QStringLiteral("IpAddress"), QString());
            return;
        }
        reply.replace(QLatin1Char('|'), QLatin1Char(','));
        qCDebug(lcWebApi).noquote() << QStringLiteral("[agent] Log on replaced result: ") + reply;
    }
    const QStringList f = reply.split(mode <= 2 ? QLatin1Char(',') : QLatin1Char('|'));
    // Every case below reads fields 1 and 2 with at(), which must not run past the end. A reply
    // like "1,A" has two fields and is answered with an empty text instead.
    if (f.size() < 3) {
        writeJson(response, QString());
        return;
    }
    switch (mode) {
    case 1:
        if (f.size() >= 5)
            answer(response, QStringLiteral("OK"), true, QStringLiteral("Mode"), 1, QStringLiteral("DevType"), f.at(1),
                   QStringLiteral("IpAddress"), f.at(2), QStringLiteral("DevType2"), f.at(3),
                   QStringLiteral("IpAddress2"), f.at(4));
        else
            answer(response, QStringLiteral("OK"), true, QStringLiteral("Mode"), 1, QStringLiteral("DevType"), f.at(1),
                   QStringLiteral("IpAddress"), f.at(2));
        break;
    case 2:
        answer(response, QStringLiteral("OK"), true, QStringLiteral("Mode"), 2, QStringLiteral("DevType"), f.at(1),
               QStringLiteral("IpAddress"), f.at(2), QStringLiteral("SGMode"), fieldAt(f, 3).toInt());
        break;
    case 3:
        // Both trailing fields may be missing: KSCMode then reads 0 and KSCVertices is empty.
        answer(response, QStringLiteral("OK"), true, QStringLiteral("Mode"), 3, QStringLiteral("DevType"), f.at(1),
               QStringLiteral("IpAddress"), f.at(2), QStringLiteral("KSCMode"), fieldAt(f, 3).toInt(),
               QStringLiteral("KSCVertices"), fieldAt(f, 4));
        break;
    // Only mode 4 gets here, since the range check above has turned away all other numbers.
    default:
        answer(response, QStringLiteral("OK"), true, QStringLiteral("Mode"), 4, QStringLiteral("DevType"), f.at(1),
               QStringLiteral("IpAddress"), f.at(2));
        break;
    }
}

void ListController::getList(HttpResponse &response)
{
    ZirAgent *bridge = agent();
    // Cameras and firmware offers are fetched once, before the loop, so all entries are matched
    // against the same list of offers.
    const QList<AgentCameraInfo> cameras = bridge->cameraList();
    const QList<OtaFirmwareInfo> ota = bridge->otaFirmwares();
    QJsonArray list;
    for (const AgentCameraInfo &info : cameras) {
        // Points into the local ota list, so it holds only as long as that list lives unchanged.
        // It stays null when no offer matches.
        const OtaFirmwareInfo *offer = nullptr;
        for (const OtaFirmwareInfo &entry : ota) {
            // Both the product tag and the update section must agree; the first such offer wins
            // and later duplicates are ignored.
            if (entry.ProductTag == info.ProductTag && entry.UpdateSection == info.UpdateSection) {
                offer = &entry;
                break;
            }
        }
        QJsonObject camera;
        camera.insert(QStringLiteral("UvcId"), info.UvcId);
        camera.insert(QStringLiteral("DevType"), info.DevType);
        camera.insert(QStringLiteral("Status"), info.Status);
        camera.insert(QStringLiteral("FwVer"), info.FwVer);
        camera.insert(QStringLiteral("ProductTag"), info.ProductTag);
        // Without an offer the three update fields are still present, as empty texts, so the page
        // finds the same keys for every camera.
        camera.insert(QStringLiteral("OtaFwVer"), offer ? offer->Version : QString());
        camera.insert(QStringLiteral("ForceUpdateStartVer"), offer ? offer->ForceUpdateStartVersion : QString());
        camera.insert(QStringLiteral("ForceUpdateEndVer"), offer ? offer->ForceUpdateEndVersion : QString());
        camera.insert(QStringLiteral("VideoSupport"), info.VideoSupport);
        camera.insert(QStringLiteral("AudioSupport"), info.AudioSupport);
        camera.insert(QStringLiteral("NetworkSupport"), info.NetworkSupport);
        // The page gets just two values here: any nonzero support number becomes 3, and 0 stays 0.
        camera.insert(QStringLiteral("AISupport"), info.AISupport != 0 ? 3 : 0);
        camera.insert(QStringLiteral("DiagImageSupport"), info.DiagImageSupport != 0);
        camera.insert(QStringLiteral("AILevel"), info.AILevel);
        camera.insert(QStringLiteral("IpAddress"), info.IpAddress);
        camera.insert(QStringLiteral("MacAddress"), info.MacAddress);
        // The name the user gave the camera (code 800), read outside the bridge's lock.
        camera.insert(QStringLiteral("CameraName"), DBTool::instance()->DBGetCameraName(info.UvcId));
        list.append(camera);
    }
    QJsonObject object;
    object.insert(QStringLiteral("SwVer"), bridge->getAppInfo());
    object.insert(QStringLiteral("OtaSwVer"), bridge->getLatestAppVersion());
    object.insert(QStringLiteral("VcInstalled"), bridge->getVcInstalled());
    // Taken from the finished array, so Count and List agree; with no cameras they are 0 and an
    // empty array.
    object.insert(QStringLiteral("Count"), list.size());
    object.insert(QStringLiteral("List"), list);
    writeJson(response, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
}

// Starts no scan itself: it reports what the bridge holds at this moment, so the page can ask
// repeatedly between startscanipdev and stopscanipdev.
void ListController::getIpDeviceList(HttpResponse &response)
{
    QJsonArray list;
    for (const IpDeviceInfo &device : agent()->ipDeviceList()) {
        QJsonObject entry;
        entry.insert(QStringLiteral("DevType"), device.DevType);
        entry.insert(QStringLiteral("DevMode"), device.DevMode);
        entry.insert(QStringLiteral("IpAddress"), device.IpAddress);
        list.append(entry);
    }
    QJsonObject object;
    object.insert(QStringLiteral("Count"), list.size());
    object.insert(QStringLiteral("List"), list);
    writeJson(response, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
}

void ListController::listChanged(HttpResponse &response)
{
    // Taken before the marker is looked at, so the device models are reported even when the answer
    // turns out to be a refresh.
    const bool changed = agent()->takeDeviceChangedFlag();
    if (changed)
        reportDeviceModels();
    // The page polls this often: the answer is not logged.
    const QString marker = rebootMarkerPath();
    if (QFile::exists(marker)) {
        // Gone before the page reads the answer, so the next poll sees it gone.
        QFile::remove(marker);
        writeJson(response, agent()->makeResultJson(QStringLiteral("WebRefresh"), true), false);
    } else {
        // Here the flag means "something changed", not success: a quiet poll is answered with OK
        // and false.
        writeJson(response, agent()->makeResultJson(QStringLiteral("OK"), changed), false);
    }
}

void ListController::startVc(HttpRequest &request, HttpResponse &response)
{
    const QString name = parameter(request, "name");
    const QString name2 = parameter(request, "name2");
    const QString ip = parameter(request, "ip");
    QString id = parameter(request, "id");
    const QString ip2 = parameter(request, "ip2");
    QString id2 = parameter(request, "id2");
    // Both ids get the default, even when the request names no second source, so neither id field
    // of the command is empty.
    if (id.isEmpty())
        id = QStringLiteral("admin");
    if (id2.isEmpty())
        id2 = QStringLiteral("admin");
    const QString pw = parameter(request, "pw");
    const QString pw2 = parameter(request, "pw2");
    QString text;
    // The order is fixed: name, address, id and password of the first source, then the same four
    // of the second. Swapping entries in the list would put a password where an address belongs.
    // When the text cannot be built, no command is sent.
    if (!commandText(QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8"), {name, ip, id, pw, name2, ip2, id2, pw2}, &text)) {
        answer(response, QStringLiteral("ERROR_PARAMETERS"), false);
        return;
    }
    ZirAgent::CommandOutcome outcome = ZirAgent::CommandOutcome::Answered;
    // Given 6000 to answer, twice the limit used for the mode query and the stop command.
    const QString reply = agent()->runCommand(ZirAgent::CMD_START_VC, text, 1, 6000, &outcome);
    // The reply text is tested before the outcome, so "OK" is the only success. A reply that is
    // neither OK, timed out nor dropped becomes the reason shown to the page.
    if (reply == QLatin1String("OK"))
        answer(response, QStringLiteral("OK"), true);
    else if (outcome == ZirAgent::CommandOutcome::TimedOut)
        answer(response, QStringLiteral("TIMEOUT"), false);
    else if (outcome == ZirAgent::CommandOutcome::Dropped)
        answer(response, QStringLiteral("UPDATING"), false);
    else
        answer(response, reply, false);
    // Carries the first source's name and address only; the ids and passwords stay out of the
    // usage record.
    reportUsage(kUserProcessEvent, QStringLiteral("system"), QStringLiteral("Start Virtual Stream"), name, ip,
                QString(), QStringLiteral("Virtual Stream: On"), -1);
}
