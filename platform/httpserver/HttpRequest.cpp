/*
 * Turns the bytes of one connection into a parsed HTTP request, one step per status: request line,
 * header lines, body. Each read call runs the step for the current status and returns when it can
 * get no further, so the caller must call again as more bytes come in. headersComplete() is the
 * turning point: it checks the head, picks the size limit for the body, decodes query and cookies,
 * and creates the MultipartReader if the body needs one. readBody() then feeds that reader, or
 * collects the bytes in bodyData. Query, form and multipart values all end up in the one
 * parameters map, in order of arrival.
 */
#include "HttpRequest.h"

#include "HttpTrace.h"

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryFile>

namespace {

// Targets the web page polls all the time; logging each would flood the log.
const char *const kQuietTargets[] = {
    "/video?action=show",
    "/video?action=getpeoplecount",
    "/list?action=listchanged",
};

// Body bytes taken from the socket in one go while streaming an upload.
const qint64 kBodyBlock = 1 << 20;

// A plain multipart field (not a file) larger than this is refused.
const int kMaxFieldSize = 8192;

// Headers whose second copy would let a client say two things at once.
const char *const kSingleHeaders[] = {"host", "origin", "sec-fetch-site", "content-length"};

// Parameter names whose values never reach a log.
bool isSecretName(const QByteArray &name)
{
    static const char *const names[] = {"pw", "pw2", "key", "session", "pass", "passwd", "password", "pwd",
                                        "token", "secret", "accesscode", "paircode"};
    // Judged on its letters and digits: "pw%00" and "pw+" are read as "pw"
    // by a lenient parser, and must not show the value either.
    QByteArray lower;
    for (const char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            lower += char(c | ((c >= 'A' && c <= 'Z') ? 0x20 : 0));
    }
    // These names must match as a whole: "key" is masked, "monkey" is not. The words tested after
    // the loop also count inside a longer name, so "user_token", reduced to "usertoken", is masked
    // as well.
    for (const char *n : names)
        if (lower == n)
            return true;
    return lower.contains("password") || lower.contains("passwd") || lower.contains("secret")
        || lower.contains("token");
}

// An IPv4-mapped IPv6 address becomes its plain IPv4 form; a real IPv6 address fails the
// conversion and is returned unchanged.
QHostAddress plainAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// Cuts trailing blanks as well as the line break, so a delimiter followed by spaces or tabs is
// still recognised. Leading blanks stay, so an indented delimiter is ordinary content.
QByteArray stripLineEnd(const QByteArray &line)
{
    int end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r' || line[end - 1] == ' '
                       || line[end - 1] == '\t'))
        --end;
    return line.left(end);
}

// Returns an open file owned by parent, or null if it cannot be opened. QTemporaryFile fills in
// the XXXXXX with a unique name and removes the file from disk when the object is deleted, so an
// upload lasts no longer than its request.
QTemporaryFile *makeTempFile(QObject *parent)
{
    auto *file = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/orbicon-upload-XXXXXX"), parent);
    if (!file->open()) {
        qWarning("HttpRequest: cannot create a temporary file: %s", qPrintable(file->errorString()));
        delete file;
        return nullptr;
    }
    return file;
}

} // namespace

// Parses a multipart/form-data body block by block as it arrives, line by
// line (a line longer than kMaxChunk comes in pieces, as the delimiter can
// only open a line). Fields stay in memory up to kMaxFieldSize; a file part
// goes straight to its own temporary file, so its bytes are written once.
class HttpRequest::MultipartReader
{
public:
    // Needs request.boundary to be set already. For the boundary "X" the delimiter is "--X" and
    // the closing one "--X--". The latter is built from the former, so delimiter must stay
    // declared before closing.
    MultipartReader(HttpRequest &request)
        : request(request)
        , delimiter("--" + request.boundary)
        , closing(delimiter + "--")
    {
    }
    // Only an unfinished part is still held here: finishPart() hands a finished file to the
    // request and sets partFile to null.
    ~MultipartReader() { delete partFile; }

    // Cuts the buffer into chunks that end at a newline or are kMaxChunk long. A shorter rest
    // without a newline stays in the buffer, because it may be the first half of a delimiter whose
    // other half comes with the next block.
    void feed(const QByteArray &block)
    {
        buffer += block;
        int from = 0;
        while (!broken && state != Done) {
            const int newline = buffer.indexOf('\n', from);
            int length;
            if (newline >= 0 && newline - from < kMaxChunk)
                length = newline + 1 - from;
            else if (buffer.size() - from >= kMaxChunk)
                length = kMaxChunk;
            else
                break;
            takeChunk(buffer.mid(from, length));
            from += length;
        }
        // Removed once per block and not once per chunk, which would shift the whole rest of the
        // buffer for every line.
        buffer.remove(0, from);
    }

    // The body has ended: what is left is its last chunk. True when the
    // body was whole and well-formed.
    bool finish()
    {
        // A closing delimiter need not end in a newline. Without one, feed() leaves "--X--" in the
        // buffer, and it is recognised only here.
        if (!broken && state != Done && !buffer.isEmpty())
            takeChunk(buffer);
        buffer.clear();
        if (broken || state != Done) {
            delete partFile;
            partFile = nullptr;
            return false;
        }
        return true;
    }

private:
    static constexpr int kMaxChunk = 65535;

    // Stores the part that a delimiter has just ended and resets the fields for the next one. A
    // file part also leaves its client-side file name as a parameter under the field name; a plain
    // field without a name is dropped.
    void finishPart()
    {
        if (isFile) {
            if (partFile) {
                // Written bytes are flushed and the position goes back to the start, so that a
                // reader finds the whole content.
                partFile->flush();
                partFile->seek(0);
                // A second file under the same field name replaces the first. The old one is
                // deleted here, as the map would lose its pointer; for a new name value() gives
                // null, which delete accepts.
                delete request.uploadedFiles.value(fieldName);
                request.uploadedFiles.insert(fieldName, partFile);
                request.parameters.insert(fieldName, fileName);
            }
        } else if (!fieldName.isEmpty()) {
            request.parameters.insert(fieldName, fieldData);
        }
        // The request owns the file now. Left set, the pointer would be deleted again by finish()
        // or the destructor.
        partFile = nullptr;
        fieldName.clear();
        fileName.clear();
        fieldData.clear();
        pending.clear();
        isFile = false;
    }

    // A plain field may hold exactly kMaxFieldSize bytes; one more marks the body broken. For a
    // file, a short write, as on a full disk, does the same, and feed() then takes no further
    // chunks.
    void appendContent(const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        if (!isFile && fieldData.size() + bytes.size() > kMaxFieldSize)
            broken = true;
        else if (!isFile)
            fieldData += bytes;
        else if (partFile && partFile->write(bytes) != bytes.size())
            broken = true;
    }

    // Advances the state by one chunk. Delimiters are tested before the state is looked at, so
    // they end a part whatever its content was.
    void takeChunk(const QByteArray &chunk)
    {
        // The flag describes the chunk before this one, so it is read before it is updated. After
        // a piece cut at kMaxChunk the next chunk is the middle of a line and cannot be a
        // delimiter, even if its bytes look like one.
        const bool lineStart = atLineStart;
        atLineStart = chunk.endsWith('\n');
        const QByteArray bare = lineStart ? stripLineEnd(chunk) : QByteArray();
        const bool isDelimiter = lineStart && (bare == delimiter || bare == closing);

        if (isDelimiter) {
            if (state == PartContent)
                finishPart(); // the line break before the delimiter belongs to it
            else if (state == PartHeader)
                broken = true;
            // A closing delimiter ends the parse even with no part before it. Text after it is not
            // parsed.
            state = bare == closing ? Done : PartHeader;
            return;
        }
        switch (state) {
        case Preamble:
        case Done:
            break;
        case PartHeader: {
            // bare is also empty for the later pieces of a long line; without lineStart such a
            // piece would pass for the blank line that ends the part's headers.
            if (bare.isEmpty() && lineStart) {
                state = PartContent;
                if (isFile) {
                    partFile = makeTempFile(&request);
                    broken = partFile == nullptr;
                }
                break;
            }
            const int colon = chunk.indexOf(':');
            if (colon > 0 && chunk.left(colon).trimmed().toLower() == "content-disposition") {
                const QByteArray value = chunk.mid(colon + 1).trimmed();
                fieldName = headerParam(value, "name");
                // The mere presence of filename= makes it a file part, even with an empty name: a
                // file field left blank still gets an empty temporary file.
                isFile = value.toLower().indexOf("filename=") >= 0;
                fileName = isFile ? headerParam(value, "filename") : QByteArray();
            }
            break;
        }
        case PartContent:
            // The line break held back from the previous chunk proves to be content, since no
            // delimiter followed it. For "ab", CRLF, "cd", CRLF, "--X" the first chunk writes
            // "ab", the second writes CRLF and "cd", and the delimiter drops the last CRLF through
            // finishPart().
            appendContent(pending);
            pending.clear();
            if (chunk.endsWith("\r\n")) {
                appendContent(chunk.left(chunk.size() - 2));
                pending = "\r\n";
            } else if (chunk.endsWith('\n')) {
                appendContent(chunk.left(chunk.size() - 1));
                pending = "\n";
            } else {
                // A piece of a long line has no line break to hold back.
                appendContent(chunk);
            }
            break;
        }
    }

    HttpRequest &request;
    const QByteArray delimiter;
    const QByteArray closing;
    enum { Preamble, PartHeader, PartContent, Done } state = Preamble;
    QByteArray buffer;
    QByteArray fieldName, fileName, fieldData, pending;
    bool isFile = false;
    QTemporaryFile *partFile = nullptr;
    // Starts true because the first delimiter may be the very first bytes of the body.
    bool atLineStart = true;
    bool broken = false;
};

// Defined here and not in the header, because unique_ptr needs the complete MultipartReader to
// delete it.
HttpRequest::~HttpRequest() = default;

HttpRequest::HttpRequest(int maxRequestSize, qint64 maxMultiPartSize, QObject *parent)
    : QObject(parent)
    , maxSize(maxRequestSize)
    , maxMultiPartSize(maxMultiPartSize)
{
}

// The addresses are noted on the first call, while the socket is connected, and stay available
// after it has closed.
void HttpRequest::readFromSocket(QTcpSocket *socket)
{
    if (peerAddress.isNull()) {
        peerAddress = plainAddress(socket->peerAddress());
        localAddress = plainAddress(socket->localAddress());
        localPort = socket->localPort();
    }
    readFromDevice(socket);
}

// Loops as long as a step changes the status or takes bytes; without that test a half-received
// line would spin forever. It also returns right after the head, even if body bytes are already
// waiting, so the caller must call again without relying on new data to arrive. Bytes after a
// complete request stay in the device.
void HttpRequest::readFromDevice(QIODevice *socket)
{
    while (socket->bytesAvailable() > 0) {
        const RequestStatus before = status;
        const qint64 availableBefore = socket->bytesAvailable();
        switch (status) {
        case WaitForRequest:
            readRequest(socket);
            break;
        case WaitForHeader:
            readHeader(socket);
            break;
        case WaitForBody:
            readBody(socket);
            break;
        default:
            return;
        }
        if (status == Complete || status == AbortSize || status == AbortBroken)
            return;
        // The head is judged before any body byte is taken.
        if (before != WaitForBody && status == WaitForBody)
            return;
        // Nothing more can be done until another line or block arrives.
        if (status == before && socket->bytesAvailable() == availableBefore)
            return;
    }
}

void HttpRequest::readRequest(QIODevice *socket)
{
    if (!socket->canReadLine()) {
        // No newline yet, but already more bytes than a whole head may have: waiting on would let
        // the device's buffer grow without end.
        if (socket->bytesAvailable() > maxSize) {
            qWarning("HttpRequest: request line too long");
            status = AbortSize;
        }
        return;
    }
    const QByteArray raw = socket->readLine();
    // Blank lines count too, so an endless run of them ahead of the request line still uses up the
    // limit that readHeader() checks.
    currentSize += raw.size();
    const QByteArray line = raw.trimmed();
    if (line.isEmpty())
        return; // blank lines between requests on a kept-alive connection
    const QList<QByteArray> list = line.simplified().split(' ');
    if (list.count() != 3 || !list.at(2).contains("HTTP")) {
        qWarning("HttpRequest: received broken HTTP request, invalid first line");
        status = AbortBroken;
        return;
    }
    method = list.at(0).trimmed();
    rawTarget = list.at(1);
    version = list.at(2);
    bool quiet = false;
    for (const char *target : kQuietTargets)
        quiet = quiet || rawTarget.contains(target);
    if (!quiet)
        qCDebug(lcHttpTrace, "[agent]HttpRequest: from %s: %s", qPrintable(peerAddress.toString()),
                loggableRequestLine(method, rawTarget, version).constData());
    // The earlier test only looks for "HTTP" in the third word. This one is exact, so "HTTP/2.0"
    // is refused here, after its line has been logged.
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        qWarning("HttpRequest: unsupported HTTP version");
        status = AbortBroken;
        return;
    }
    status = WaitForHeader;
}

// Takes all complete lines on hand and stops at the blank one, which leaves the body untouched in
// the device.
void HttpRequest::readHeader(QIODevice *socket)
{
    while (socket->canReadLine()) {
        const QByteArray raw = socket->readLine();
        currentSize += raw.size();
        if (currentSize > maxSize) {
            qWarning("HttpRequest: headers larger than maxRequestSize");
            status = AbortSize;
            return;
        }
        if (raw.trimmed().isEmpty()) {
            headersComplete();
            return;
        }
        if ((raw.startsWith(' ') || raw.startsWith('\t')) && !currentHeader.isEmpty()) {
            // A folded header line continues the previous value.
            auto it = headers.find(currentHeader);
            // find() lands on the newest value of the name, so the fold extends the header just
            // read: "one" followed by a line " two" gives "one two".
            if (it != headers.end())
                it.value() += ' ' + raw.trimmed();
            continue;
        }
        const int colon = raw.indexOf(':');
        if (colon <= 0)
            continue;
        currentHeader = raw.left(colon).trimmed().toLower();
        headers.insert(currentHeader, raw.mid(colon + 1).trimmed());
    }
    // The bytes of an unfinished line count as well, so a header line that never ends is refused
    // once it would pass the limit.
    if (currentSize + socket->bytesAvailable() > maxSize) {
        qWarning("HttpRequest: headers larger than maxRequestSize");
        status = AbortSize;
    }
}

// Runs once, at the blank line after the headers, and ends in WaitForBody, Complete or an Abort
// state. Path, parameters and cookies are filled only after all checks have passed.
void HttpRequest::headersComplete()
{
    for (const char *name : kSingleHeaders) {
        // Must come before any getHeader() on these names: that answers just one copy and would
        // hide the other.
        if (headers.count(name) > 1) {
            qWarning("HttpRequest: duplicate %s header", name);
            status = AbortBroken;
            return;
        }
    }
    // HTTP/1.1 makes Host mandatory; the API decides on it who is meant.
    if (version == "HTTP/1.1" && !headers.contains("host")) {
        qWarning("HttpRequest: HTTP/1.1 request without Host");
        status = AbortBroken;
        return;
    }
    if (headers.contains("transfer-encoding")) {
        // Bodies are taken only with a length, as every client of this server sends them.
        qWarning("HttpRequest: chunked request bodies are not supported");
        status = AbortBroken;
        return;
    }
    const QByteArray lengthText = getHeader("content-length");
    // Without a Content-Length, or with an empty one, expectedBodySize stays 0 and the request is
    // complete after its head.
    if (!lengthText.isEmpty()) {
        // Digits only: no sign, no spaces, no hex; a number too long for
        // any limit is simply too large.
        bool digits = true;
        for (const char c : lengthText)
            digits = digits && c >= '0' && c <= '9';
        if (!digits) {
            qWarning("HttpRequest: invalid Content-Length");
            status = AbortBroken;
            return;
        }
        bool ok = false;
        // Any 18 digits fit a qint64, whose maximum has 19. A longer text is not converted, so ok
        // stays false and the request ends as AbortSize.
        expectedBodySize = lengthText.size() > 18 ? -1 : lengthText.toLongLong(&ok);
        if (!ok || expectedBodySize < 0) {
            qWarning("HttpRequest: expected body is too large");
            status = AbortSize;
            return;
        }
    }
    const QByteArray contentType = getHeader("content-type");
    if (contentType.toLower().startsWith("multipart/form-data")) {
        boundary = headerParam(contentType, "boundary");
        // Without a boundary the body cannot be split. It is then kept as a plain one, under the
        // smaller limit for head and body together.
        multipart = !boundary.isEmpty();
    }
    // currentSize never exceeds maxSize here, so the difference cannot overflow.
    if (multipart ? expectedBodySize > maxMultiPartSize : expectedBodySize > qint64(maxSize) - currentSize) {
        // With a maxRequestSize of 16384 and a head of 400 bytes, a plain body may have up to
        // 15984 bytes. A multipart body is measured against maxMultiPartSize alone.
        qWarning("HttpRequest: expected body is too large");
        status = AbortSize;
        return;
    }

    const int question = rawTarget.indexOf('?');
    // The target is split at the question mark before decoding, so an encoded one (%3F) stays part
    // of the path.
    path = QByteArray::fromPercentEncoding(question < 0 ? rawTarget : rawTarget.left(question));
    if (question >= 0)
        decodeParameters(rawTarget.mid(question + 1));
    extractCookies();

    if (expectedBodySize == 0) {
        status = Complete;
        return;
    }
    // Created only now, as the reader copies the boundary when it is made.
    if (multipart)
        multipartReader = std::make_unique<MultipartReader>(*this);
    status = WaitForBody;
}

void HttpRequest::readBody(QIODevice *socket)
{
    // Never asks for more than the announced body, so the bytes of a following request on the same
    // connection stay in the device. The cap of 1 MiB per pass bounds the memory one block of an
    // upload takes.
    const qint64 wanted = qMin(expectedBodySize - receivedBodySize, qMin(socket->bytesAvailable(), kBodyBlock));
    const QByteArray block = socket->read(wanted);
    receivedBodySize += block.size();
    if (multipart)
        multipartReader->feed(block);
    else
        bodyData += block;
    if (receivedBodySize < expectedBodySize)
        return;
    if (multipart) {
        qDebug("[agent]HttpRequest: parsing multipart temp file");
        // Emitted before finish(), so a directly connected slot runs while the last chunk may
        // still be waiting in the reader.
        emit ManualFWUpdate();
        if (!multipartReader->finish())
            qWarning("HttpRequest: malformed multipart body");
        multipartReader.reset();
    } else if (getHeader("content-type").toLower().startsWith("application/x-www-form-urlencoded")) {
        decodeParameters(bodyData);
    }
    status = Complete;
}

// Splits first and decodes afterwards, so an encoded & or = stays inside its value. "a=1&b&c=x=y"
// gives a "1", b an empty value and c "x=y". The query is decoded before a form body, so for a
// name in both getParameter() answers the query's value.
void HttpRequest::decodeParameters(const QByteArray &source)
{
    for (const QByteArray &part : source.split('&')) {
        if (part.isEmpty())
            continue;
        const int equals = part.indexOf('=');
        if (equals < 0)
            parameters.insert(urlDecode(part), QByteArray());
        else
            parameters.insert(urlDecode(part.left(equals)), urlDecode(part.mid(equals + 1)));
    }
}

// Cookies are not percent-decoded. insert() replaces, so of two cookies with one name the later is
// kept, unlike parameters, where the first is answered.
void HttpRequest::extractCookies()
{
    for (const QByteArray &header : getHeaders("cookie")) {
        for (const QByteArray &part : header.split(';')) {
            const int equals = part.indexOf('=');
            if (equals > 0)
                cookies.insert(part.left(equals).trimmed(), part.mid(equals + 1).trimmed());
        }
    }
}

QByteArray HttpRequest::escapeControls(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters; as unsigned they go through unchanged, which keeps UTF-8 text readable.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            // One digit per half byte: a newline, 0x0a, becomes \x0a. Doubling real backslashes
            // keeps a literal \x0a in the input distinguishable from it.
            out += hex[u >> 4];
            out += hex[u & 15];
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray HttpRequest::loggableRequestLine(const QByteArray &method, const QByteArray &target,
                                            const QByteArray &version)
{
    // Names are decoded before they are judged ("pass%77ord" is a password).
    const int question = target.indexOf('?');
    QByteArray shown = QByteArray::fromPercentEncoding(question < 0 ? target : target.left(question));
    if (question >= 0) {
        shown += '?';
        bool first = true;
        for (const QByteArray &part : target.mid(question + 1).split('&')) {
            if (!first)
                shown += '&';
            first = false;
            const int equals = part.indexOf('=');
            const QByteArray name = urlDecode(equals < 0 ? part : part.left(equals));
            shown += name;
            if (equals < 0)
                continue;
            shown += '=';
            const QByteArray value = urlDecode(part.mid(equals + 1));
            // The mask has the same length for any value. An empty value is shown as empty, which
            // tells that the parameter was sent without one.
            shown += isSecretName(name) && !value.isEmpty() ? QByteArray("****") : value;
        }
    }
    // Escaping comes last, because decoding may itself produce control characters: a %0a in the
    // target becomes a newline only above.
    return escapeControls(method + ' ' + shown + ' ' + version);
}

// The plus signs must be replaced before the percent codes: "a%2Bb+c" gives "a+b c", while the
// other order would turn the encoded plus into a space too.
QByteArray HttpRequest::urlDecode(const QByteArray &source)
{
    QByteArray text = source;
    text.replace('+', ' ');
    return QByteArray::fromPercentEncoding(text);
}

// Walks the parameters after the first semicolon and returns the first whose name matches,
// regardless of case; empty if there is none. pos becomes -1 when no semicolon is left, which ends
// the loop.
QByteArray HttpRequest::headerParam(const QByteArray &header, const QByteArray &name)
{
    // Parameters of a header such as: form-data; name="fwFile"; filename="a b.bin"
    int pos = header.indexOf(';');
    while (pos >= 0 && pos < header.size()) {
        ++pos;
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t'))
            ++pos;
        const int equals = header.indexOf('=', pos);
        if (equals < 0)
            return QByteArray();
        const QByteArray key = header.mid(pos, equals - pos).trimmed().toLower();
        pos = equals + 1;
        QByteArray value;
        if (pos < header.size() && header[pos] == '"') {
            ++pos;
            while (pos < header.size() && header[pos] != '"') {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (header[pos] == '\\' && pos + 1 < header.size())
                    ++pos;
                value += header[pos++];
            }
            // The search starts at the closing quote, so semicolons inside the quotes do not split
            // the value: name="a;b" yields a;b.
            pos = header.indexOf(';', pos);
        } else {
            const int end = header.indexOf(';', pos);
            value = header.mid(pos, end < 0 ? -1 : end - pos).trimmed();
            pos = end;
        }
        if (key == name.toLower())
            return value;
    }
    return QByteArray();
}


// For a repeated header this is the copy sent last, as value() on a multimap answers the newest.
// getHeaders() gives them all in the order sent.
QByteArray HttpRequest::getHeader(const QByteArray &name) const
{
    return headers.value(name.toLower());
}

QList<QByteArray> HttpRequest::getHeaders(const QByteArray &name) const
{
    QList<QByteArray> list = headers.values(name.toLower());
    std::reverse(list.begin(), list.end());
    return list;
}

QByteArray HttpRequest::getParameter(const QByteArray &name) const
{
    const QList<QByteArray> list = getParameters(name);
    return list.isEmpty() ? QByteArray() : list.first();
}

QList<QByteArray> HttpRequest::getParameters(const QByteArray &name) const
{
    QList<QByteArray> list = parameters.values(name);
    std::reverse(list.begin(), list.end()); // QMultiMap answers the newest first
    return list;
}

// The request keeps ownership, so the pointer must not be deleted or used after the request is
// gone. All callers share one file position, and each call rewinds it.
QTemporaryFile *HttpRequest::getUploadedFile(const QByteArray &fieldName) const
{
    QTemporaryFile *file = uploadedFiles.value(fieldName);
    if (file)
        file->seek(0);
    return file;
}

QByteArray HttpRequest::getCookie(const QByteArray &name) const
{
    return cookies.value(name);
}

// True only between the end of the head and the last body byte. As readFromDevice() returns once
// between the two, the caller can ask this before it reads the body.
bool HttpRequest::expectsContinue() const
{
    return status == WaitForBody && getHeader("expect").toLower().contains("100-continue");
}

bool HttpRequest::isKeepAlive() const
{
    // The header is a list, so its words are compared one by one: "keep-alive, Upgrade" counts as
    // keep-alive, while a longer word that merely contains "close" does not count as close.
    const QList<QByteArray> tokens = getHeader("connection").toLower().split(',');
    auto has = [&](const QByteArray &word) {
        for (const QByteArray &t : tokens)
            if (t.trimmed() == word)
                return true;
        return false;
    };
    if (version == "HTTP/1.1")
        return !has("close");
    return has("keep-alive");
}
