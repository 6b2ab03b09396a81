#include "FuzzRegistry.h"

#include "CommandText.h"
#include "WebSocketClient.h"
#include "ZirAgent.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

// The management server's frames as the link takes them once the server
// answered its Login: the raw pairing
// answers and the JSON envelope with the dispatch of every command, against
// the bridge with one RL46 camera and the shipped setting tables. An input
// is up to eight frames separated by the byte 0x01. Nothing answers the
// bridge's commands, and its clock moves an hour at each look, so a wait
// ends at once. Rule: a server's text never adds a field to a command.

namespace {

constexpr int kFrames = 8;

// The fields each command the link sends has; -1: the camera and then pairs.
const QHash<int, int> &fieldCounts()
{
    static const QHash<int, int> counts{
        {ZirAgent::CMD_SET_PRESET, 2},          {ZirAgent::CMD_GO_PRESET, 2},
        {ZirAgent::CMD_SET_USB_COMMAND, 4},     {ZirAgent::CMD_GET_USB_COMMAND, 3},
        {ZirAgent::CMD_GET_OPTIONSTR_COMMAND, 3}, {ZirAgent::CMD_GET_MIC_MUTE, 1},
        {ZirAgent::CMD_SET_MIC_MUTE, 2},        {ZirAgent::CMD_SET_SETTING, 3},
        {ZirAgent::CMD_RUN_FACTORY_DEFAULT, 1}, {ZirAgent::CMD_GEN_SETTING_HTML, 2},
        {ZirAgent::CMD_SET_SPEAKER_SOURCES, 2}, {ZirAgent::CMD_GET_ZIR_INFO, 1},
        {ZirAgent::CMD_SET_ZIR_PTZ_VALUE, 4},   {ZirAgent::CMD_RUN_VIDEO_START, 5},
        {ZirAgent::CMD_IMPORT_SETTINGS, -1},
    };
    return counts;
}

void checkFields(int cmd, const QString &parameters)
{
    const auto expected = fieldCounts().constFind(cmd);
    if (expected == fieldCounts().constEnd())
        return;
    const int n = CommandText::split(parameters).size();
    if (*expected >= 0 ? n != *expected : n % 2 != 1)
        FuzzHarness::onViolation()(QStringLiteral("%1 sent with %2 fields: %3")
                                       .arg(ZirAgent::commandName(cmd)).arg(n).arg(parameters.left(200)));
}

ZirAgent *preparedBridge()
{
    static ZirAgent *bridge = [] {
        ZirAgent *b = ZirAgent::instance();
        static qint64 hours = 0;
        b->setClock([] { return QDateTime::fromMSecsSinceEpoch(1700000000000LL + 3600000LL * ++hours, Qt::UTC); });
        b->setSettingTableFolder(QStringLiteral(ORBICON_FUZZ_DOCROOT));
        b->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));
        b->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO,
                                 QStringLiteral("A1,RL46,sec,tag,1.0.2,READY,1,1,0,0,1,0,0,,"));
        b->setCommandObserver([](int cmd, const QString &parameters, int, int) { checkFields(cmd, parameters); });
        return b;
    }();
    return bridge;
}

} // namespace

ORBICON_FUZZ_TARGET(fuzz_serverlink)
{
    FuzzHarness::ensureApplication();
    preparedBridge();
    const QList<QByteArray> frames =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)).split('\x01');
    WebSocketClient link(nullptr, nullptr);
    link.setPcId(QStringLiteral("0b7d3c6e-1111-4a2b-9c3d-5e6f7a8b9c0d"));
    // Logged in, so that the frames reach the dispatcher.
    link.onTextMessageReceived(QStringLiteral(R"({"Cmd":"Login","CmdType":"Res","Data":"OK"})"));
    for (int i = 0; i < frames.size() && i < kFrames; ++i)
        link.onTextMessageReceived(QString::fromUtf8(frames.at(i)));
    return 0;
}
