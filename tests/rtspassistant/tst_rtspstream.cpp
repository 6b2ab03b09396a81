// The assistant's RTSP reader against the tests' RTSP source.
#include "Assistant.h"
#include "PlistFile.h"
#include "RtspStall.h"
#include "RtspStream.h"
#include "RtspTestServer.h"
#include "StringCipher.h"
#include "TestMain.h"
#include "XPCClientManager.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <thread>

#include <mutex>

namespace {
// Runs RtspStream, and in one case Assistant, against a test RTSP source and checks which pictures
// arrive, in what geometry, and when a stream counts as ended. A typical case starts a source,
// sets a sink, opens the stream and polls its state from the test thread. The sink runs on the
// read loop's thread, so what it collects sits behind a mutex. Cases that compare whole lists call
// shutdown first, so the list is final. The constant is the longest wait in milliseconds for one
// such poll, which ends early once its condition holds.
constexpr int kWait = 60000;

// What is kept of one delivered picture: its geometry and a digest of its bytes. The pixels are
// not kept, so a long stream stays small in memory and pictures can still be told apart.
struct Picture
{
    int width = 0;
    int height = 0;
    int lineSizeY = 0;
    int lineSizeUV = 0;
    int size = 0;
    QByteArray digest;
};

// Everything a stream delivered, from its read loop's thread.
class Pictures
{
public:
    // Reads the buffer only during the call, so whoever calls the sink may reuse it afterwards.
    // The size must be the number of readable bytes at data, because the hash covers them all.
    void add(const unsigned char *data, int w, int h, int ly, int luv, int size)
    {
        // fromRawData wraps the buffer without a copy, which is enough because the hash is
        // complete before the statement ends. Hashing comes before the lock, so a reader on the
        // test thread does not wait for it.
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromRawData(reinterpret_cast<const char *>(data), size),
                                     QCryptographicHash::Md5);
        std::lock_guard<std::mutex> g(m_mutex);
        m_list.append(Picture {w, h, ly, luv, size, digest});
    }
    // Hands out a copy taken under the lock, so the caller can walk through it while the read loop
    // goes on appending.
    QList<Picture> list() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_list;
    }
    int count() const { return list().size(); }

private:
    mutable std::mutex m_mutex;
    QList<Picture> m_list;
};

// Counts the pictures that match in both dimensions; the comparison adds 1 or 0.
int countOfSize(const QList<Picture> &list, int w, int h)
{
    int n = 0;
    for (const Picture &p : list)
        n += p.width == w && p.height == h;
    return n;
}
} // namespace

class TestRtspStream : public QObject
{
    Q_OBJECT
private slots:
    // Each plane's line size is rounded up to 64 on its own. 1280 and 640 are multiples already;
    // 1000 becomes 1024 and its half, 500, becomes 512.
    void singleModeKeepsTheSourceSize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("lineSizeY");
        QTest::addColumn<int>("lineSizeUV");
        QTest::newRow("1280x720") << 1280 << 720 << 1280 << 640;
        QTest::newRow("1920x1080") << 1920 << 1080 << 1920 << 960;
        // Lines are aligned to 64 bytes.
        QTest::newRow("1000x560") << 1000 << 560 << 1024 << 512;
    }
    void singleModeKeepsTheSourceSize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, lineSizeY);
        QFETCH(int, lineSizeUV);
        const int frames = 30;
        RtspTestServer server;
        QVERIFY2(server.start({"--size", QString("%1x%2").arg(width).arg(height), "--frames", QString::number(frames)}),
                 qPrintable(server.errors()));
        RtspStream stream;
        Pictures pictures;
        // The sink refers to pictures, which is declared after the stream and so destroyed before
        // it. The read loop therefore has to be over, by shutdown, before the case leaves its
        // scope.
        stream.setSingleSink([&](const unsigned char *d, int w, int h, int ly, int luv, int s) {
            pictures.add(d, w, h, ly, luv, s);
        });
        QVERIFY(stream.openRtspStream(server.url()));
        QVERIFY(stream.getStartStreaming());
        // The end of the stream ends the loop by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!stream.getStartStreaming(), kWait);
        stream.shutdown();

        // 16 of the 30 pictures must be here. The picture that reaches kSkipCount is already
        // delivered, which is why one is taken off the count.
        const QList<Picture> list = pictures.list();
        // Of the 30 pictures sent, the first 14 are dropped.
        QCOMPARE(list.size(), frames - (RtspStream::kSkipCount - 1));
        // Counts different contents. Of 16 pictures at least 9 must differ, so a stream that
        // repeats one buffer fails while a few equal pictures pass.
        QSet<QByteArray> distinct;
        for (const Picture &p : list) {
            QCOMPARE(p.width, width);
            QCOMPARE(p.height, height);
            QCOMPARE(p.lineSizeY, lineSizeY);
            QCOMPARE(p.lineSizeUV, lineSizeUV);
            // One full luma plane and two chroma planes of half the height, padding included. For
            // 1000x560 that is 1024 * 560 + 2 * 512 * 280 = 860160.
            QCOMPARE(p.size, lineSizeY * height + 2 * lineSizeUV * (height / 2));
            distinct.insert(p.digest);
        }
        // The test pictures move.
        QVERIFY(distinct.size() > list.size() / 2);
        // Single mode leaves no entry in the state kept by address; multi mode does.
        QVERIFY(stream.rtspState().isEmpty());
    }

    void aSizeChangeDropsFifteenAgain()
    {
        RtspTestServer server;
        QVERIFY(server.start({"--segment", "640x360:20", "--segment", "320x240:25"}));
        RtspStream stream;
        Pictures pictures;
        stream.setSingleSink([&](const unsigned char *d, int w, int h, int ly, int luv, int s) {
            pictures.add(d, w, h, ly, luv, s);
        });
        QVERIFY(stream.openRtspStream(server.url()));
        QTRY_VERIFY_WITH_TIMEOUT(!stream.getStartStreaming(), kWait);
        stream.shutdown();
        const QList<Picture> list = pictures.list();
        QCOMPARE(countOfSize(list, 640, 360), 20 - 14);
        // The picture that changes the size and the 14 after it are dropped.
        QCOMPARE(countOfSize(list, 320, 240), 25 - 15);
        // 6 and 10 make 16, so no picture of a third size was delivered during the change.
        QCOMPARE(list.size(), (20 - 14) + (25 - 15));
        // Half of 320 is 160, which the alignment raises to 192. The chroma line is therefore
        // longer than half the luma line here.
        QCOMPARE(list.last().lineSizeY, 320);
        QCOMPARE(list.last().lineSizeUV, 192);
    }

    void multiModeScalesTo1080p()
    {
        RtspTestServer server;
        QVERIFY(server.start({"--size", "1280x720", "--frames", "40"}));
        RtspStream stream;
        Pictures pictures;
        // Kept beside pictures because the byte array's own length has to be compared with the
        // reported size. It has its own mutex, as the sink runs on another thread.
        QList<QList<int>> geometry;
        std::mutex mutex;
        const QString url = server.url();
        QVERIFY(stream.openRtspStreamMulti(url, [&](const QByteArray &data, int w, int h, int ly, int luv, int size) {
            {
                std::lock_guard<std::mutex> g(mutex);
                geometry.append({w, h, ly, luv, size, int(data.size())});
            }
            pictures.add(reinterpret_cast<const unsigned char *>(data.constData()), w, h, ly, luv, size);
        }));
        QVERIFY(stream.checkRTSPIsOpening(url));
        QTRY_VERIFY_WITH_TIMEOUT(!stream.checkRTSPIsOpening(url), kWait);
        stream.shutdown();
        // Ended, not forgotten.
        QCOMPARE(stream.rtspState(), (QHash<QString, bool> {{url, false}}));
        // Only bounds are checked: at least one picture, and no more than the 26 left after the
        // first 14.
        QVERIFY(pictures.count() > 0);
        QVERIFY(pictures.count() <= 40 - 14);
        // 1920 * 1080 + 2 * 960 * 540 = 3110400, whatever the source's size. The list is read
        // without its lock because the stream is shut down.
        for (const QList<int> &g : geometry)
            QCOMPARE(g, (QList<int> {1920, 1080, 1920, 960, 3110400, 3110400}));
    }

    void anAddressThatCannotBeOpened_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::newRow("single") << false;
        QTest::newRow("multi") << true;
    }
    void anAddressThatCannotBeOpened()
    {
        QFETCH(bool, multi);
        RtspStream stream;
        const QString url = QStringLiteral("rtsp://127.0.0.1:%1/live_st1").arg(RtspTestServer::closedPort());
        // The multi open gets no sink, since no picture can come from a port that nobody listens
        // on.
        const bool opened = multi ? stream.openRtspStreamMulti(url, nullptr) : stream.openRtspStream(url);
        QVERIFY(!opened);
        QVERIFY(!stream.getStartStreaming());
        QVERIFY(!stream.checkRTSPIsOpening(url));
        // A failed open leaves no entry, unlike a stream that ran and ended, which stays listed as
        // false.
        QVERIFY(stream.rtspState().isEmpty());
    }

    // A camera that stops sending without closing: after the stall limit
    // without a picture the single stream has ended, as at its end, and an
    // open after the camera is back brings pictures again.
    void aStalledCameraEndsTheSingleStream()
    {
        const int limitSeconds = 2;
        // The temporary settings object writes its file when it is destroyed, so the limit is in
        // place before the stream opens.
        QSettings(RtspStall::settingFile(), QSettings::IniFormat).setValue("SETTING/rtspStallSeconds", limitSeconds);
        RtspTestServer server;
        QVERIFY(server.start({"--size", "640x360", "--frames", "100000"}));
        RtspStream stream;
        Pictures pictures;
        stream.setSingleSink([&](const unsigned char *d, int w, int h, int ly, int luv, int s) {
            pictures.add(d, w, h, ly, luv, s);
        });
        QVERIFY(stream.openRtspStream(server.url()));
        // The stall has to begin in a running stream, so one picture must have come before the
        // source is paused.
        QTRY_VERIFY_WITH_TIMEOUT(pictures.count() > 0, kWait);
        server.pause();
        QElapsedTimer stalled;
        stalled.start();
        QTRY_VERIFY_WITH_TIMEOUT(!stream.getStartStreaming(), kWait);
        // Not before the limit, and well before a read time-out would have
        // come round twice.
        QVERIFY2(stalled.elapsed() >= limitSeconds * 1000 - 200, qPrintable(QString::number(stalled.elapsed())));
        QVERIFY2(stalled.elapsed() < limitSeconds * 1000 + 5000, qPrintable(QString::number(stalled.elapsed())));
        const int before = pictures.count();
        server.resume();
        // The same object is opened again without setting a sink, so the first sink must still be
        // in use.
        QVERIFY(stream.openRtspStream(server.url()));
        QTRY_VERIFY_WITH_TIMEOUT(pictures.count() > before, kWait);
        QVERIFY(stream.getStartStreaming());
        stream.closeRtspStream();
        stream.shutdown();
        // The settings file outlasts the case, so the short limit is taken out for the cases that
        // follow.
        QSettings(RtspStall::settingFile(), QSettings::IniFormat).remove("SETTING/rtspStallSeconds");
    }

    // The settings tick decides and opens under the mode lock: a settings
    // file removed while its open waits on a stalled camera is seen after
    // it, so single mode ends off instead of the open's "on" winning.
    void aRemovedSettingsFileWinsOverAnOpenInProgress()
    {
        RtspTestServer server;
        QVERIFY(server.start({"--size", "640x360", "--frames", "100000"}));
        // Paused before anything connects, so the open has to wait for an answer.
        server.pause();
        QTemporaryDir folder;
        const QString path = folder.filePath("VirtualZirSettings.plist");
        const QString cipher = StringCipher::encryptStringWithAES(server.url(), StringCipher::storedAddressPassPhrase());
        const QVariantMap settings {{"rtsp_enable", true}, {"rtsp_url", cipher}};
        QVERIFY(PlistFile::write(path, settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Declared outside the block so that it outlives the assistant, which holds a pointer to
        // it.
        RtspStream stream;
        {
            Assistant assistant(&stream, XPCClientManager::sharedInstance(), path);
            QVariantMap read;
            bool enable = false;
            QCOMPARE(assistant.stateCheckFor(&read, &enable), Assistant::ModeSingle);
            // The open runs on a thread of its own, leaving this one free to remove the file in
            // the meantime.
            std::thread settingsTick([&] { assistant.openOneRtspStreamWithSettings(read, enable); });
            // The open now waits for the stalled camera's answer.
            QTest::qWait(700);
            QVERIFY(QFile::remove(path));
            QVariantMap none;
            // This check needs the mode lock, so it gets its turn after the open and then finds no
            // file.
            QCOMPARE(assistant.stateCheckFor(&none, &enable), Assistant::ModeNone);
            settingsTick.join();
            QVERIFY(!assistant.enableRTSP());
        }
        server.resume();
    }

    void closeEndsTheSingleLoop()
    {
        RtspTestServer server;
        QVERIFY(server.start({"--size", "640x360", "--frames", "100000"}));
        RtspStream stream;
        Pictures pictures;
        stream.setSingleSink([&](const unsigned char *d, int w, int h, int ly, int luv, int s) {
            pictures.add(d, w, h, ly, luv, s);
        });
        QVERIFY(stream.openRtspStream(server.url()));
        QTRY_VERIFY_WITH_TIMEOUT(pictures.count() > 0, kWait);
        // A camera that stalls: the close still ends the loop blocked on
        // its read, so joining it returns.
        server.pause();
        stream.closeRtspStream();
        // The flag is off as soon as the close returns; shutdown then waits for the loop itself.
        QVERIFY(!stream.getStartStreaming());
        stream.shutdown();
        server.resume();
    }
};

ORBICON_TEST_MAIN(TestRtspStream)
#include "tst_rtspstream.moc"
