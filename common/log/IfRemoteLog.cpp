/*
 * Socket signals switch the connected flag, and sendLog writes only while it is set, so lines sent
 * during the connection attempt are not kept for later.
 */
#include "IfRemoteLog.h"

#include <QDebug>
#include <QMetaObject>
#include <QTcpSocket>

IfRemoteLog::IfRemoteLog(const QString &host, QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::connected, this, &IfRemoteLog::onConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &IfRemoteLog::onDisConnected);
    // With an empty host no attempt is made, and sendLog then drops its lines.
    if (!host.isEmpty())
        m_socket->connectToHost(host, kPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

IfRemoteLog::~IfRemoteLog()
{
    if (m_socket->isOpen())
        m_socket->close();
}

void IfRemoteLog::onConnected()
{
    qDebug() << "IfRemoteLog::onConnected()";
    connected = true;
}

void IfRemoteLog::onDisConnected()
{
    qDebug() << "IfRemoteLog::onDisConnected";
    connected = false;
}

void IfRemoteLog::sendLog(const QString &text)
{
    if (m_socket && connected)
        m_socket->write(text.toUtf8());
}

void IfRemoteLog::sendLogQueued(const QString &text)
{
    // The lambda holds its own copy of the text, and Qt discards the pending call if this object
    // is destroyed first.
    QMetaObject::invokeMethod(this, [this, text] { sendLog(text); }, Qt::QueuedConnection);
}
