#pragma once

#include "ControllerTable.h"

#include <QObject>
#include <QString>
#include <QStringList>

class HttpListener;
class HttpSessionStore;
class PtzThread;
class QSettings;
class RemoteAccess;
class RequestMapper;
class StaticFileController;
class TemplateCache;

// The kit objects of the one server; set by its constructor, read afterwards.
extern TemplateCache *templateCache;
extern HttpSessionStore *sessionStore;
extern StaticFileController *staticFileController;
// Access from other machines and the login key, for the settings actions.
extern RemoteAccess *remoteAccess;

// The root of the local web API: reads "httpSettings.ini" from the bundle's
// resources, builds the kit's objects and the request mapper, and hands the
// frames and preset images of the command bridge to the mapper's mailboxes.
// It listens on loopback (127.0.0.1 and ::1) unless the user has let other
// machines in (RemoteAccess); then on the settings' "host" (empty: every
// address). A change of that choice closes the listeners and opens the new
// ones on the GUI thread, keeping the port.
class QTimer;

class HttpServer : public QObject
{
    Q_OBJECT
public:
    explicit HttpServer(PtzThread *ptzThread);
    // Searches the given folders instead of the bundle's (tests).
    HttpServer(PtzThread *ptzThread, const QStringList &searchFolders,
               ControllerTable controllers = ControllerTable::standard());
    ~HttpServer() override;

    // The canonical path of the settings file, or an empty text when no
    // folder of the list holds it.
    static QString findHttpSettingsFile();
    static QString findHttpSettingsFile(const QStringList &searchFolders);
    // The one folder searched: <application dir>/../Resources/etc.
    static QStringList defaultSearchFolders();

    RequestMapper *mapper() const { return requestMapper; }
    // False when the settings file was missing or the port could not be bound.
    bool isListening() const;
    quint16 serverPort() const;
    // Whether the listeners take connections from other machines now.
    bool isOpenToNetwork() const { return openToNetwork; }

public slots:
    void onReceiveVideo(QString uvcId, int cameraIndex, char *imageBuffer, int imageSize, int forceUpdate);
    void onReceiveImage(QString uvcId, int imageIndex, char *imageBuffer, int imageSize);

private:
    // (Re)makes the listeners for the current choice; GUI thread.
    void listen();
    void closeListeners();
    // The port held by another program: said once, tried again until free.
    void retryWhileTaken(quint16 port);

    RequestMapper *requestMapper = nullptr;
    QSettings *listenerSettings = nullptr;
    RemoteAccess *access = nullptr;
    QList<HttpListener *> listeners; // the first one's port is the server's
    bool openToNetwork = false;
    QTimer *bindRetry = nullptr;
    bool bindFailureSaid = false;
};
