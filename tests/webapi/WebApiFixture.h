#pragma once

#include "HttpTestClient.h"

#include "ControllerTable.h"
#include "HttpServer.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtConcurrent>

#include <memory>

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpRequestHandler.h"
#include "httpserver/HttpResponse.h"

// What the recording controllers were made with and asked.
class ControllerLog
{
public:
    static void add(const QString &line)
    {
        QMutexLocker lock(&mutex());
        lines() << line;
    }
    // Copying and clearing happen under one lock, so a line added from another thread lands either
    // in this result or in the next, never in neither.
    static QStringList take()
    {
        QMutexLocker lock(&mutex());
        QStringList out = lines();
        lines().clear();
        return out;
    }

private:
    static QMutex &mutex()
    {
        // A function-local static is initialised once even when threads race, and this header
        // needs no separate definition for it.
        static QMutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
};

// Stands in for a controller: answers with what it was given.
class RecordingController : public HttpRequestHandler
{
public:
    // An empty `during` is skipped. A set one runs inside service(), after the log line and before
    // the body is written, so a test can act while the request is still open.
    explicit RecordingController(QString description, std::function<void()> during = nullptr)
        : description(std::move(description))
        , during(std::move(during))
    {
    }
    void service(HttpRequest &request, HttpResponse &response) override
    {
        ControllerLog::add(description + " service " + QString::fromUtf8(request.getPath()));
        if (during)
            during();
        response.write(description.toUtf8(), false);
    }
    void notifyEvent(QString event) override { ControllerLog::add(description + " notify " + event); }

private:
    QString description;
    std::function<void()> during;
};

// Keeps a null buffer apart from an empty one: nullptr gives "null", a valid pointer with size 0
// gives "[]", and "abc" with size 3 gives "[abc]". The size is explicit, so the buffer needs no
// terminator.
inline QString bufferText(const char *buffer, int size)
{
    return buffer ? "[" + QString::fromLatin1(buffer, size) + "]" : QStringLiteral("null");
}

// A table whose controllers tell what they were made with.
inline ControllerTable recordingTable(std::function<void()> duringPtz = nullptr)
{
    ControllerTable table;
    // The inner lambda holds its own copy of the name, because the table calls it long after
    // plain() has returned.
    auto plain = [](const QString &name) {
        return [name] { return std::make_unique<RecordingController>(name); };
    };
    table.list = plain("list");
    table.audio = plain("audio");
    table.setting = plain("setting");
    table.update = plain("update");
    table.diag = plain("diag");
    // The image bytes become text here, so the controller keeps no pointer to the buffer. Preset 2
    // with the image "abc" reads "ptz preset=2 image=[abc] size=3".
    table.ptz = [duringPtz](PtzThread *, int presetId, char *image, int size) {
        return std::make_unique<RecordingController>(
            QString("ptz preset=%1 image=%2 size=%3").arg(presetId).arg(bufferText(image, size)).arg(size), duringPtz);
    };
    table.video = [](QString uvcId, int index, char *frame, int size, std::atomic<quint8> *wanted) {
        // Like the video controller: after sending a frame it asks for the next.
        *wanted = 1;
        return std::make_unique<RecordingController>(QString("video id=%1 index=%2 frame=%3 size=%4")
                                                         .arg(uvcId)
                                                         .arg(index)
                                                         .arg(bufferText(frame, size))
                                                         .arg(size));
    };
    return table;
}

// The bundle's etc folder in a temporary place: settings file and docroot.
class BundleFixture
{
public:
    // A map passed in replaces the default host entry as a whole. Its entries are written after
    // the port, so a "port" entry overrides the 0.
    explicit BundleFixture(const QVariantMap &listener = {{"host", "127.0.0.1"}})
    {
        etc = dir.path() + "/Resources/etc";
        QDir().mkpath(etc + "/docroot");
        // These bodies differ from the recording controllers' descriptions, so a response shows
        // whether a file or a controller answered.
        write(etc + "/docroot/index.html", "<html>page</html>");
        write(etc + "/docroot/LIST", "static LIST");
        write(etc + "/docroot/Ptz.html", "static Ptz");
        QSettings settings(etc + "/httpSettings.ini", QSettings::IniFormat);
        settings.beginGroup("listener");
        // Port 0 lets the system pick a free port; tests read the real one from serverPort().
        settings.setValue("port", 0);
        for (auto it = listener.begin(); it != listener.end(); ++it)
            settings.setValue(it.key(), it.value());
        // The group must end here, or the next key would become "listener/docroot/path".
        settings.endGroup();
        settings.setValue("docroot/path", "docroot");
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    // Deletes the folder when the fixture goes, so the fixture must outlive the server that uses
    // it.
    QTemporaryDir dir;
    QString etc;
};

// Runs a blocking loopback exchange off the test thread while the test
// thread keeps serving its event loop (the server lives there, as the
// application's does).
inline RawResponse exchange(quint16 port, const QByteArray &request)
{
    QFuture<RawResponse> future = QtConcurrent::run([port, request] {
        HttpTestClient client;
        if (!client.connectTo(port))
            return RawResponse();
        client.send(request);
        return client.readResponse();
    });
    // Calling result() straight away would block the thread that has to serve the request, and
    // neither side could go on.
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.result();
}

// A null `fileBytes` leaves the file part out, while an empty but non-null one sends a file of
// zero bytes. `extraHeaders` goes in as it is, so each header in it must end with "\r\n".
inline QByteArray multipartPost(const QByteArray &target, quint16 port, const QList<QPair<QByteArray, QByteArray>> &fields,
                                const QByteArray &fileBytes, const QByteArray &extraHeaders = QByteArray())
{
    QByteArray body;
    for (const auto &field : fields)
        body += "--bnd\r\nContent-Disposition: form-data; name=\"" + field.first + "\"\r\n\r\n" + field.second + "\r\n";
    if (!fileBytes.isNull())
        body += "--bnd\r\nContent-Disposition: form-data; name=\"fwFile\"; filename=\"fw.bin\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n"
            + fileBytes + "\r\n";
    body += "--bnd--\r\n";
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" + extraHeaders
        + "Content-Type: multipart/form-data; boundary=bnd\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
}
