/*
 * Plays the device side of several microphone protocols for the tests, over TCP and WebSocket.
 * Bytes from the newest TCP client gather in a buffer, are cut at the protocol's separator,
 * recorded, announced by a signal and handed to the virtual answer(), which replies through
 * push(). WebSocket messages arrive whole and skip the cutting. Many replies are built from public
 * fields, so a test changes the next answer by setting one.
 */
#include "SimMicrophones.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUdpSocket>

using namespace MicMessages;

SimTcpMicrophone::SimTcpMicrophone(QByteArray separator, QObject *parent)
    : QObject(parent), m_separator(std::move(separator))
{
    connect(&m_server, &QTcpServer::newConnection, this, &SimTcpMicrophone::onNewConnection);
}

bool SimTcpMicrophone::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

// An unfinished command stays in m_pending, so its remaining bytes still complete it; the
// connection count is kept too.
void SimTcpMicrophone::clearReceived()
{
    m_received.clear();
    m_commands.clear();
}

void SimTcpMicrophone::push(const QByteArray &bytes)
{
    if (hasClient()) {
        m_client->write(bytes);
        m_client->flush();
    }
}

// Ten bytes with a piece of 4 go out as 4, 4 and 2. The piece must be positive, or the index never
// moves on.
void SimTcpMicrophone::pushSplit(const QByteArray &bytes, int piece)
{
    for (int i = 0; i < bytes.size(); i += piece)
        push(bytes.mid(i, piece));
}

void SimTcpMicrophone::closeClient()
{
    if (m_client)
        m_client->disconnectFromHost();
}

void SimTcpMicrophone::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        if (closeOnConnect) {
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        // The newest connection takes over, and onReadyRead() ignores late data from the old one.
        // Clearing m_pending keeps half a command of the old connection from running into the
        // first of the new.
        if (m_client)
            m_client->deleteLater();
        m_client = socket;
        m_pending.clear();
        connect(socket, &QTcpSocket::readyRead, this, &SimTcpMicrophone::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The greeting comes last because it goes out through push(), which needs m_client set.
        greet();
    }
}

void SimTcpMicrophone::onReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || socket != m_client)
        return;
    const QByteArray bytes = socket->readAll();
    m_received += bytes;
    m_pending += bytes;
    int end;
    // One read may hold several commands or part of one. With a separator of CR LF, "a", CR LF,
    // "b" gives the command "a" and leaves "b" for the next read.
    while ((end = m_pending.indexOf(m_separator)) >= 0) {
        const QByteArray command = m_pending.left(end);
        // Removed before the signal and the answer, so a handler that leads back here does not
        // meet the same command again.
        m_pending.remove(0, end + m_separator.size());
        m_commands << QString::fromUtf8(command);
        emit commandReceived(QString::fromUtf8(command));
        if (!silent)
            answer(command);
    }
}

void SimShure::answer(const QByteArray &command)
{
    if (command.contains("GET MODEL"))
        push(Shure::model(modelName));
    else if (command.contains("GET DEVICE_AUDIO_MUTE"))
        push(Shure::mute(muted));
    else if (command.contains("GET AUTO_COVERAGE"))
        push(Shure::coverage(coverage));
}

void SimSennheiser::answer(const QByteArray &command)
{
    // The separator is already cut off the command, so the query text loses its closing CR LF
    // before the exact comparison.
    if (command == Sennheiser::azimuthQuery().chopped(2))
        push(Sennheiser::azimuth(azimuth));
    else if (command == Sennheiser::peakQuery().chopped(2))
        push(Sennheiser::peak(peak));
}

void SimYamaha::answer(const QByteArray &command)
{
    static const QByteArray peripheral = "event rm:getperipheralipaddress ";
    if (command == "devstatus runmode") {
        push(Yamaha::runmode());
    } else if (command == "devinfo devicename") {
        push(Yamaha::deviceName(deviceName));
    } else if (command.startsWith(peripheral)) {
        // Text that is not a number reads as 0, which gets the error reply unless the test has set
        // a peripheral 0.
        const int n = command.mid(peripheral.size()).toInt();
        if (peripherals.contains(n))
            push(Yamaha::peripheral(n, peripherals.value(n)));
        else
            push("ERROR " + command + " InvalidArgument\n");
    }
}

void SimClearOne::greet()
{
    m_stage = Stage::User;
    m_subscribed = false;
    push("Username: ");
}

void SimClearOne::answer(const QByteArray &command)
{
    switch (m_stage) {
    case Stage::User:
        m_givenUser = command;
        m_stage = Stage::Password;
        push("Password: ");
        return;
    case Stage::Password:
        // The name is judged here together with the password, so a wrong name still gets a
        // password prompt. A failure goes back to asking for the name.
        if (m_givenUser == user && command == password) {
            m_stage = Stage::In;
            push("\r\nWelcome" + ClearOne::prompt());
        } else {
            m_stage = Stage::User;
            push("\r\nLogin failed\r\nUsername: ");
        }
        return;
    case Stage::In:
        break;
    }
    // Commands after login: one that matches none of these gets no reply, not even the prompt.
    if (command == "BOX * UNIT MODEL ") {
        push(ClearOne::reply("BOX 128V_1 UNIT MODEL " + processorModel));
    } else if (command.startsWith("EP BMA360 1") && command.endsWith(" LEVEL LABEL")) {
        push(ClearOne::reply(command + " Beam"));
    } else if (command == "EP BMA_360_128V_1_01 LEVEL MUTE") {
        push(ClearOne::reply(command + (muted ? " 1" : " 0")));
    } else if (command == "BEAM * 30 1") {
        m_subscribed = true;
        push(ClearOne::reply(command));
    }
}

void SimAudioTechnica::answer(const QByteArray &command)
{
    if (command.startsWith("g_firmware_version"))
        push(AudioTechnica::firmware());
    else if (command.startsWith("g_network"))
        push(AudioTechnica::network(group, groupPort));
}

bool SimAudioTechnica::sendNotice(const QHostAddress &from, const QHostAddress &group, quint16 port,
                                  const QByteArray &notice)
{
    QUdpSocket socket;
    if (!socket.bind(from, 0))
        return false;
    // The option needs an existing socket, so it follows bind(). It lets listeners on this same
    // host get the datagram.
    socket.setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    return socket.writeDatagram(notice, group, port) == notice.size();
}

SimWebSocketMicrophone::SimWebSocketMicrophone(QObject *parent)
    : QObject(parent), m_server(QStringLiteral("sim"), QWebSocketServer::NonSecureMode)
{
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            m_lastPath = socket->requestUrl().path();
            if (m_client)
                m_client->deleteLater();
            m_client = socket;
            connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &m) {
                m_messages << m;
                answer(m);
            });
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool SimWebSocketMicrophone::listen(const QHostAddress &address, quint16 port) { return m_server.listen(address, port); }

void SimWebSocketMicrophone::push(const QString &message)
{
    if (hasClient())
        m_client->sendTextMessage(message);
}

void SimWebSocketMicrophone::closeClient()
{
    if (m_client)
        m_client->close();
}

void SimNureva::answer(const QString &message)
{
    // Text that is not JSON gives an empty object, whose missing request reads as an empty string,
    // so it gets no answer.
    if (QJsonDocument::fromJson(message.toUtf8()).object().value("request").toString() == "v1/devices/audioLocation")
        push(Nureva::audioLocation(azimuth, power));
}
