#include "AudioController.h"

#include "CommandText.h"
#include "ZirAgent.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QJsonValue>

namespace {

// How an action answers: a set that is not waited for, a read whose second
// reply field becomes a number or a flag, or a started job that names its file.
enum class Reply { Set, ReadNumber, ReadFlag, File };

struct AudioAction
{
    const char *name;
    const char *parameter; // null: the command carries only the camera
    int code;
    Reply reply;
    const char *key; // the read's JSON key
};

const AudioAction kActions[] = {
    {"setspeakerval", "val", ZirAgent::CMD_SET_SPEAKER_VAL, Reply::Set, nullptr},
    {"getspeakerval", nullptr, ZirAgent::CMD_GET_SPEAKER_VAL, Reply::ReadNumber, "Value"},
    {"setspeakermute", "mutestat", ZirAgent::CMD_SET_SPEAKER_MUTE, Reply::Set, nullptr},
    {"getspeakermute", nullptr, ZirAgent::CMD_GET_SPEAKER_MUTE, Reply::ReadFlag, "MuteStat"},
    {"setmicmute", "mutestat", ZirAgent::CMD_SET_MIC_MUTE, Reply::Set, nullptr},
    {"getmicmute", nullptr, ZirAgent::CMD_GET_MIC_MUTE, Reply::ReadFlag, "MuteStat"},
    {"getspeakerdump", nullptr, ZirAgent::CMD_GET_SPEAKER_DUMP, Reply::File, "Path"},
};

} // namespace

AudioController::AudioController() = default;

QByteArrayList AudioController::actionNames()
{
    QByteArrayList names;
    for (const AudioAction &a : kActions)
        names << a.name;
    return names;
}

void AudioController::service(HttpRequest &request, HttpResponse &response)
{
    if (!admit(request, response))
        return;
    const QByteArray name = action(request);
    const AudioAction *row = nullptr;
    for (const AudioAction &a : kActions) {
        if (name == a.name) {
            row = &a;
            break;
        }
    }
    if (!row)
        return; // the kit's empty answer
    ZirAgent *bridge = agent();
    const QString camera = bridge->getCurrentUvcId();

    if (row->reply == Reply::Set) {
        QString text = camera;
        if (row->parameter
            && !commandText(QStringLiteral("%1,%2"), {camera, parameter(request, row->parameter)}, &text)) {
            // A "," in the value would send a different command.
            writeJson(response, bridge->makeResultJson(QStringLiteral("ERROR_PARAMETERS"), false));
            return;
        }
        runCommand(row->code, text, 0, 3000);
        writeJson(response, bridge->makeResultJson(QStringLiteral("OK"), true));
        return;
    }

    if (row->reply == Reply::File) {
        // The executor answers at once: the file, or "FAIL" when refused.
        const QString path = runCommand(row->code, camera, 1, 3000);
        if (path.isEmpty() || path == QLatin1String("FAIL")) {
            writeJson(response, bridge->makeResultJson(QStringLiteral("FAIL"), false));
            return;
        }
        writeJson(response, bridge->makeResultJson(QStringLiteral("OK"), true, QLatin1String(row->key), path));
        return;
    }

    const QStringList fields = CommandText::split(runCommand(row->code, camera, 1, 3000));
    if (fields.size() < 2) {
        writeJson(response, bridge->makeResultJson(QStringLiteral("ERROR_WITH_NORESULT"), false));
        return;
    }
    const int value = CommandText::toNumber(fields.at(1));
    const QJsonValue json = row->reply == Reply::ReadNumber ? QJsonValue(value) : QJsonValue(value != 0);
    writeJson(response, bridge->makeResultJson(QStringLiteral("OK"), true, QLatin1String(row->key), json));
}
