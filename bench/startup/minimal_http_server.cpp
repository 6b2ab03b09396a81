// The reference of bench_startup: the least a Qt program does to answer HTTP
// on a port. Every request gets "200 OK" with a two-byte body.
//
//   minimal_http_server PORT
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const quint16 port = quint16(app.arguments().value(1).toUInt());
    QTcpServer server;
    if (port == 0 || !server.listen(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "minimal_http_server: cannot listen on %u\n", unsigned(port));
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto seen = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, seen] {
                seen->append(socket->readAll());
                while (seen->contains("\r\n\r\n")) {
                    seen->remove(0, seen->indexOf("\r\n\r\n") + 4);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nok");
                }
            });
        }
    });
    return app.exec();
}
