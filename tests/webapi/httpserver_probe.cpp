// Starts the web server the way the application does and reports whether it
// listens; without its settings file it ends with the server's exit status.
#include "HttpServer.h"
#include "PtzThread.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PtzThread ptzThread;
    HttpServer server(&ptzThread);
    if (server.isListening()) {
        std::printf("listening %d\n", int(server.serverPort()));
        std::fflush(stdout);
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    }
    return app.exec();
}
