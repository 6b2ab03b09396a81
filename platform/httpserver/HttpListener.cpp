#include "HttpListener.h"

#include "HttpConnectionHandler.h"
#include "HttpConnectionHandlerPool.h"

#include <QSettings>
#include <QTcpSocket>

HttpListener::HttpListener(QSettings *settings, HttpRequestHandler *requestHandler, QObject *parent)
    : QTcpServer(parent)
    , settings(settings)
    , requestHandler(requestHandler)
{
    listen();
}

HttpListener::~HttpListener()
{
    close();
    qDebug("[agent]HttpListener: destroyed");
}

void HttpListener::listen()
{
    if (!pool)
        pool = new HttpConnectionHandlerPool(settings, requestHandler, this);
    const QString host = settings->value(QStringLiteral("host")).toString().trimmed();
    const quint16 port = quint16(settings->value(QStringLiteral("port")).toUInt());
    QHostAddress address(QHostAddress::Any);
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        address = QHostAddress::LocalHost;
    else if (!host.isEmpty())
        address = QHostAddress(host);
    if (address.isNull()) {
        qWarning("HttpListener: invalid host %s", qPrintable(host));
        return;
    }
    if (!QTcpServer::listen(address, port))
        qWarning("HttpListener: Cannot bind on port %i: %s", int(port), qPrintable(errorString()));
    else
        qDebug("[agent]HttpListener: Listening on port %i", int(serverPort()));
}

void HttpListener::close()
{
    QTcpServer::close();
    qDebug("[agent]HttpListener: closed");
    delete pool; // joins the connection threads before the request handler can go
    pool = nullptr;
}

void HttpListener::incomingConnection(qintptr socketDescriptor)
{
    HttpConnectionHandler *handler = pool ? pool->getConnectionHandler() : nullptr;
    if (handler) {
        QMetaObject::invokeMethod(
            handler, [handler, socketDescriptor] { handler->handleConnection(socketDescriptor); },
            Qt::QueuedConnection);
        return;
    }
    qWarning("HttpListener: Too many incoming connections");
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    const QByteArray body = "503 Service unavailable";
    socket->write("HTTP/1.1 503 Service unavailable\r\nConnection: close\r\nContent-Type: text/plain\r\n"
                  "Content-Length: "
                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
}
