/*
 * Checks static file serving, session cookies and template lookup against real files in temporary
 * folders. File and session tests send raw HTTP requests over a local connection and compare the
 * parsed answers, while the template and settings-key tests call the objects directly. Each file
 * test builds its own fixture, so no cached content passes from one data row to the next. Each
 * fetch starts a new server but uses the fixture's controller, so what that controller has cached
 * carries over between two fetches in one test.
 */
#include "TestMain.h"

#include "HttpTestClient.h"
#include "TestServer.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"
#include "httpserver/HttpSessionStore.h"
#include "httpserver/StaticFileController.h"
#include "httpserver/TemplateCache.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// QVERIFY and QCOMPARE return only from this helper: on failure the test is marked failed, but its
// caller goes on. Truncate lets a second call replace a file with shorter content, and the QFile
// destructor closes the file, so the bytes are written out before the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Fills the buffer from a shift-and-xor generator with a fixed start value, so each run gets the
// same bytes. The start value must not be 0, because the three steps would then give 0 forever.
QByteArray binaryBytes(int size)
{
    QByteArray bytes(size, '\0');
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x & 0xff);
    }
    return bytes;
}

// A settings file in <root>/etc with a docroot group, like the bundle's.
class DocrootFixture
{
public:
    explicit DocrootFixture(const QVariantMap &docrootKeys = {})
    {
        etc = root.path() + "/etc";
        docroot = etc + "/docroot";
        outside = root.path() + "/private";
        writeFile(docroot + "/index.html", "<html>index</html>");
        writeFile(docroot + "/css/page.css", "body{}");
        writeFile(docroot + "/img/big.bin", binaryBytes(300000));
        writeFile(docroot + "/SettingsList.json", "{\"a\":1}");
        writeFile(outside + "/secret.txt", "secret-bytes");
        // The first two links lead out of the docroot and the third stays inside it. Together they
        // tell a check of the resolved target from a rule that refuses every link.
        QFile::link(outside, docroot + "/linkdir");
        QFile::link(outside + "/secret.txt", docroot + "/linkfile.txt");
        QFile::link(docroot + "/css/page.css", docroot + "/inside-link.css");
        settings = new QSettings(etc + "/httpSettings.ini", QSettings::IniFormat);
        // The group stays open, so the keys set here, and those read later through this object,
        // are relative to "docroot".
        settings->beginGroup("docroot");
        settings->setValue("path", "docroot");
        // Runs after the default path is set, so a test can override "path" as well as add keys.
        for (auto it = docrootKeys.begin(); it != docrootKeys.end(); ++it)
            settings->setValue(it.key(), it.value());
        // Created last, so that the files and keys are in place for whatever the constructor
        // reads.
        controller = new StaticFileController(settings);
    }
    ~DocrootFixture()
    {
        // The controller goes before the settings object it was given. Both go before root, whose
        // destructor removes the folder, so QSettings can still write its file.
        delete controller;
        delete settings;
    }

    QTemporaryDir root;
    QString etc, docroot, outside;
    // Both pointers are owned here and deleted in the destructor. A copied fixture would delete
    // them twice, so use it in place or by reference.
    QSettings *settings = nullptr;
    StaticFileController *controller = nullptr;
};

// Sends one request on a new connection. The target goes out exactly as given, so dot segments and
// percent codes reach the server unchanged. If the connection fails, the result is a default
// response, and the caller's comparison has to catch that.
RawResponse fetch(StaticFileController *controller, const QByteArray &target,
                  const QByteArray &method = "GET")
{
    // Declared before the server that holds its address, so it is destroyed after that server.
    ScriptedHandler handler([controller](HttpRequest &request, HttpResponse &response) {
        controller->service(request, response);
    });
    TestServer server({}, &handler);
    HttpTestClient client;
    if (!client.connectTo(server.port()))
        return RawResponse();
    client.send(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return client.readResponse();
}

} // namespace

class TestHttpServerFiles : public QObject
{
    Q_OBJECT
private slots:
    // "file" names the docroot file whose bytes the answer must match, which can differ from the
    // target: "%70" is "p", so "/css/%70age.css" means css/page.css.
    void servesDocrootFilesByteForByte_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("page") << QByteArray("/index.html") << "index.html" << QByteArray("text/html; charset=UTF-8");
        QTest::newRow("folder index") << QByteArray("/") << "index.html" << QByteArray("text/html; charset=UTF-8");
        QTest::newRow("style") << QByteArray("/css/page.css") << "css/page.css" << QByteArray("text/css; charset=UTF-8");
        // At 300000 bytes this file is above the default maxCachedFileSize of 65536, so this row
        // covers a file too large to cache.
        QTest::newRow("large binary") << QByteArray("/img/big.bin") << "img/big.bin" << QByteArray("application/octet-stream");
        QTest::newRow("table with query") << QByteArray("/SettingsList.json?v=3") << "SettingsList.json"
                                          << QByteArray("application/json; charset=UTF-8");
        QTest::newRow("link inside") << QByteArray("/inside-link.css") << "css/page.css" << QByteArray("text/css; charset=UTF-8");
        QTest::newRow("encoded name") << QByteArray("/css/%70age.css") << "css/page.css" << QByteArray("text/css; charset=UTF-8");
    }

    void servesDocrootFilesByteForByte()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, file);
        QFETCH(QByteArray, contentType);
        DocrootFixture fixture;
        QFile expected(fixture.docroot + "/" + file);
        QVERIFY(expected.open(QIODevice::ReadOnly));
        const RawResponse response = fetch(fixture.controller, target);
        QCOMPARE(response.status, 200);
        QCOMPARE(response.header("Content-Type"), contentType);
        // The default maxAge is in milliseconds and the header is in seconds: 60000 / 1000 = 60.
        QCOMPARE(response.header("Cache-Control"), QByteArray("max-age=60"));
        QCOMPARE(response.header("Content-Length").toLongLong(), expected.size());
        QCOMPARE(response.body, expected.readAll());
    }

    // 403 stands for a path that is refused, 404 for one that is acceptable but gives no file to
    // serve.
    void refusesPathsOutsideTheDocroot_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("dot dot") << QByteArray("/../private/secret.txt") << 403;
        QTest::newRow("encoded dot dot") << QByteArray("/%2e%2e/private/secret.txt") << 403;
        QTest::newRow("inner dot dot") << QByteArray("/css/../../private/secret.txt") << 403;
        // Decodes to "/css/../../private/secret.txt", so the check for dot segments has to come
        // after decoding.
        QTest::newRow("encoded slash") << QByteArray("/css%2f..%2f..%2fprivate/secret.txt") << 403;
        QTest::newRow("backslash") << QByteArray("/..%5cprivate%5csecret.txt") << 403;
        // A NUL ends a name in C file calls, so without a refusal the name could end in ".png"
        // while index.html is opened.
        QTest::newRow("nul") << QByteArray("/index.html%00.png") << 403;
        // The text of this path stays inside the docroot. Only resolving the link shows that it
        // leaves.
        QTest::newRow("link to a folder outside") << QByteArray("/linkdir/secret.txt") << 403;
        QTest::newRow("link to a file outside") << QByteArray("/linkfile.txt") << 403;
        QTest::newRow("missing") << QByteArray("/missing.html") << 404;
        // The file is index.html. A file system that ignores case would find it under this name
        // too, yet 404 is expected there as well.
        QTest::newRow("capital letters") << QByteArray("/INDEX.HTML") << 404;
        QTest::newRow("folder") << QByteArray("/css") << 404;
    }

    void refusesPathsOutsideTheDocroot()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        DocrootFixture fixture;
        const RawResponse response = fetch(fixture.controller, target);
        QCOMPARE(response.status, status);
        QVERIFY(!response.body.contains("secret-bytes"));
        // Also fails if an error page repeats a target such as "/index.html%00.png".
        QVERIFY(!response.body.contains("index"));
    }

    void onlyReadingMethods()
    {
        DocrootFixture fixture;
        QCOMPARE(fetch(fixture.controller, "/index.html", "DELETE").status, 405);
        // Set up by hand because fetch opens a connection for each request, and here HEAD and GET
        // must share one.
        ScriptedHandler handler([&fixture](HttpRequest &request, HttpResponse &response) {
            fixture.controller->service(request, response);
        });
        TestServer server({}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        // Both requests go out in one write, so the second answer directly follows the first in
        // the stream.
        client.send("HEAD /index.html HTTP/1.1\r\nHost: h\r\n\r\n" + getRequest("/css/page.css", server.port()));
        QCOMPARE(client.readLine(), QByteArray("HTTP/1.1 200 OK\r\n"));
        QByteArray headers;
        // Stops at the blank line that ends the headers. An empty result also stops it, so a
        // missing line cannot keep the loop running.
        for (QByteArray line = client.readLine(); line != "\r\n" && !line.isEmpty(); line = client.readLine())
            headers += line;
        // HEAD must announce the length GET would have: "<html>index</html>" is 6 + 5 + 7 = 18
        // bytes.
        QVERIFY(headers.contains("Content-Length: 18\r\n"));
        // No body bytes came for HEAD: the next answer follows at once.
        QCOMPARE(client.readResponse().body, QByteArray("body{}"));
    }

    // "second" is the body expected after the file has changed on disk: the old text if it was
    // cached, the new text if not.
    void cacheKeepsSmallFiles_data()
    {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<QByteArray>("second");
        // One hour in milliseconds, so the entry cannot expire between the two fetches.
        QTest::newRow("cached") << QVariantMap({{"cacheTime", 3600000}}) << QByteArray("body{}");
        QTest::newRow("cache of size 0") << QVariantMap({{"cacheSize", 0}}) << QByteArray("body{color:red}");
        // "body{}" has 6 bytes, above the limit of 3, so it is read from disk each time.
        QTest::newRow("file above maxCachedFileSize") << QVariantMap({{"maxCachedFileSize", 3}})
                                                      << QByteArray("body{color:red}");
    }

    void cacheKeepsSmallFiles()
    {
        QFETCH(QVariantMap, keys);
        QFETCH(QByteArray, second);
        DocrootFixture fixture(keys);
        QCOMPARE(fetch(fixture.controller, "/css/page.css").body, QByteArray("body{}"));
        writeFile(fixture.docroot + "/css/page.css", "body{color:red}");
        QCOMPARE(fetch(fixture.controller, "/css/page.css").body, second);
    }

    void cachedFileIsServedBeforeAnyLookUp_data()
    {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("secondStatus");
        QTest::newRow("cached file") << QVariantMap({{"cacheTime", 3600000}}) << QByteArray("/css/page.css") << 200;
        QTest::newRow("cached folder index") << QVariantMap({{"cacheTime", 3600000}}) << QByteArray("/") << 200;
        QTest::newRow("not cached") << QVariantMap({{"cacheSize", 0}}) << QByteArray("/css/page.css") << 404;
    }

    // Deletes the file between two fetches. A cached answer must still come with status 200, which
    // shows that a hit does not depend on the file existing.
    void cachedFileIsServedBeforeAnyLookUp()
    {
        QFETCH(QVariantMap, keys);
        QFETCH(QByteArray, target);
        QFETCH(int, secondStatus);
        DocrootFixture fixture(keys);
        const RawResponse first = fetch(fixture.controller, target);
        QCOMPARE(first.status, 200);
        // Maps the target to the file behind it: "/" becomes index.html in the docroot, other
        // targets are appended as they are.
        const QString file = fixture.docroot + (target.endsWith('/') ? "/index.html" : QString::fromLatin1(target));
        QVERIFY(QFile::remove(file));
        const RawResponse second = fetch(fixture.controller, target);
        QCOMPARE(second.status, secondStatus);
        // A hit must repeat the headers as well as the body, so the content type has to survive in
        // the cache too.
        if (secondStatus == 200) {
            QCOMPARE(second.body, first.body);
            QCOMPARE(second.header("Content-Type"), first.header("Content-Type"));
            QCOMPARE(second.header("Cache-Control"), first.header("Cache-Control"));
        }
    }

    void docrootGroupKeys_data()
    {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QList<int>>("numbers"); // maxAge, cacheTime, cacheSize, maxCachedFileSize
        QTest::newRow("defaults") << QVariantMap() << "UTF-8" << QList<int>({60000, 60000, 1000000, 65536});
        QTest::newRow("given") << QVariantMap({{"encoding", "ISO-8859-1"}, {"maxAge", 5000}, {"cacheTime", 7},
                                               {"cacheSize", 99}, {"maxCachedFileSize", 12}})
                               << "ISO-8859-1" << QList<int>({5000, 7, 99, 12});
    }

    void docrootGroupKeys()
    {
        QFETCH(QVariantMap, keys);
        QFETCH(QString, encoding);
        QFETCH(QList<int>, numbers);
        DocrootFixture fixture(keys);
        StaticFileController *c = fixture.controller;
        // The temporary folder may itself be reached through a link, so the expected path is
        // resolved before comparing. The relative "docroot" value is taken from the settings
        // file's folder.
        QCOMPARE(c->docroot(), QFileInfo(fixture.docroot).canonicalFilePath());
        QCOMPARE(c->encoding(), encoding);
        QCOMPARE(QList<int>({c->maxAge(), c->cacheTime(), c->cacheSize(), c->maxCachedFileSize()}), numbers);
    }

    void sessionsGroupKeysAndCookies()
    {
        QTemporaryDir dir;
        // No keys are set in this group, so the values read below are the defaults.
        QSettings defaults(dir.path() + "/a.ini", QSettings::IniFormat);
        defaults.beginGroup("sessions");
        HttpSessionStore plain(&defaults);
        QCOMPARE(plain.cookieName(), QByteArray("sessionid"));
        QCOMPARE(plain.expirationTime(), 3600000);
        QCOMPARE(plain.cookiePath(), QByteArray("/"));
        QCOMPARE(plain.cookieDomain(), QByteArray());
        QCOMPARE(plain.cookieComment(), QByteArray());

        QSettings given(dir.path() + "/b.ini", QSettings::IniFormat);
        given.beginGroup("sessions");
        given.setValue("cookieName", "orbsid");
        given.setValue("expirationTime", 120000);
        given.setValue("cookiePath", "/api");
        given.setValue("cookieDomain", "localhost");
        given.setValue("cookieComment", "web");
        HttpSessionStore store(&given);
        QCOMPARE(store.expirationTime(), 120000);

        ScriptedHandler handler([&store](HttpRequest &request, HttpResponse &response) {
            // The session object is local to this call. The count reaches 2 on a later request
            // only because set changes data that the store keeps.
            HttpSession session = store.getSession(request, response, true);
            const int visits = session.get("visits").toInt() + 1;
            session.set("visits", visits);
            response.write(QByteArray::number(visits), true);
        });
        TestServer server({}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(getRequest("/", server.port()));
        const RawResponse first = client.readResponse();
        QCOMPARE(first.body, QByteArray("1"));
        const QByteArray cookie = first.header("Set-Cookie");
        QVERIFY(cookie.startsWith("orbsid="));
        // expirationTime is in milliseconds and Max-Age in seconds: 120000 / 1000 = 120.
        QVERIFY(cookie.contains("; Max-Age=120; Path=/api; Domain=localhost; Comment=web"));
        // "orbsid=" is 7 characters long. In "orbsid=abc; Max-Age=120" the semicolon is at 10, so
        // 10 - 7 = 3 characters are taken: "abc".
        const QByteArray id = cookie.mid(7, cookie.indexOf(';') - 7);
        // Another cookie comes first, so the store has to pick its own by name. The header is
        // written by hand, so the cookie path "/api" does not stop it being sent to "/".
        client.send(getRequest("/", server.port(), "Cookie: other=1; orbsid=" + id + "\r\n"));
        QCOMPARE(client.readResponse().body, QByteArray("2"));
        // Same connection but no cookie: the count starts again at 1, so a session belongs to the
        // cookie and not to the connection.
        client.send(getRequest("/", server.port()));
        QCOMPARE(client.readResponse().body, QByteArray("1"));
        // The first and third requests each created a session, and the second reused one.
        QCOMPARE(store.sessionCount(), 2);
    }

    void templatesGroupKeysAndLookup()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/etc/tpl/page.tpl", "Hello {name}");
        writeFile(dir.path() + "/etc/outside.tpl", "outside");
        QSettings defaults(dir.path() + "/etc/a.ini", QSettings::IniFormat);
        defaults.beginGroup("templates");
        TemplateCache plain(&defaults);
        // Without a "path" key, templates are looked up in the settings file's own folder.
        QCOMPARE(plain.templatePath(), dir.path() + "/etc");
        QCOMPARE(plain.fileSuffix(), QString(".tpl"));
        QCOMPARE(plain.encoding(), QString("UTF-8"));
        QCOMPARE(plain.cacheSize(), 1000000);
        QCOMPARE(plain.cacheTime(), 60000);

        QSettings given(dir.path() + "/etc/b.ini", QSettings::IniFormat);
        given.beginGroup("templates");
        given.setValue("path", "tpl");
        given.setValue("cacheTime", 3600000);
        TemplateCache cache(&given);
        QCOMPARE(cache.getTemplate("page"), QString("Hello {name}"));
        // With the suffix added this would be etc/outside.tpl, which exists. The null result
        // therefore comes from refusing to leave the template folder, not from a missing file.
        QVERIFY(cache.getTemplate("../outside").isNull());
        QVERIFY(cache.getTemplate("missing").isNull());
        writeFile(dir.path() + "/etc/tpl/page.tpl", "changed");
        // The first lookup was cached for an hour, so the rewritten file is not seen yet.
        QCOMPARE(cache.getTemplate("page"), QString("Hello {name}"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output must be included at the
// end, after the class definition. Without it the program would not link.
ORBICON_TEST_MAIN(TestHttpServerFiles)
#include "tst_httpserver_files.moc"
