// The server's settings pages and option commands: page templates filled
// with the camera's setting table, settings changes, option lists, single
// options and the speaker source.

#include "WebSocketClient.h"

#include "AgentLog.h"
#include "CommandText.h"
#include "ServerMessage.h"
#include "SettingTable.h"
#include "ZirAgent.h"

#include <QFile>
#include <QJsonDocument>

namespace {

// Pairs a page template with the table that fills it. Both names are relative to docRoot().
struct PageKind
{
    const char *templateName;
    const char *tableName;
};
// The index is the page kind of the server's request, so the order must not change.
// makeSettingPage accepts 0 to 2, and a further row needs that check widened as well.
const PageKind kPages[] = {
    {"Setting.html", "SettingsList.json"},
    {"Audio.html", "AudioList.json"},
    {"System.html", "SystemList.json"},
};

const QString kMarker = QStringLiteral("var SettingList");

// An unreadable file, a broken JSON text and a missing setting_table all give an empty array, so
// callers simply loop over nothing. Only the unreadable file is logged, under the name the caller
// chose.
QJsonArray readTable(const QString &path, const QString &nameForLog)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        agentLog(QStringLiteral("can't read file ") + nameForLog);
        return QJsonArray();
    }
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("setting_table")).toArray();
}

// The member as the commands take it: only a string is a value.
QString valueText(const QJsonObject &data, const QString &name)
{
    return ServerMessage::readText(data, name);
}

} // namespace

// The folder is asked for on each call and not kept. The language files of sendLanguage lie below
// it as well.
QString WebSocketClient::docRoot()
{
    return ZirAgent::instance()->settingTableFolder();
}

// Returns an empty text for an unknown kind or an unreadable template. An unreadable table does
// not stop the page: it is then filled with an empty list.
QString WebSocketClient::makeSettingPage(int kind, const QString &uvcId)
{
    // Keeps the index inside kPages, as the kind is used unchecked below.
    if (kind < 0 || kind > 2)
        return QString();
    const QString templatePath = docRoot() + QLatin1Char('/') + QLatin1String(kPages[kind].templateName);
    const QString tablePath = docRoot() + QLatin1Char('/') + QLatin1String(kPages[kind].tableName);
    QFile page(templatePath);
    if (!page.open(QIODevice::ReadOnly)) {
        agentLog(QStringLiteral("can't read file ") + QLatin1String(kPages[kind].templateName));
        return QString();
    }
    QString text = QString::fromUtf8(page.readAll());
    const QJsonArray rows = readTable(tablePath, tablePath);
    const QString model = bridge->getDeviceType(uvcId);

    // Rows are reduced to the item and its support number for this camera's model. Unsupported
    // rows stay in, unlike in loadOptionTable, so the page gets a number for them too.
    QJsonArray filtered;
    for (const QJsonValue &row : rows) {
        const QJsonObject item = row.toObject();
        filtered.append(QJsonObject{{QStringLiteral("Item"), ServerMessage::readText(item, QStringLiteral("Item"))},
                                    {QStringLiteral("Support"), SettingTable::supportValue(item, model)}});
    }
    const QString tableText = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("setting_table"), filtered}}).toJson(QJsonDocument::Indented));
    agentLog(tableText);

    // A template without the marker gets no table: there is no place for it.
    const int at = text.indexOf(kMarker);
    // The table goes right behind the first marker and turns it into an assignment: with the
    // marker at 100, its 15 characters put the insertion at 115. What follows the marker in the
    // template, such as a semicolon, ends up behind the table.
    if (at >= 0)
        text.insert(at + kMarker.size(), QStringLiteral(" = ") + tableText);
    return text;
}

void WebSocketClient::sendSettingPage(int sequence, int kind, const QString &uvcId)
{
    answer(sequence, QStringLiteral("SettingPage"), QStringLiteral("Ret"), makeSettingPage(kind, uvcId),
           QStringLiteral("String"), true, false);
}

void WebSocketClient::requestSettingHtml(int sequence, QJsonObject data)
{
    // The page is not answered here. The number is kept for onGetSettingHtml, which sends the
    // content when it arrives, so it must be stored before the command goes out.
    pendingSequence = sequence;
    runJoined(ZirAgent::CMD_GEN_SETTING_HTML,
              {ServerMessage::readText(data, QStringLiteral("UvcId")),
               ServerMessage::readText(data, QStringLiteral("Language")).toUpper()},
              0, 3000);
}

void WebSocketClient::applySettingPage(int sequence, QJsonObject data)
{
    // Both members are set before any check, because onSetSettingResult builds its answer from
    // them, also for the refusals further down.
    pendingSequence = sequence;
    pendingData = data;
    const QString type = ServerMessage::readText(data, QStringLiteral("Type"));
    const QString uvcId = ServerMessage::readText(data, QStringLiteral("UvcId"));
    const QJsonArray modify = data.value(QStringLiteral("Modify")).toArray();
    const bool known = type == QLatin1String("Single") || type == QLatin1String("Import")
                       || type == QLatin1String("Default");
    // An unknown type ends here without an answer and without a command.
    if (!known)
        return;
    // A dropped change gets no answer from the executor: say so at once.
    // An Import is refused whenever the application is busy, also with an
    // update the server itself started (whose commands the bridge lets pass).
    if (commandsDropped() || (type == QLatin1String("Import") && bridge->isBusy())) {
        onSetSettingResult(QStringLiteral("FAIL"));
        return;
    }
    bool sent = false;
    if (type == QLatin1String("Single")) {
        // A Single change uses the first entry of Modify only. An empty list gives an empty name
        // and with it an empty value.
        QString name = modify.isEmpty() ? QString() : modify.at(0).toString();
        // The value must be read before the prefix is removed, since the message keys it by the
        // full name: "slider_Zoom" is looked up as such and then sent as "Zoom".
        const QString value = valueText(data, name);
        name.remove(QStringLiteral("slider_"));
        sent = runJoined(ZirAgent::CMD_SET_SETTING, {uvcId, name, value}, 0, 3000);
    } else if (type == QLatin1String("Import")) {
        // An import is one command: the camera id followed by name and value in turn. With
        // slider_A = 5 and text_B = x the fields are the id, A and 5.
        QStringList fields{uvcId};
        for (const QJsonValue &entry : modify) {
            QString name = entry.toString();
            const QString value = valueText(data, name);
            name.remove(QStringLiteral("slider_"));
            // Text entries are left out whole; adding only the name or only the value would shift
            // all later pairs.
            if (name.contains(QLatin1String("text_")))
                continue;
            fields << name << value;
        }
        sent = runJoined(ZirAgent::CMD_IMPORT_SETTINGS, fields, 0, 3000);
    } else {
        sent = runJoined(ZirAgent::CMD_RUN_FACTORY_DEFAULT, {uvcId}, 0, 3000);
    }
    // Only a command that could not be sent is answered here. After a successful send the answer
    // is left to onSetSettingResult, or the server would get two.
    if (!sent)
        onSetSettingResult(QStringLiteral("FAIL"));
}

void WebSocketClient::onGetSettingHtml(QString content)
{
    answer(pendingSequence, QStringLiteral("SettingPage"), QStringLiteral("Ret"), content, QStringLiteral("String"));
}

// Ends a settings change or a factory default, either with a reported result or with the FAIL that
// applySettingPage and setOptions pass in directly. Only the exact text SUCCESS becomes Ok.
void WebSocketClient::onSetSettingResult(QString result)
{
    if (!isConnected())
        return;
    // The answer is the remembered request with Result added, so the server sees again what it
    // asked for.
    pendingData.insert(QStringLiteral("Result"),
                       result == QLatin1String("SUCCESS") ? QStringLiteral("Ok") : QStringLiteral("Fail"));
    answer(pendingSequence, QStringLiteral("OptionList"), QStringLiteral("Res"), pendingData, QStringLiteral("Json"));
}

// ------------------------------------------------------------ options

QJsonArray WebSocketClient::loadOptionTable(const QString &uvcId)
{
    const QString model = bridge->getDeviceType(uvcId);
    // Collects the rows of all table files in the order of kFiles. An item found twice stays in
    // twice, and setOptions then sends its commands for both.
    QJsonArray table;
    for (const char *name : SettingTable::kFiles) {
        const QJsonArray rows = readTable(docRoot() + QLatin1Char('/') + QLatin1String(name), QLatin1String(name));
        for (const QJsonValue &r : rows) {
            const QJsonObject row = r.toObject();
            // The support number also picks the command: 255 takes all entries of Cmd, any other
            // positive number takes one, counted from 1. Rows with 0 or less are not for this
            // model and are skipped.
            const int n = SettingTable::supportValue(row, model);
            if (n <= 0)
                continue;
            const QJsonArray cmds = row.value(QStringLiteral("Cmd")).toArray();
            QJsonObject element{{QStringLiteral("Item"), ServerMessage::readText(row, QStringLiteral("Item"))}};
            // Inserting an undefined value into a QJsonObject removes the key, so a missing
            // selector is turned into null. The key must exist because setOptions and sendOption
            // tell the row's form by its number of members.
            const auto selectorOf = [](const QJsonObject &entry) {
                const QJsonValue v = entry.value(QStringLiteral("CrtlSelector"));
                return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
            };
            // The entries get numbered keys, CmdType0, CrtlSelector0, CmdType1 and so on. Two
            // commands thus make five members together with Item.
            if (n == 255) {
                for (int i = 0; i < cmds.size(); ++i) {
                    const QJsonObject entry = cmds.at(i).toObject();
                    element.insert(QStringLiteral("CmdType%1").arg(i),
                                   ServerMessage::readText(entry, QStringLiteral("CmdType")));
                    element.insert(QStringLiteral("CrtlSelector%1").arg(i), selectorOf(entry));
                }
            } else {
                // The number counts from 1, so 2 takes cmds.at(1). Beyond the end of the array,
                // the entry is empty and gives an empty type and a null selector.
                const QJsonObject entry = cmds.at(n - 1).toObject();
                element.insert(QStringLiteral("CmdType"), ServerMessage::readText(entry, QStringLiteral("CmdType")));
                element.insert(QStringLiteral("CrtlSelector"), selectorOf(entry));
            }
            table.append(element);
        }
    }
    return table;
}

void WebSocketClient::sendOptionList(int sequence, const QString &uvcId)
{
    answer(sequence, QStringLiteral("OptionList"), QStringLiteral("Ret"), bridge->getSettingListJson(uvcId),
           QStringLiteral("Json"));
}

void WebSocketClient::setOptions(int sequence, QJsonObject data)
{
    // The echo carries a member the request lacked as null.
    if (!data.contains(QStringLiteral("UvcId")))
        data.insert(QStringLiteral("UvcId"), QJsonValue::Null);
    const QString uvcId = ServerMessage::readText(data, QStringLiteral("UvcId"));
    const QString method = ServerMessage::readText(data, QStringLiteral("Method"));
    // A factory default is answered later through onSetSettingResult, which is why the request is
    // stored first. Only a command that can't be sent is answered with FAIL at once.
    if (method == QLatin1String("Default")) {
        pendingSequence = sequence;
        pendingData = data;
        if (commandsDropped() || !runJoined(ZirAgent::CMD_RUN_FACTORY_DEFAULT, {uvcId}, 0, 3000))
            onSetSettingResult(QStringLiteral("FAIL"));
        return;
    }
    // Asked once for the whole request: when commands are dropped, the tables are not even read
    // and the answer is Fail.
    const bool dropped = commandsDropped();
    bool allSent = !dropped;
    if (!dropped) {
        const QJsonArray table = loadOptionTable(uvcId);
        // Members other than UvcId and Method are taken as option names. Result is inserted only
        // after this loop, since changing data would invalidate the iterators.
        for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
            const QString name = it.key();
            if (name == QLatin1String("UvcId") || name == QLatin1String("Method"))
                continue;
            // Only a string counts as a value; a number or a bool is sent as an empty text.
            const QString value = it.value().isString() ? it.value().toString() : QString();
            for (const QJsonValue &e : table) {
                const QJsonObject element = e.toObject();
                if (ServerMessage::readText(element, QStringLiteral("Item")) != name)
                    continue;
                // Fewer than four members means the single form: Item, CmdType and CrtlSelector.
                if (element.size() < 4) {
                    const QString selector = SettingTable::selectorText(element.value(QStringLiteral("CrtlSelector")));
                    const QString type = ServerMessage::readText(element, QStringLiteral("CmdType"));
                    agentLog(name + QLatin1Char(':') + QString::number(it.value().toInt()) + QStringLiteral(",CmdType:")
                             + type + QStringLiteral(",CrtlSelector:") + selector + QStringLiteral(",Value:") + value);
                    // The &= always evaluates its right side, so the remaining commands are still
                    // sent after a failure, while a single failure keeps the result at Fail.
                    allSent &= runJoined(ZirAgent::CMD_SET_USB_COMMAND, {uvcId, type.toUpper(), selector, value}, 0,
                                         3000);
                    continue;
                }
                // Item is taken off and the rest are pairs: five members give (5 - 1) / 2 = 2
                // commands, and all of them get the same value.
                const int pairs = (element.size() - 1) / 2;
                for (int i = 0; i < pairs; ++i) {
                    const QString selector =
                        SettingTable::selectorText(element.value(QStringLiteral("CrtlSelector%1").arg(i)));
                    const QString type = ServerMessage::readText(element, QStringLiteral("CmdType%1").arg(i));
                    agentLog(name + QLatin1Char(':') + QString::number(it.value().toInt()) + QStringLiteral(",CmdType:")
                             + type + QStringLiteral(",CrtlSelector:") + selector);
                    allSent &= runJoined(ZirAgent::CMD_SET_USB_COMMAND, {uvcId, type.toUpper(), selector, value}, 0,
                                         3000);
                }
            }
        }
    }
    data.insert(QStringLiteral("Result"), allSent ? QStringLiteral("Ok") : QStringLiteral("Fail"));
    QString cmd = QStringLiteral("OptionList");
    // A request without a method is the single-option form: it is answered as Option, and without
    // a Method member even if an empty one came in.
    if (method.isEmpty()) {
        data.remove(QStringLiteral("Method"));
        cmd = QStringLiteral("Option");
    }
    answer(sequence, cmd, QStringLiteral("Res"), data, QStringLiteral("Json"));
}

void WebSocketClient::sendOption(int sequence, QJsonObject data)
{
    const QString uvcId = ServerMessage::readText(data, QStringLiteral("UvcId"));
    const QString option = ServerMessage::readText(data, QStringLiteral("Option"));
    const QString type = ServerMessage::readText(data, QStringLiteral("Type"));
    QString value;
    bool ok = true;
    // The loop does not stop at a match, so with several rows of the same item the last one
    // decides both the value and the result.
    for (const QJsonValue &e : loadOptionTable(uvcId)) {
        const QJsonObject element = e.toObject();
        if (ServerMessage::readText(element, QStringLiteral("Item")) != option)
            continue;
        // A row with several commands is read through its first pair only, since setOptions writes
        // one value to all of them.
        const bool single = element.size() < 4;
        const QString selector = SettingTable::selectorText(
            element.value(single ? QStringLiteral("CrtlSelector") : QStringLiteral("CrtlSelector0")));
        const QString channel =
            ServerMessage::readText(element, single ? QStringLiteral("CmdType") : QStringLiteral("CmdType0"));
        agentLog(option + QLatin1Char(':') + QString::number(data.value(option).toInt()) + QStringLiteral(",CmdType:")
                 + channel + QStringLiteral(",CrtlSelector:") + selector);
        // The string query is used only when the server asks for type String and the row has a
        // single command; all other reads use the general one.
        const int cmd = single && type == QLatin1String("String") ? ZirAgent::CMD_GET_OPTIONSTR_COMMAND
                                                                   : ZirAgent::CMD_GET_USB_COMMAND;
        ok = runJoined(cmd, {uvcId, channel.toUpper(), selector}, 1, 3000, &value);
    }
    // The option's own name is the key of its value, in the same shape as the members setOptions
    // takes.
    const QJsonObject reply{{QStringLiteral("UvcId"), uvcId},
                            {option, value},
                            {QStringLiteral("Result"), ok ? QStringLiteral("Ok") : QStringLiteral("Fail")}};
    answer(sequence, QStringLiteral("Option"), QStringLiteral("Ret"), reply, QStringLiteral("Json"));
}

void WebSocketClient::sendSpeakerSourceOption(int sequence)
{
    const QString reply = bridge->runCommand(ZirAgent::CMD_GET_SPEAKER_SOURCES, QString(), 1, 6000);
    const QStringList fields = CommandText::split(reply);
    QJsonArray sources;
    // The first field is the selected speaker and the list starts after it: fields A, A, B give A
    // as selected and A, B as sources.
    for (int i = 1; i < fields.size(); ++i)
        sources.append(fields.at(i));
    // The test for an empty reply keeps at(0) from being used on a failed query; the selection is
    // then an empty text.
    const QJsonObject data{{QStringLiteral("SelectedSpeaker"), reply.isEmpty() ? QString() : fields.at(0)},
                           {QStringLiteral("SpeakerSources"), sources}};
    answer(sequence, QStringLiteral("Option"), QStringLiteral("Res"), data, QStringLiteral("String"));
}

void WebSocketClient::setSpeakerSourceOption(int sequence, int enable, const QString &deviceName)
{
    QString reply;
    // Dropped commands and a failed send both end as FAIL, replacing whatever reply holds.
    // Otherwise the reply is passed to the server as it came, without turning it into Ok or Fail.
    if (commandsDropped()
        || !runJoined(ZirAgent::CMD_SET_SPEAKER_SOURCES, {QString::number(enable), deviceName}, 1, 3000, &reply))
        reply = QStringLiteral("FAIL");
    answer(sequence, QStringLiteral("SetSpeakerSource"), QStringLiteral("Res"), reply, QStringLiteral("String"));
}
