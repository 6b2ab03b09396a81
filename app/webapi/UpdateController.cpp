/*
 * Answers the update page's requests: it starts updates of the camera firmware, the application
 * and the KSC part, and reports their progress. A request passes admit(), then service() picks the
 * branch by action name; most branches hand the work to ZirAgent and return its JSON. The manual
 * firmware update first copies the uploaded file into the firmware folder and passes on its path.
 * The three test actions drive the KespaZirFWUpdater singleton directly and build their JSON here.
 * Starting an update and asking for its status are separate requests, so progress lives in those
 * shared objects and not in the controller.
 */
#include "UpdateController.h"

#include "AgentLog.h"
#include "FirmwareUpdateTool.h"
#include "KespaZirFWUpdater.h"
#include "ZirAgent.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

namespace {

constexpr int kUserProcessEvent = 0x11000002;
// The upload is copied in blocks of this many bytes, so memory use does not grow with the
// firmware's size.
constexpr qint64 kCopyBlock = 65536;
// Row 5 of the professional line's camera table.
constexpr int kTestProductId = 0x0810;

} // namespace

UpdateController::UpdateController() = default;

// These names must match the comparisons in service() letter for letter, including the capitals in
// setCameraInfo. A name listed here without a branch there would get the empty answer.
QByteArrayList UpdateController::actionNames()
{
    return {"checkupdate",    "fwautoupdate", "fwmanualupdate", "getstatus",
            "swstartupdate",  "getswstatus",  "kscstartupdate", "ksccancelupdate",
            "getkscstatus",   "fwupdatetest", "getstatustest",  "setCameraInfo"};
}

// Reduces the name sent by the client to a bare file name, or returns an empty string to refuse
// it. The result is joined to the firmware folder, so it must not be able to point elsewhere.
QString UpdateController::uploadFileName(const QString &given)
{
    // Both separators count, whatever system the browser runs on. For "C:\fw\cam.DAT" the last one
    // is at index 5, so mid(6) gives "cam.DAT". Without a separator both searches give -1 and
    // mid(0) keeps the whole text.
    const int cut = qMax(given.lastIndexOf(QLatin1Char('/')), given.lastIndexOf(QLatin1Char('\\')));
    const QString name = given.mid(cut + 1);
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return QString();
    // Lower case serves the extension check only; "cam.DAT" passes and is returned with its
    // capitals.
    const QString lower = name.toLower();
    if (!lower.endsWith(QLatin1String(".dat")) && !lower.endsWith(QLatin1String(".7z")))
        return QString();
    // Only the name itself: no stem made of dots or a control character.
    for (const QChar c : name) {
        // A colon can survive the cut above when no separator follows it, as in "C:cam.dat", which
        // Windows reads as a path on a drive.
        if (c.unicode() < 0x20 || c == QLatin1Char(':'))
            return QString();
    }
    return name;
}

QString UpdateController::testFirmwarePath()
{
    return ZirAgent::firmwareFileFolder() + QStringLiteral("/fwupdatetest.dat");
}

// Gives the page a fixed word for each updater status. A number outside -2 to 3 becomes "Unknown",
// so a new status needs a case here before the page can tell it apart.
QString UpdateController::statusText(int status)
{
    switch (status) {
    case -2: return QStringLiteral("WriteFailed");
    case -1: return QStringLiteral("Fail");
    case 0: return QStringLiteral("Idle");
    case 1: return QStringLiteral("Updating");
    case 2: return QStringLiteral("RebootWaiting");
    case 3: return QStringLiteral("Success");
    default: return QStringLiteral("Unknown");
    }
}

// Gets the key by building an ordinary result answer and reading its "Key" field back. The
// hand-built test answers thus carry the same key as the others; if the field is absent the text
// is empty.
QString UpdateController::keyText() const
{
    return QJsonDocument::fromJson(agent()->makeResultJson(QString(), true).toUtf8())
        .object()
        .value(QStringLiteral("Key"))
        .toString();
}

void UpdateController::answerResult(HttpResponse &response, const QString &reason, bool result, bool log)
{
    writeJson(response, agent()->makeResultJson(reason, result), log);
}

void UpdateController::service(HttpRequest &request, HttpResponse &response)
{
    // Nothing may run before this check: a request that admit() turns down must not start an
    // update.
    if (!admit(request, response))
        return;
    const QByteArray name = action(request);
    ZirAgent *bridge = agent();
    if (name == "checkupdate") {
        bridge->emitCheckUpdate();
        answerResult(response, QStringLiteral("OK"), true);
    } else if (name == "fwautoupdate") {
        fwAutoUpdate(request, response);
    } else if (name == "fwmanualupdate") {
        fwManualUpdate(request, response);
    } else if (name == "getstatus") {
        writeJson(response, bridge->makeZirUpdateStatusJson());
    } else if (name == "swstartupdate") {
        // runAppUpdate() and runKSCUpdate() signal success with 0, unlike runZirFwUpdate(), which
        // returns a bool.
        const bool ok = bridge->runAppUpdate() == 0;
        answerResult(response, ok ? QStringLiteral("OK") : QStringLiteral("FAIL"), ok);
    } else if (name == "getswstatus") {
        writeJson(response, bridge->makeAppUpdateStatusJson());
    } else if (name == "kscstartupdate") {
        const bool ok = bridge->runKSCUpdate() == 0;
        answerResult(response, ok ? QStringLiteral("OK") : QStringLiteral("FAIL"), ok);
    } else if (name == "ksccancelupdate") {
        runCommand(ZirAgent::CMD_CANCEL_KSC_UPDATE, QString(), 0, 3000);
        answerResult(response, QStringLiteral("OK"), true);
    } else if (name == "getkscstatus") {
        writeJson(response, bridge->makeKSCUpdateStatusJson());
    } else if (name == "fwupdatetest") {
        fwUpdateTest(request, response);
    } else if (name == "getstatustest") {
        getStatusTest(request, response);
    } else if (name == "setCameraInfo") {
        setCameraInfo(request, response);
    }
    // Anything else: the kit's empty answer.
}

// Raises the exit guard when the event text matches exactly; other events are ignored.
// refuseUpload() is the counterpart that lowers it when no update follows.
void UpdateController::notifyEvent(QString event)
{
    if (event == QLatin1String("FW Update Start"))
        runCommand(ZirAgent::CMD_SET_EXIT_DISABLE, QString(), 1, 3000);
}

// Sends one usage record for the current camera; label tells an automatic update from a manual
// one. The version is the one ZirAgent reports at the time of the call.
void UpdateController::reportFirmwareUsage(const QString &label)
{
    ZirAgent *bridge = agent();
    const QString current = bridge->getCurrentUvcId();
    reportUsage(kUserProcessEvent, QStringLiteral("system"), QStringLiteral("Firmware Update"),
                bridge->getDeviceType(current), current, bridge->getFwVersion(current), label, -1);
}

// Starts an update with an empty source text, where the manual update passes "FILE:" and a path. A
// non-empty busy reply is already a complete JSON answer and is sent as it stands.
void UpdateController::fwAutoUpdate(HttpRequest &request, HttpResponse &response)
{
    Q_UNUSED(request)
    ZirAgent *bridge = agent();
    const QString busyReply = bridge->getBusyReply();
    if (busyReply.isEmpty()) {
        bridge->runZirFwUpdate(bridge->getCurrentUvcId(), QString(), 0);
        answerResult(response, QStringLiteral("OK"), true);
    } else {
        writeJson(response, busyReply);
    }
    reportFirmwareUsage(QStringLiteral("Firmware Update: Auto"));
}

// Checks, stores and then flashes an uploaded file. The order matters: the busy check comes before
// anything is written, the name and size are checked before the target is opened, and the update
// starts only once the copy is complete and closed.
void UpdateController::fwManualUpdate(HttpRequest &request, HttpResponse &response)
{
    ZirAgent *bridge = agent();
    const QString busyReply = bridge->getBusyReply();
    if (!busyReply.isEmpty()) {
        writeJson(response, busyReply);
        return;
    }
    reportFirmwareUsage(QStringLiteral("Firmware Update: Manual"));
    const QString given = parameter(request, "filename");
    agentLog(QStringLiteral("uploaded filename:") + given);

    const QString name = uploadFileName(given);
    const QString folder = ZirAgent::firmwareFileFolder();
    // With a refused name this is just the folder and a slash; it is then used only in the log
    // line, because the check below returns before the file is opened.
    const QString target = folder + QLatin1Char('/') + name;
    QTemporaryFile *upload = request.getUploadedFile("fwFile");
    // A name that is not a firmware file, or no file at all, writes nothing:
    // the application's own files share the folder.
    if (name.isEmpty() || !upload) {
        agentLog(QStringLiteral("unable to save file, path:") + target);
        answerResult(response, QStringLiteral("Fail"), false);
        return;
    }
    // An empty part is no firmware: flashing it would end in a failure the
    // page learns of only later. Like a refused name it raised no guard.
    if (upload->size() == 0) {
        agentLog(QStringLiteral("uploaded file is empty, path:") + target);
        answerResult(response, QStringLiteral("Fail:the uploaded file is empty"), false);
        return;
    }
    QDir().mkpath(folder);
    QFile file(target);
    // Truncate matters when the same name is uploaded again: without old content, a shorter file
    // cannot keep the tail of a longer one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        agentLog(QStringLiteral("unable to save file, path:") + target);
        refuseUpload(response, QStringLiteral("Fail"));
        return;
    }
    agentLog(QStringLiteral("uploaded file size:%1").arg(upload->size()));
    // The read position may be anywhere after the upload was written, so the copy starts by
    // rewinding.
    upload->seek(0);
    bool copied = true;
    while (!upload->atEnd()) {
        const QByteArray block = upload->read(kCopyBlock);
        // An empty block before the end means the read failed, and stopping here also prevents an
        // endless loop. A short write counts as failure too. An upload of 150000 bytes takes three
        // rounds: 65536, 65536 and 18928.
        if (block.isEmpty() || file.write(block) != block.size()) {
            copied = false;
            break;
        }
    }
    if (upload->error() != QFileDevice::NoError)
        copied = false;
    // Closing flushes buffered data, so a full disk may show only now. The error is therefore
    // tested after the close, and the updater finds a finished file.
    file.close();
    if (!copied || file.error() != QFileDevice::NoError) {
        // A part of a firmware file must never be flashed.
        file.remove();
        agentLog(QStringLiteral("unable to save file, path:") + target);
        refuseUpload(response, QStringLiteral("Fail"));
        return;
    }
    if (!bridge->runZirFwUpdate(bridge->getCurrentUvcId(), QStringLiteral("FILE:") + target, 0)) {
        refuseUpload(response, QStringLiteral("Fail"));
        return;
    }
    answerResult(response, QStringLiteral("OK"), true);
}

// For failures after the target file was to be opened: lowers the exit guard, then sends the false
// result. Without the first step the guard would stay up with no update running to end it.
void UpdateController::refuseUpload(HttpResponse &response, const QString &reason)
{
    // The upload raised the exit guard before it was handled; nothing runs now.
    runCommand(ZirAgent::CMD_SET_EXIT_DISABLE, QStringLiteral("0"), 0, 0);
    answerResult(response, reason, false);
}

// Flashes the fixed test file through the updater itself, past ZirAgent's busy check. The
// updater's own isBusy() decides instead, and a busy updater gives UPDATING with a false result.
void UpdateController::fwUpdateTest(HttpRequest &request, HttpResponse &response)
{
    Q_UNUSED(request)
    KespaZirFWUpdater *updater = KespaZirFWUpdater::getInstance();
    QJsonObject object;
    object.insert(QStringLiteral("Key"), keyText());
    if (updater->isBusy()) {
        object.insert(QStringLiteral("Reason"), QStringLiteral("UPDATING"));
        object.insert(QStringLiteral("Result"), false);
    } else {
        const bool started = updater->startUpdateFirmware(testFirmwarePath());
        object.insert(QStringLiteral("Reason"), started ? QStringLiteral("OK") : QStringLiteral("FAIL"));
        object.insert(QStringLiteral("Result"), started);
    }
    writeJson(response, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)), false);
}

// Reports the same updater that fwUpdateTest() starts, so the page can poll it for status and
// progress.
void UpdateController::getStatusTest(HttpRequest &request, HttpResponse &response)
{
    Q_UNUSED(request)
    KespaZirFWUpdater *updater = KespaZirFWUpdater::getInstance();
    QJsonObject object;
    object.insert(QStringLiteral("Key"), keyText());
    object.insert(QStringLiteral("Status"), statusText(int(updater->getStatus())));
    object.insert(QStringLiteral("Progress"), updater->getProgress());
    writeJson(response, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
}

// Gives the updater a fixed vendor and product id, taking nothing from the request, and logs what
// it says about that product. The answer holds only "success", without the Key and Result fields
// of the other answers.
void UpdateController::setCameraInfo(HttpRequest &request, HttpResponse &response)
{
    Q_UNUSED(request)
    KespaZirFWUpdater *updater = KespaZirFWUpdater::getInstance();
    KespaZirFWUpdater::KespaCameraInfo info;
    info.vendorId = FirmwareUpdateTool::kMakerVendorId;
    info.productId = kTestProductId;
    const bool ok = updater->setCameraInfo(info);
    const QString pid = QString::number(kTestProductId);
    agentLog(QStringLiteral("The device with PID %1 %2 firmware update via serial port.")
                 .arg(pid, updater->isFWSerialPortUpdateSupported(kTestProductId) ? QStringLiteral("supports")
                                                                                  : QStringLiteral("does not support")));
    agentLog(QStringLiteral("The device with PID %1 %2 a Kespa device.")
                 .arg(pid, updater->isKespaDevice(kTestProductId) ? QStringLiteral("is") : QStringLiteral("is not")));
    // Width 4, base 16 and a zero fill print the id as 0810, while the two lines above show the
    // same id in decimal, 2064.
    agentLog(QStringLiteral("Firmware Type for PID 0x%1 is %2")
                 .arg(kTestProductId, 4, 16, QLatin1Char('0'))
                 .arg(updater->getFirmwareType(kTestProductId)));
    QJsonObject object;
    object.insert(QStringLiteral("success"), ok);
    writeJson(response, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)), false);
}
