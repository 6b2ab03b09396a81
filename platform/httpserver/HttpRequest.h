#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QObject>

#include <memory>

class QIODevice;
class QTcpSocket;
class QTemporaryFile;

// One HTTP request as it is read from a connection. The connection handler
// feeds it with readFromSocket() until its status is Complete or an Abort
// state. Header names are kept in lower case. A multipart/form-data body is
// parsed as it arrives: each file part is written once, straight into a
// private temporary file of its own.
class HttpRequest : public QObject
{
    Q_OBJECT
public:
    enum RequestStatus {
        WaitForRequest,
        WaitForHeader,
        WaitForBody,
        Complete,
        AbortSize,   // over maxRequestSize / maxMultiPartSize: answer 413
        AbortBroken  // not HTTP: answer 400
    };

    HttpRequest(int maxRequestSize, qint64 maxMultiPartSize, QObject *parent = nullptr);
    ~HttpRequest() override;

    void readFromSocket(QTcpSocket *socket);
    // The same from any device (no peer address then).
    void readFromDevice(QIODevice *device);
    RequestStatus getStatus() const { return status; }

    QByteArray getMethod() const { return method; }
    // The path without the query string, percent-decoded.
    QByteArray getPath() const { return path; }
    // The request target exactly as sent (path with query).
    QByteArray getRawPath() const { return rawTarget; }
    QByteArray getVersion() const { return version; }

    QByteArray getHeader(const QByteArray &name) const;
    QList<QByteArray> getHeaders(const QByteArray &name) const;
    QMultiMap<QByteArray, QByteArray> getHeaderMap() const { return headers; }

    // Query, url-encoded form and multipart field values; empty when absent.
    // A name given twice answers its first value.
    QByteArray getParameter(const QByteArray &name) const;
    QList<QByteArray> getParameters(const QByteArray &name) const;
    QMultiMap<QByteArray, QByteArray> getParameterMap() const { return parameters; }

    // The body of a request that is not multipart.
    QByteArray getBody() const { return bodyData; }
    // The temporary file of an uploaded part (open, at its start), or null.
    QTemporaryFile *getUploadedFile(const QByteArray &fieldName) const;

    QByteArray getCookie(const QByteArray &name) const;
    QMap<QByteArray, QByteArray> getCookieMap() const { return cookies; }

    // The client; an IPv4 peer on a dual-stack socket is given as plain IPv4.
    QHostAddress getPeerAddress() const { return peerAddress; }
    QHostAddress getLocalAddress() const { return localAddress; }
    quint16 getLocalPort() const { return localPort; }

    bool isMultipart() const { return multipart; }
    // The body bytes announced and those read so far.
    qint64 bodySize() const { return expectedBodySize; }
    qint64 bodyBytesRead() const { return receivedBodySize; }
    // The client asked "Expect: 100-continue" for a body still to come.
    bool expectsContinue() const;
    // Whether the connection stays open after the answer (HTTP/1.1 unless
    // "Connection: close"; HTTP/1.0 only with "Connection: keep-alive").
    bool isKeepAlive() const;

    static QByteArray urlDecode(const QByteArray &source);
    // Control characters as \xNN (a backslash doubled), so outside text stays
    // inside its log line.
    static QByteArray escapeControls(const QByteArray &text);
    // The request line as it may be logged: decoded, secret values masked by
    // parameter name, control characters escaped.
    static QByteArray loggableRequestLine(const QByteArray &method, const QByteArray &target,
                                          const QByteArray &version);

signals:
    // Emitted once per multipart request, when its whole body has arrived and
    // before service() is given its parts.
    void ManualFWUpdate();

private:
    void readRequest(QIODevice *socket);
    void readHeader(QIODevice *socket);
    void readBody(QIODevice *socket);
    void headersComplete();
    void decodeParameters(const QByteArray &source);
    void extractCookies();
    class MultipartReader;
    static QByteArray headerParam(const QByteArray &header, const QByteArray &name);

    RequestStatus status = WaitForRequest;
    int maxSize;
    qint64 maxMultiPartSize;
    int currentSize = 0;
    qint64 expectedBodySize = 0;
    qint64 receivedBodySize = 0;

    QByteArray method;
    QByteArray rawTarget;
    QByteArray path;
    QByteArray version;
    QByteArray currentHeader;
    QMultiMap<QByteArray, QByteArray> headers;
    QMultiMap<QByteArray, QByteArray> parameters;
    QMap<QByteArray, QTemporaryFile *> uploadedFiles;
    QMap<QByteArray, QByteArray> cookies;
    QByteArray bodyData;
    bool multipart = false;
    QByteArray boundary;
    std::unique_ptr<MultipartReader> multipartReader;
    QHostAddress peerAddress;
    QHostAddress localAddress;
    quint16 localPort = 0;
};
