#include "TestMain.h"

#include "FramePattern.h"
#include "RtspBufferStore.h"

#include <QHash>
#include <QMutex>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class TestRtspBufferStore : public QObject
{
    Q_OBJECT
private slots:
    void newRecordIsEmpty()
    {
        RtspBufferStore r;
        QVERIFY(r.bufferData().isEmpty());
        QCOMPARE(r.width() + r.height() + r.linesizeY() + r.linesizeUV() + r.bufferSize(), 0);
    }

    void keepsItsOwnCopyOfTheSendersBuffer()
    {
        const QByteArray picture = FramePattern::make(1, FramePattern::kI420Size);
        std::vector<char> decoderBuffer(picture.constData(), picture.constData() + picture.size());
        RtspBufferStore r;
        // A decoder hands out its own memory without copying it.
        r.setBufferData(QByteArray::fromRawData(decoderBuffer.data(), int(decoderBuffer.size())));
        r.setWidth(1920);
        r.setHeight(1080);
        r.setLinesizeY(1920);
        r.setLinesizeUV(960);
        r.setBufferSize(FramePattern::kI420Size);
        // ...and reuses it for the next picture.
        std::fill(decoderBuffer.begin(), decoderBuffer.end(), char(0x11));
        QCOMPARE(r.bufferData(), picture);
        QCOMPARE(r.width(), 1920);
        QCOMPARE(r.linesizeUV(), 960);
        QCOMPARE(r.bufferSize(), FramePattern::kI420Size);
    }

    void replacingUnderAKeyLeavesReadersAWholeOldFrame()
    {
        QMutex lock;
        QHash<QString, std::shared_ptr<RtspBufferStore>> sources;
        const QString key = QStringLiteral("rtsp://192.168.1.20/live_st1");
        auto make = [](int seed) {
            auto r = std::make_shared<RtspBufferStore>();
            r->setBufferData(FramePattern::make(seed, FramePattern::kI420Size));
            r->setBufferSize(FramePattern::kI420Size);
            return r;
        };
        sources.insert(key, make(0));
        std::atomic<bool> stop {false};
        std::atomic<int> broken {0};
        std::atomic<int> reads {0};
        std::thread reader([&] {
            while (!stop) {
                std::shared_ptr<RtspBufferStore> r;
                {
                    QMutexLocker g(&lock);
                    r = sources.value(key);
                }
                const QByteArray bytes = r->bufferData();
                if (bytes != FramePattern::make(FramePattern::seedOf(bytes), FramePattern::kI420Size))
                    ++broken;
                ++reads;
            }
        });
        for (int seed = 1; seed <= 20; ++seed) {
            auto fresh = make(seed);
            QMutexLocker g(&lock);
            sources.insert(key, fresh);
        }
        QTRY_VERIFY(reads.load() > 3);
        stop = true;
        reader.join();
        QCOMPARE(broken.load(), 0);
        QCOMPARE(FramePattern::seedOf(sources.value(key)->bufferData()), 20);
    }
};

ORBICON_TEST_MAIN(TestRtspBufferStore)
#include "tst_rtspbufferstore.moc"
