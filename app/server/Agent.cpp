#include "Agent.h"
#include "LogCategories.h"

#include "HttpServer.h"
#include "IniSettings.h"
#include "PtzThread.h"
#include "ZirAgent.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUuid>

Agent::Agent(QObject *parent)
    : QObject(parent)
{
    construct(nullptr);
}

Agent::Agent(QObject *parent, const QStringList &httpSettingsFolders)
    : QObject(parent)
{
    construct(&httpSettingsFolders);
}

void Agent::construct(const QStringList *httpSettingsFolders)
{
    qCDebug(lcServer, "[agent]========================New Agent!!!!!!!=========================");

    m_ptzThread = new PtzThread();
    m_ptzThread->start(QThread::InheritPriority);

    m_bridge = ZirAgent::instance();

    m_httpServer = httpSettingsFolders ? new HttpServer(m_ptzThread, *httpSettingsFolders)
                                       : new HttpServer(m_ptzThread);

    m_installationId = readOrCreateInstallationId();
    m_bridge->setSessionKey(m_installationId);

    // The frame signals carry the bridge's buffer, valid only during the
    // emission: the server copies it in the emitting thread.
    connect(m_bridge, &ZirAgent::receiveVideoToWeb, m_httpServer, &HttpServer::onReceiveVideo,
            Qt::DirectConnection);
    connect(m_bridge, &ZirAgent::receiveImageToWeb, m_httpServer, &HttpServer::onReceiveImage,
            Qt::DirectConnection);

    // Both slots must run on the GUI thread after the emitting call returned.
    connect(m_bridge, &ZirAgent::stopVideo, m_bridge, &ZirAgent::onStopVideo, Qt::QueuedConnection);
    connect(m_bridge, &ZirAgent::checkNetworkInfo, m_bridge, &ZirAgent::onCheckNetworkInfo, Qt::QueuedConnection);

    m_bridge->loadInitialInfo();
}

void Agent::shutdown()
{
    delete m_httpServer;
    m_httpServer = nullptr;
    if (m_ptzThread)
        m_ptzThread->stop();
    delete m_ptzThread;
    m_ptzThread = nullptr;
}

QString Agent::installationIdFilePath()
{
    return IniSettings::folderPath() + QStringLiteral("/Orbicon.plist");
}

QString Agent::readOrCreateInstallationId()
{
    QDir().mkpath(IniSettings::folderPath());
    // The platform's native settings format, under the file name the other
    // installations use.
    QSettings store(installationIdFilePath(), QSettings::NativeFormat);
    QString id = store.value(QStringLiteral("uuid")).toString();
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        store.setValue(QStringLiteral("uuid"), id);
        store.sync();
    }
    // The file may hold the login key too: only its owner reads it.
    QFile::setPermissions(installationIdFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return id;
}
