#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class HttpServer;
class PtzThread;
class ZirAgent;

// Brings up what of the application talks to the outside world without a
// window: the background PTZ thread, the command bridge and the local web
// server of the page. The main window makes one, after the camera hub, and
// it lives as long as the process; so do the objects it creates, until the
// process's shutdown ends them with shutdown().
class Agent : public QObject
{
    Q_OBJECT
public:
    explicit Agent(QObject *parent = nullptr);
    // The web server searches the given folders for its settings instead of
    // the bundle's (tests).
    Agent(QObject *parent, const QStringList &httpSettingsFolders);

    // Closes the web server (no request reaches the PTZ thread any more),
    // then stops and joins the PTZ thread and deletes both; the accessors
    // answer null afterwards. Called once, on the GUI thread.
    void shutdown();

    PtzThread *ptzThread() const { return m_ptzThread; }
    ZirAgent *bridge() const { return m_bridge; }
    HttpServer *httpServer() const { return m_httpServer; }
    QString installationId() const { return m_installationId; }

    // "uuid" in <Documents>/Zolt/Zolt_Tevo/Orbicon.plist: a new random
    // identifier is made and stored when it is missing or empty.
    static QString readOrCreateInstallationId();
    static QString installationIdFilePath();

private:
    void construct(const QStringList *httpSettingsFolders);

    PtzThread *m_ptzThread = nullptr;
    ZirAgent *m_bridge = nullptr;
    HttpServer *m_httpServer = nullptr;
    QString m_installationId;
};
