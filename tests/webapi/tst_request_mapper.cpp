/*
 * Sends raw HTTP requests to a running HttpServer and checks the answers, the controller calls
 * they cause and the pictures held by the mapper. For each test row init() builds a new settings
 * bundle and a server with recording controllers, and cleanup() drops the server. Pictures enter
 * through onReceiveVideo and onReceiveImage, wait in the mapper and leave through /video and /ptz
 * requests. ControllerLog gathers calls until take() empties it, so calls that should not count
 * must be taken first. The PtzThread and the ZirAgent are shared by all tests, so state set on the
 * agent has to be put back.
 */
#include "TestMain.h"

#include "WebApiFixture.h"

#include "HttpServer.h"
#include "PtzThread.h"
#include "RemoteAccess.h"
#include "RequestMapper.h"
#include "ZirAgent.h"

#include <future>

namespace {

// A /video controller that reads the frame it was given only when it
// answers, after `during` (a write that blocks on a client not reading).
class FrameEchoController : public HttpRequestHandler
{
public:
    // Only the pointer to the frame is kept, not its bytes. Whoever creates the controller must
    // keep the buffer valid and unchanged until service() has returned.
    FrameEchoController(const char *frame, int size, std::function<void()> during)
        : frame(frame), size(size), during(std::move(during))
    {
    }
    void service(HttpRequest &, HttpResponse &response) override
    {
        // An empty std::function means that there is nothing to wait for; calling it would throw.
        if (during)
            during();
        // The bytes are read only here, after `during` may have had the stored frame replaced, so
        // the answer shows whether the buffer taken earlier is still intact.
        response.write(bufferText(frame, size).toUtf8(), true);
    }

private:
    const char *const frame;
    const int size;
    const std::function<void()> during;
};

} // namespace

class TestRequestMapper : public QObject
{
    Q_OBJECT

    std::unique_ptr<BundleFixture> bundle;
    std::unique_ptr<PtzThread> ptzThread;
    // Declared last and so destroyed first, while the PtzThread it was given and the bundle still
    // exist.
    std::unique_ptr<HttpServer> server;

    // Replaces the running server by one with other listener settings. duringPtz, if given, runs
    // inside the /ptz controller, which lets a test act while such a request is being answered.
    void startServer(const QVariantMap &listener = {{"host", "127.0.0.1"}},
                     std::function<void()> duringPtz = nullptr)
    {
        // The old server has to go before the bundle it was started from is replaced.
        server.reset();
        bundle = std::make_unique<BundleFixture>(listener);
        server = std::make_unique<HttpServer>(ptzThread.get(), QStringList {bundle->etc}, recordingTable(duringPtz));
        QVERIFY(server->isListening());
        // Drops calls left by earlier tests, so that the next take() holds only what the new
        // server's requests caused.
        ControllerLog::take();
    }
    // Asked anew for each request, because a server made by startServer() may listen on another
    // port than the one before.
    quint16 port() const { return server->serverPort(); }
    RawResponse get(const QByteArray &target, const QByteArray &headers = QByteArray())
    {
        return exchange(port(), getRequest(target, port(), headers));
    }
    RequestMapper *mapper() const { return server->mapper(); }

private slots:
    void initTestCase()
    {
        ZirAgent::instance(); // the bridge lives on this (the GUI) thread
        ptzThread = std::make_unique<PtzThread>();
    }

    // Qt Test calls this before each test method and each data row, so frames and preset pictures
    // do not carry over between rows.
    void init() { startServer(); }

    void cleanup() { server.reset(); }

    // The routes compare the start of the path and mind the case: /listfoo still reaches the list
    // controller, while /LIST is looked up as a file. The word must stand at the very start, so
    // /x/list is not found.
    void routesByPrefix_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("list") << QByteArray("/list?action=getlist") << 200 << QByteArray("list");
        QTest::newRow("list with more letters") << QByteArray("/listfoo") << 200 << QByteArray("list");
        QTest::newRow("ptz") << QByteArray("/ptz?action=up1") << 200 << QByteArray("ptz preset=0 image=null size=0");
        QTest::newRow("ptz with more letters") << QByteArray("/ptzlist") << 200 << QByteArray("ptz preset=0 image=null size=0");
        QTest::newRow("video") << QByteArray("/video?action=start") << 200
                               << QByteArray("video id= index=0 frame=null size=0");
        QTest::newRow("audio before list") << QByteArray("/audiolist") << 200 << QByteArray("audio");
        QTest::newRow("setting") << QByteArray("/setting?action=getsetting") << 200 << QByteArray("setting");
        QTest::newRow("settings") << QByteArray("/settings") << 200 << QByteArray("setting");
        QTest::newRow("update") << QByteArray("/update?action=getstatus") << 200 << QByteArray("update");
        QTest::newRow("diag") << QByteArray("/diagnostics") << 200 << QByteArray("diag");
        QTest::newRow("capital LIST is a file") << QByteArray("/LIST") << 200 << QByteArray("static LIST");
        QTest::newRow("capital Ptz is a file") << QByteArray("/Ptz.html") << 200 << QByteArray("static Ptz");
        QTest::newRow("capital VIDEO is not found") << QByteArray("/VIDEO?action=show") << 404 << QByteArray("404 Not found");
        QTest::newRow("page") << QByteArray("/") << 200 << QByteArray("<html>page</html>");
        QTest::newRow("prefix inside the path") << QByteArray("/x/list") << 404 << QByteArray("404 Not found");
        QTest::newRow("escape refused") << QByteArray("/../httpSettings.ini") << 403 << QByteArray("403 Forbidden");
    }

    void routesByPrefix()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const RawResponse response = get(target);
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, body);
        const QStringList calls = ControllerLog::take();
        // The conditional binds last: no call is expected for a static file, the page or an error
        // status, and exactly one for everything else. "/ptzlist" thus gives 1 and "/LIST" gives
        // 0.
        QCOMPARE(calls.size(), body.startsWith("static") || status != 200 || body.startsWith("<") ? 0 : 1);
    }

    void videoMailbox()
    {
        // Before any frame: no buffer at all.
        QCOMPARE(get("/video?action=show").body, QByteArray("video id= index=0 frame=null size=0"));
        QVERIFY(mapper()->isFrameWanted(0));

        // The last argument 0 means that the frame is not forced, so it is stored only because the
        // poll above asked for one. Storing it takes the wish back.
        server->onReceiveVideo("CAM1", 0, const_cast<char *>("frame-1"), 7, 0);
        QVERIFY(!mapper()->isFrameWanted(0));
        // Nobody asked again: the next frame is dropped.
        server->onReceiveVideo("CAM2", 0, const_cast<char *>("frame-2"), 7, 0);
        QCOMPARE(mapper()->storedFrame(0), QByteArray("frame-1"));
        // The dropped frame must not leave its camera id behind either, or CAM1's picture would go
        // out under CAM2's name.
        QCOMPARE(mapper()->getCurrentUvcId(), QString("CAM1"));

        QCOMPARE(get("/video?action=show").body, QByteArray("video id=CAM1 index=0 frame=[frame-1] size=7"));
        // The frame stays until a new one comes; the poll asked for the next.
        QCOMPARE(get("/video?action=show").body, QByteArray("video id=CAM1 index=0 frame=[frame-1] size=7"));
        // The next store is not forced, so it would be dropped if the polls had not renewed the
        // wish.
        QVERIFY(mapper()->isFrameWanted(0));
        server->onReceiveVideo("CAM1", 0, const_cast<char *>("frame-3"), 7, 0);
        QCOMPARE(get("/video?action=show&streamindex=0").body, QByteArray("video id=CAM1 index=0 frame=[frame-3] size=7"));
    }

    // A viewer that has the stored frame and asks again is answered with the
    // next frame once it comes, not with the one it has.
    void aViewerThatHasTheFrameGetsTheNextOne()
    {
        // Stored although no request came before, so a new server starts out wanting a frame.
        server->onReceiveVideo("CAM1", 0, const_cast<char *>("frame-1"), 7, 0);
        QCOMPARE(get("/video?action=show").body, QByteArray("video id=CAM1 index=0 frame=[frame-1] size=7"));
        QVERIFY(mapper()->isFrameWanted(0));
        // The port is copied as a number, so that the other thread does not touch the server
        // object.
        const quint16 listening = port();
        auto next = std::async(std::launch::async, [listening] {
            return exchange(listening, getRequest("/video?action=show", listening)).body;
        });
        // Gives the second request time to reach the server and wait there. If the frame came
        // first, the test would pass without any waiting viewer.
        QTest::qWait(100);
        server->onReceiveVideo("CAM1", 0, const_cast<char *>("frame-2"), 7, 0);
        // Blocks the test's thread without handling events, and the time limit turns an answer
        // that does not come into a failure of this check.
        QVERIFY(next.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
        QCOMPARE(next.get(), QByteArray("video id=CAM1 index=0 frame=[frame-2] size=7"));
    }

    void videoMailboxEmptyAndForcedFrames()
    {
        server->onReceiveVideo("CAM1", 0, const_cast<char *>("frame-1"), 7, 0);
        // A forced empty frame replaces it although nobody asked.
        server->onReceiveVideo("CAM1", 0, nullptr, 0, 1);
        // Starts as true, so that the false checked below can only come from the call. An empty
        // stored frame is not null, which differs from a mailbox that has had no frame.
        bool isNull = true;
        QCOMPARE(mapper()->storedFrame(0, &isNull), QByteArray());
        QVERIFY(!isNull);
        // This poll also asks for the next frame, which is why the unforced frame-2 below is
        // stored.
        QCOMPARE(get("/video?action=show").body, QByteArray("video id=CAM1 index=0 frame=[] size=0"));
        // A failed start's empty frame counts only when the frame is wanted.
        server->onReceiveVideo("CAM1", 0, const_cast<char *>("frame-2"), 7, 0);
        // Neither wanted nor forced: frame-2 has just met the wish, so this empty frame must not
        // wipe it out.
        server->onReceiveVideo("CAM1", 0, nullptr, 0, 0);
        QCOMPARE(mapper()->storedFrame(0), QByteArray("frame-2"));
        // Streams outside 0 and 1 name no mailbox.
        server->onReceiveVideo("CAM9", 2, const_cast<char *>("x"), 1, 1);
        // The force flag is set in both calls, so only the stream number can be what refuses them.
        // The camera id must stay CAM1 as well.
        server->onReceiveVideo("CAM9", -1, const_cast<char *>("x"), 1, 1);
        QCOMPARE(mapper()->getCurrentUvcId(), QString("CAM1"));
    }

    // Only the exact text "1" selects stream 1; "2" and "01" fall back to 0. The action need only
    // contain "show", in small letters. Without it the controller gets index 0 and no frame, even
    // with streamindex=1.
    void videoStreamIndex_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("stream 1") << QByteArray("/video?action=show&streamindex=1")
                                  << QByteArray("video id=S1 index=1 frame=[second] size=6");
        QTest::newRow("stream 2 is 0") << QByteArray("/video?action=show&streamindex=2")
                                       << QByteArray("video id=S1 index=0 frame=[first] size=5");
        QTest::newRow("stream 01 is 0") << QByteArray("/video?action=show&streamindex=01")
                                        << QByteArray("video id=S1 index=0 frame=[first] size=5");
        QTest::newRow("longer action holding show") << QByteArray("/video?action=xshowy&streamindex=1")
                                                    << QByteArray("video id=S1 index=1 frame=[second] size=6");
        QTest::newRow("capital SHOW is another action") << QByteArray("/video?action=SHOW&streamindex=1")
                                                        << QByteArray("video id=S1 index=0 frame=null size=0");
    }

    void videoStreamIndex()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        server->onReceiveVideo("S0", 0, const_cast<char *>("first"), 5, 0);
        // The camera id is shared by both streams and belongs to the latest store, so the rows for
        // stream 0 also expect S1 with the picture that S0 sent.
        server->onReceiveVideo("S1", 1, const_cast<char *>("second"), 6, 0);
        QCOMPARE(get(target).body, body);
    }

    void presetSlots()
    {
        // The number 3 is both the slot and the preset number kept with it. Requests name the slot
        // with bufferid.
        server->onReceiveImage("CAM1", 3, const_cast<char *>("jpeg-3"), 6);
        QCOMPARE(mapper()->storedPresetImageId(3), 3);
        QCOMPARE(mapper()->getCurrentUvcId(), QString("CAM1"));
        // Other actions get a copy; the slot stays filled.
        QCOMPARE(get("/ptz?action=gopreset&presetid=5&bufferid=3").body,
                 QByteArray("ptz preset=5 image=[jpeg-3] size=6"));
        QCOMPARE(mapper()->storedPresetImage(3), QByteArray("jpeg-3"));
        // "show" hands over the slot's own number, not presetid, and empties it.
        QCOMPARE(get("/ptz?action=show&presetid=7&bufferid=3").body, QByteArray("ptz preset=3 image=[jpeg-3] size=6"));
        // Taking the picture empties the slot but keeps its number: the second "show" still says
        // preset=3, now with a null image.
        QCOMPARE(get("/ptz?action=show&bufferid=3").body, QByteArray("ptz preset=3 image=null size=0"));
        bool isNull = false;
        mapper()->storedPresetImage(3, &isNull);
        QVERIFY(isNull);
        // An empty picture leaves the slot's number as it was.
        server->onReceiveImage("CAM1", 4, nullptr, 0);
        // The number stays 0, its value in an unused slot, while the picture becomes empty but not
        // null. The answer below therefore has [] where the emptied slot 3 had null.
        QCOMPARE(mapper()->storedPresetImageId(4), 0);
        mapper()->storedPresetImage(4, &isNull);
        QVERIFY(!isNull);
        QCOMPARE(get("/ptz?action=show&bufferid=4").body, QByteArray("ptz preset=0 image=[] size=0"));
        // Slots outside 0 to 9 store nothing.
        server->onReceiveImage("CAM7", 10, const_cast<char *>("x"), 1);
        // A refused store must not change the current camera either, so CAM1 stays.
        QCOMPARE(mapper()->getCurrentUvcId(), QString("CAM1"));
    }

    // An empty reason stands for an empty answer, the others for a JSON error. All of them have
    // status 200, so a client has to look at the body to see the failure.
    void presetRequestsWithoutController_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("getpresetimage -1") << QByteArray("/ptz?action=getpresetimage&presetid=-1&bufferid=0") << QByteArray();
        QTest::newRow("bufferid 10") << QByteArray("/ptz?action=show&bufferid=10") << QByteArray("ERROR_PARAMETERS");
        QTest::newRow("bufferid -1") << QByteArray("/ptz?action=getpresetimage&presetid=2&bufferid=-1")
                                     << QByteArray("ERROR_PARAMETERS");
    }

    void presetRequestsWithoutController()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, reason);
        // Fills slot 0, the one named by the row with presetid=-1, so that the last check can show
        // that the request did not take the picture out.
        server->onReceiveImage("CAM1", 0, const_cast<char *>("jpeg-0"), 6);
        const RawResponse response = get(target);
        QCOMPARE(response.status, 200);
        if (reason.isEmpty()) {
            QCOMPARE(response.body, QByteArray());
            QCOMPARE(response.header("Content-Length"), QByteArray("0"));
        } else {
            const QJsonObject json = QJsonDocument::fromJson(response.body).object();
            QCOMPARE(json.value("Reason").toString(), QString::fromLatin1(reason));
            // The default true makes a missing "Result" fail the check instead of passing for
            // false.
            QCOMPARE(json.value("Result").toBool(true), false);
            QCOMPARE(response.header("Content-Type"), QByteArray("application/json"));
        }
        QVERIFY(ControllerLog::take().isEmpty());
        QCOMPARE(mapper()->storedPresetImage(0), QByteArray("jpeg-0"));
    }

    // A picture that arrives while a /ptz controller waits on the GUI side
    // is stored at once: the slot lock is not held across the controller.
    void presetStoreDoesNotWaitForARunningPtzRequest()
    {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        bool storedDuringRequest = false;
        RequestMapper *current = nullptr;
        startServer({{"host", "127.0.0.1"}}, [&] {
            // The store runs on another thread while this controller call is still open. If the
            // slot lock were held here, the store could not finish and the flag would stay false.
            auto stored = std::async(std::launch::async,
                                     [&] { current->storePresetImage("CAM2", 5, "new", 3); });
            storedDuringRequest = stored.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        });
        // The callback holds `current` by reference, so it may be set after the server has
        // started, but it must be set before the first /ptz request.
        current = mapper();
        server->onReceiveImage("CAM1", 5, const_cast<char *>("old"), 3);
        // The answer has the picture copied before the controller ran, although slot 5 was
        // overwritten meanwhile. The check after it finds the new one in the slot.
        QCOMPARE(get("/ptz?action=up1&bufferid=5").body, QByteArray("ptz preset=0 image=[old] size=3"));
        QVERIFY(storedDuringRequest);
        QCOMPARE(mapper()->storedPresetImage(5), QByteArray("new"));
    }

    // While one /video answer is stuck in its write, a new frame is stored
    // and another viewer is answered with it; the stuck answer still sends
    // the frame it took, intact.
    void slowVideoReaderBlocksNeitherStoreNorOtherRequests()
    {
        // Atomic because the controllers are created for requests that overlap.
        std::atomic<bool> first {true};
        bool storedDuringWrite = false;
        RawResponse other;
        bool otherAnswered = false;
        RequestMapper *current = nullptr;
        ControllerTable table = recordingTable();
        quint16 listening = 0;
        // Runs inside the first answer. It stores frame-2 and then lets a second client fetch it,
        // both on threads of their own, and only then lets the first answer read its frame.
        std::function<void()> stuckWrite = [&] {
            auto stored = std::async(std::launch::async, [&] {
                // Forced with the last argument 1, so the store does not depend on whether a frame
                // is wanted at that moment.
                current->storeVideoFrame("CAM2", 0, "frame-2", 7, 1);
            });
            storedDuringWrite = stored.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            auto answer = std::async(std::launch::async, [&] {
                HttpTestClient client;
                if (!client.connectTo(listening))
                    return RawResponse();
                client.send(getRequest("/video?action=show", listening));
                return client.readResponse();
            });
            otherAnswered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            // get() would block if the answer were not there yet, so it is called only once the
            // result is ready.
            if (otherAnswered)
                other = answer.get();
        };
        table.video = [&](QString, int, char *frame, int size, std::atomic<quint8> *wanted) {
            *wanted = 1;
            // exchange(false) gives true just once, so only the first request gets the stuck
            // write. Without this the second viewer would start the same sequence again.
            return std::make_unique<FrameEchoController>(frame, size, first.exchange(false) ? stuckWrite : std::function<void()>());
        };
        // startServer() cannot be used, because this server needs the changed table. The order is
        // the same: server first, then its bundle.
        server.reset();
        bundle = std::make_unique<BundleFixture>();
        server = std::make_unique<HttpServer>(ptzThread.get(), QStringList {bundle->etc}, table);
        QVERIFY(server->isListening());
        current = mapper();
        // Read on the test's thread and used by the second client later, so it must be set before
        // the first request goes out.
        listening = port();
        server->onReceiveVideo("CAM1", 0, const_cast<char *>("frame-1"), 7, 0);

        // The stuck answer still holds frame-1, although the mailbox has had frame-2 since before
        // it read its buffer.
        QCOMPARE(get("/video?action=show").body, QByteArray("[frame-1]"));
        QVERIFY(storedDuringWrite);
        QVERIFY(otherAnswered);
        QCOMPARE(other.body, QByteArray("[frame-2]"));
        QCOMPARE(mapper()->storedFrame(0), QByteArray("frame-2"));
        QCOMPARE(mapper()->getCurrentUvcId(), QString("CAM2"));
    }

    // %1 in host and origin becomes the server's port, which is known only at run time. A text
    // without %1 is left as it is by arg(), which is how the rows with a wrong or missing port
    // work.
    void foreignHostAndOriginRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("loopback address") << "127.0.0.1:%1" << "" << QByteArray("/list") << 200;
        QTest::newRow("localhost with its origin") << "localhost:%1" << "http://localhost:%1" << QByteArray("/list") << 200;
        QTest::newRow("v6 loopback") << "[::1]:%1" << "http://[::1]:%1" << QByteArray("/list") << 200;
        QTest::newRow("capital localhost") << "LocalHost:%1" << "" << QByteArray("/") << 200;
        QTest::newRow("rebound name") << "evil.example:%1" << "" << QByteArray("/list") << 403;
        // A wrong Host is refused for page files too, while a cross-site Sec-Fetch-Site is refused
        // only for the controller paths: /index.html linked from another site is still served.
        QTest::newRow("rebound name, page") << "evil.example:%1" << "" << QByteArray("/index.html") << 403;
        QTest::newRow("other port") << "127.0.0.1:1" << "" << QByteArray("/list") << 403;
        QTest::newRow("no port") << "localhost" << "" << QByteArray("/list") << 403;
        QTest::newRow("another site") << "127.0.0.1:%1" << "http://evil.example" << QByteArray("/ptz?action=up1") << 403;
        QTest::newRow("another site, upload path") << "127.0.0.1:%1" << "http://evil.example:%1" << QByteArray("/update") << 403;
        QTest::newRow("opaque origin") << "127.0.0.1:%1" << "null" << QByteArray("/setting") << 403;
        QTest::newRow("other scheme") << "localhost:%1" << "https://localhost:%1" << QByteArray("/list") << 403;
        QTest::newRow("other port origin") << "localhost:%1" << "http://localhost:8080" << QByteArray("/list") << 403;
        QTest::newRow("fetch from the page") << "localhost:%1" << "" << QByteArray("/list\nSec-Fetch-Site: same-origin") << 200;
        QTest::newRow("typed address") << "localhost:%1" << "" << QByteArray("/list\nSec-Fetch-Site: none") << 200;
        QTest::newRow("image of another site") << "localhost:%1" << "" << QByteArray("/ptz?action=up1\nSec-Fetch-Site: cross-site") << 403;
        QTest::newRow("link from a sibling site") << "localhost:%1" << "" << QByteArray("/update\nSec-Fetch-Site: same-site") << 403;
        QTest::newRow("page file linked from another site") << "localhost:%1" << "" << QByteArray("/index.html\nSec-Fetch-Site: cross-site") << 200;
        QTest::newRow("own address without remote login") << "192.0.2.7:%1" << "" << QByteArray("/list") << 403;
    }

    void foreignHostAndOriginRefused()
    {
        QFETCH(QString, host);
        QFETCH(QString, origin);
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        // A set list replaces the machine's real addresses, so the result does not depend on where
        // the test runs. 192.0.2.x is reserved for documentation.
        mapper()->accessGuard().setOwnAddresses([] { return QList<QHostAddress>({QHostAddress("192.0.2.7")}); });
        // A line after the target in the table is one more header.
        const QByteArray extra = target.contains('\n') ? target.mid(target.indexOf('\n') + 1) + "\r\n" : QByteArray();
        // Cuts the target at the line break after its header has been copied:
        // "/list\nSec-Fetch-Site: none" becomes "/list" and one header line.
        target = target.left(target.indexOf('\n') < 0 ? target.size() : target.indexOf('\n'));
        QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host.arg(port()).toLatin1() + "\r\n" + extra;
        if (!origin.isEmpty())
            request += "Origin: " + origin.arg(port()).toLatin1() + "\r\n";
        // The added empty line ends the head; without it the server would go on waiting for
        // headers.
        const RawResponse response = exchange(port(), request + "\r\n");
        QCOMPARE(response.status, status);
        // A refused request must not reach a controller, since a command like /ptz would act even
        // if its answer were withheld. The two page targets are served without a controller.
        QCOMPARE(ControllerLog::take().size(), status == 200 && target != "/" && target != "/index.html" ? 1 : 0);
        if (status == 403)
            QCOMPARE(response.body, QByteArray("403 Forbidden"));
    }

    void ownAddressesWhileRemoteLoginIsPossible_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("status");
        QTest::newRow("own v4 address") << "192.0.2.7:%1" << 200;
        QTest::newRow("own v6 address") << "[2001:db8::7]:%1" << 200;
        QTest::newRow("someone else's address") << "192.0.2.8:%1" << 403;
        QTest::newRow("rebound name") << "evil.example:%1" << 403;
        QTest::newRow("loopback") << "127.0.0.1:%1" << 200;
    }

    void ownAddressesWhileRemoteLoginIsPossible()
    {
        QFETCH(QString, host);
        QFETCH(int, status);
        QVERIFY(RemoteAccess(RemoteAccess::defaultFile()).setEnabled(true));
        startServer({{"host", ""}});
        // Put back at once, before a failing check can leave the method. The check after it shows
        // that the server keeps the choice it found when it started.
        QVERIFY(RemoteAccess(RemoteAccess::defaultFile()).setEnabled(false));
        QVERIFY(mapper()->accessGuard().remoteLoginPossible());
        mapper()->accessGuard().setOwnAddresses(
            [] { return QList<QHostAddress>({QHostAddress("192.0.2.7"), QHostAddress("2001:db8::7")}); });
        // The Origin has the same host and port as the Host header, so the address alone decides
        // between 200 and 403.
        const QByteArray request = "GET /list HTTP/1.1\r\nHost: " + host.arg(port()).toLatin1() + "\r\nOrigin: http://"
            + host.arg(port()).toLatin1() + "\r\n\r\n";
        QCOMPARE(exchange(port(), request).status, status);
    }

    // HTTP/1.0 does not require a Host header, so its absence is accepted, unlike a wrong one.
    void requestWithoutHostIsServed()
    {
        const RawResponse response = exchange(port(), "GET /list HTTP/1.0\r\n\r\n");
        QCOMPARE(response.body, QByteArray("list"));
    }

    void uploadNotificationOnlyForAcceptedFirmwareUploads_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QList<QPair<QByteArray, QByteArray>>>("fields");
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QStringList>("calls");
        using Fields = QList<QPair<QByteArray, QByteArray>>;
        // The lists are compared in order: the notification has to come before the controller call
        // that takes the upload.
        const QStringList accepted = {"update notify FW Update Start", "update service /update"};
        const QStringList serviceOnly = {"update service /update"};
        QTest::newRow("firmware upload") << QByteArray("/update?action=fwmanualupdate") << Fields({{"filename", "fw.dat"}})
                                         << true << QByteArray() << accepted;
        // Only the last part of a path with backslashes counts as the name, and an archive ending
        // in .7z is accepted like fw.dat.
        QTest::newRow("archive from a folder") << QByteArray("/update?action=fwmanualupdate")
                                               << Fields({{"filename", "C:\\fw\\1.0.1042.1.7z"}}) << true << QByteArray()
                                               << accepted;
        QTest::newRow("action as form field") << QByteArray("/update")
                                              << Fields({{"action", "fwmanualupdate"}, {"filename", "fw.dat"}}) << true
                                              << QByteArray() << accepted;
        QTest::newRow("from the page") << QByteArray("/update?action=fwmanualupdate") << Fields({{"filename", "fw.dat"}})
                                       << true << QByteArray("Origin: http://127.0.0.1:%1\r\n") << accepted;
        // Names the controller refuses to save raise no guard.
        QTest::newRow("not a firmware name") << QByteArray("/update?action=fwmanualupdate")
                                             << Fields({{"filename", "fw.bin"}}) << true << QByteArray() << serviceOnly;
        QTest::newRow("settings file") << QByteArray("/update?action=fwmanualupdate")
                                       << Fields({{"filename", "../tevo_app_info.ini"}}) << true << QByteArray()
                                       << serviceOnly;
        QTest::newRow("hidden name") << QByteArray("/update?action=fwmanualupdate") << Fields({{"filename", ".fw.dat"}})
                                     << true << QByteArray() << serviceOnly;
        QTest::newRow("no name") << QByteArray("/update?action=fwmanualupdate") << Fields() << true << QByteArray()
                                 << serviceOnly;
        // Only the firmware upload takes a multipart body: elsewhere it is refused before it is read.
        QTest::newRow("other path") << QByteArray("/setting?action=fwmanualupdate") << Fields() << true << QByteArray()
                                    << QStringList();
        // On /update another action with a multipart body still reaches the controller, but
        // without the notification.
        QTest::newRow("other action") << QByteArray("/update?action=getstatus") << Fields() << true << QByteArray()
                                      << QStringList({"update service /update"});
        QTest::newRow("no firmware part") << QByteArray("/update?action=fwmanualupdate") << Fields({{"filename", "x"}})
                                          << false << QByteArray() << QStringList({"update service /update"});
        QTest::newRow("another site") << QByteArray("/update?action=fwmanualupdate") << Fields() << true
                                      << QByteArray("Origin: http://evil.example\r\n") << QStringList();
    }

    void uploadNotificationOnlyForAcceptedFirmwareUploads()
    {
        QFETCH(QByteArray, target);
        using Fields = QList<QPair<QByteArray, QByteArray>>;
        // QFETCH is a macro and would split the type at its comma, hence the alias without one.
        QFETCH(Fields, fields);
        QFETCH(bool, withFile);
        QFETCH(QByteArray, headers);
        QFETCH(QStringList, calls);
        // Puts the port into the Origin of the row sent from the page itself. The other rows have
        // no %1 and stay unchanged.
        const QByteArray extra = QString::fromLatin1(headers).arg(port()).toLatin1();
        const RawResponse response =
            exchange(port(), multipartPost(target, port(), fields, withFile ? QByteArray(5000, 'F') : QByteArray(), extra));
        // Used only for rows that expect no call at all: on /update that is the foreign origin
        // with 403, elsewhere the multipart body with 415.
        const int refusedStatus = target.startsWith("/update") ? 403 : 415;
        QCOMPARE(response.status, calls.isEmpty() ? refusedStatus : 200);
        QCOMPARE(ControllerLog::take(), calls);
    }

    // The heads with a body announce 100 bytes that are not sent. The statuses tell the reasons
    // apart: 403 for origin or host, 415 for the body type, 405 for the method, which is refused
    // even without a body.
    void refusedBeforeTheBodyIsSent_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status");
        QTest::newRow("another site's origin")
            << QByteArray("POST /list HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nOrigin: http://evil.example\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\n")
            << 403;
        QTest::newRow("foreign host")
            << QByteArray("POST /list HTTP/1.1\r\nHost: evil.example:%1\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\n")
            << 403;
        QTest::newRow("multipart to the list")
            << QByteArray("POST /list HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n"
                          "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 100\r\n\r\n")
            << 415;
        QTest::newRow("PUT with a body")
            << QByteArray("PUT /list HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nContent-Length: 100\r\n\r\n") << 405;
        QTest::newRow("DELETE without a body")
            << QByteArray("DELETE /list?action=getlist HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n\r\n") << 405;
    }

    void refusedBeforeTheBodyIsSent()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        HttpTestClient client;
        QVERIFY(client.connectTo(port()));
        // The whole head goes out in one piece, including the empty line that ends it, so the
        // server has all it needs to decide.
        client.send(QString::fromLatin1(head).arg(port()).toLatin1());
        // No body byte has been sent: the answer cannot wait for one.
        QCOMPARE(client.readResponse().status, status);
        QVERIFY(ControllerLog::take().isEmpty());
    }

    void noUploadNotificationWithoutSession()
    {
        ZirAgent *agent = ZirAgent::instance();
        agent->setSessionKey("key-1");
        // The session now belongs to another address than the loopback one used by the request
        // below.
        QVERIFY(agent->login("key-1", "192.0.2.60")); // another machine holds the page
        const RawResponse response =
            exchange(port(), multipartPost("/update?action=fwmanualupdate", port(), {{"filename", "fw.dat"}},
                                           QByteArray(100, 'F')));
        // Comes before the checks of the answer, because a failing check leaves the method and the
        // agent outlives it.
        QVERIFY(!agent->login("other", "192.0.2.60"));
        // A lost session is reported with status 200 and a "KICKED" body, so the status alone does
        // not show that the upload was refused.
        QCOMPARE(response.status, 200);
        QVERIFY(response.body.contains("KICKED"));
        // Refused on its head: neither the notification nor the controller.
        QCOMPARE(ControllerLog::take(), QStringList());
    }

    void sessionIsRefusedBeforeTheBody_data()
    {
        QTest::addColumn<QByteArray>("head");
        // The announced 400000 bytes are not sent. A server that read the body first would wait
        // here until it gave up.
        QTest::newRow("upload")
            << QByteArray("POST /update?action=fwmanualupdate HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n"
                          "Content-Type: multipart/form-data; boundary=bnd\r\nContent-Length: 400000\r\n\r\n");
        QTest::newRow("setting form")
            << QByteArray("POST /setting HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9000\r\n\r\n");
    }

    void sessionIsRefusedBeforeTheBody()
    {
        QFETCH(QByteArray, head);
        ZirAgent *agent = ZirAgent::instance();
        agent->setSessionKey("key-2");
        QVERIFY(agent->login("key-2", "192.0.2.61"));
        HttpTestClient client;
        QVERIFY(client.connectTo(port()));
        client.send(QString::fromLatin1(head).arg(port()).toLatin1());
        // No body byte has been sent: the session's answer cannot wait for one.
        const RawResponse response = client.readResponse();
        // Read into a variable first, so that the login below runs before any check can leave the
        // method. The connection has to close, since the body bytes announced on it are still
        // outstanding.
        const bool closed = client.waitClosed();
        QVERIFY(!agent->login("other", "192.0.2.61"));
        QCOMPARE(response.status, 200);
        QVERIFY2(response.body.contains("\"KICKED\""), response.body.constData());
        QVERIFY(closed);
        QVERIFY(ControllerLog::take().isEmpty());
    }

    void oneUploadAtATime()
    {
        const QByteArray whole = multipartPost("/update?action=fwmanualupdate", port(), {{"filename", "fw.dat"}}, QByteArray(300000, 'F'));
        HttpTestClient first;
        QVERIFY(first.connectTo(port()));
        // Holds back the last 1000 bytes, which keeps the upload unfinished and its slot taken
        // while the second client tries.
        first.send(whole.left(whole.size() - 1000));
        // The server reads at its own pace, so the state is polled. Going on at once could let the
        // second upload take the slot.
        QTRY_VERIFY_WITH_TIMEOUT(mapper()->isUploadRunning(), 10000);

        const RawResponse refused = exchange(port(), whole);
        QCOMPARE(refused.status, 409);
        QVERIFY(refused.body.contains("another upload is running"));
        // The refused upload must not send a notification either, and the first has not yet got
        // that far because its body is incomplete.
        QVERIFY(ControllerLog::take().isEmpty());

        first.send(whole.right(1000));
        QCOMPARE(first.readResponse().status, 200);
        QCOMPARE(ControllerLog::take(), QStringList({"update notify FW Update Start", "update service /update"}));
        // Polled again, because the client may have its answer a moment before the slot is given
        // back.
        QTRY_VERIFY_WITH_TIMEOUT(!mapper()->isUploadRunning(), 10000);
        // The slot is free again, also after an upload whose client went away.
        HttpTestClient gone;
        QVERIFY(gone.connectTo(port()));
        // Enough for the head and the first part of the body, so the upload counts as running
        // before its client goes away.
        gone.send(whole.left(5000));
        QTRY_VERIFY_WITH_TIMEOUT(mapper()->isUploadRunning(), 10000);
        // abort() closes the connection at once with most of the body unsent. Without a release on
        // this path every later upload would get 409.
        gone.socket.abort();
        QTRY_VERIFY_WITH_TIMEOUT(!mapper()->isUploadRunning(), 10000);
        QCOMPARE(exchange(port(), whole).status, 200);
    }

    void noUploadNotificationWhileBusy()
    {
        // The application state lives in the shared agent. While it is BUSY the upload still
        // reaches the controller, but the notification is left out.
        ZirAgent::instance()->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "BUSY");
        const RawResponse response =
            exchange(port(), multipartPost("/update?action=fwmanualupdate", port(), {{"filename", "fw.dat"}},
                                           QByteArray(100, 'F')));
        // Set back before the checks, since a failing one would leave the agent BUSY for whatever
        // runs next.
        ZirAgent::instance()->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "READY");
        QCOMPARE(response.status, 200);
        QCOMPARE(ControllerLog::take(), QStringList({"update service /update"}));
    }
};


// The include below it brings in moc's output, which is needed because the Q_OBJECT class is
// declared in a source file and not in a header.
ORBICON_TEST_MAIN(TestRequestMapper)
#include "tst_request_mapper.moc"
