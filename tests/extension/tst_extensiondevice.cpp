// The extension's device in process: its start counter, its pool's
// threshold and the stream properties it answers.
#include "Extension_DeviceSource.h"
#include "Extension_StreamSource.h"
#include "TestMain.h"

#include <QtTest>

class TestExtensionDevice : public QObject
{
    Q_OBJECT

private slots:
    void startCounter_data()
    {
        QTest::addColumn<QString>("steps"); // s: start, p: stop
        QTest::addColumn<int>("counter");
        QTest::addColumn<bool>("timer");
        QTest::newRow("one start") << "s" << 1 << true;
        QTest::newRow("two starts, one stop") << "ssp" << 1 << true;
        QTest::newRow("two starts, two stops") << "sspp" << 0 << false;
        QTest::newRow("stop without start") << "p" << 0 << false;
        QTest::newRow("stop, then start") << "ps" << 1 << true;
        QTest::newRow("three starts, one stop") << "sssp" << 2 << true;
    }
    void startCounter()
    {
        QFETCH(QString, steps);
        QFETCH(int, counter);
        QFETCH(bool, timer);
        auto device = Extension_DeviceSource::deviceWithLocalizedName("Zolt USB VZir");
        QVERIFY(device->bufferPool());
        for (const QChar c : steps) {
            if (c == 's')
                device->startStreaming();
            else
                device->stopStreaming();
        }
        QCOMPARE(int(device->streamingCounter()), counter);
        QCOMPARE(device->timerQueue().isRunning(), timer);
        device->stopStreaming();
        device->stopStreaming();
        device->stopStreaming();
        QVERIFY(!device->timerQueue().isRunning());
    }

    // Five buffers out: the sixth is refused with the threshold's status;
    // one given back makes room again.
    void poolThreshold()
    {
        auto device = Extension_DeviceSource::deviceWithLocalizedName("Zolt USB VZir");
        QCOMPARE(device->bufferAuxAttributes().value("allocationThreshold").toInt(), 5);
        std::vector<PixelBufferRef> out;
        for (int i = 0; i < 5; ++i) {
            out.push_back(device->createDestinationPixelBuffer());
            QVERIFY(out.back());
            QCOMPARE(out.back()->pixelFormat(), Graphics::kPixelFormat420v);
        }
        QTest::ignoreMessage(QtWarningMsg, "out of pixel buffers -6689");
        QVERIFY(!device->createDestinationPixelBuffer());
        out.pop_back();
        QVERIFY(device->createDestinationPixelBuffer());
    }

    void deviceAndStreamProperties()
    {
        auto device = Extension_DeviceSource::deviceWithLocalizedName("Zolt USB VZir");
        QString error;
        const QVariantMap d = device->devicePropertiesForProperties(device->availableProperties(), &error);
        QCOMPARE(d.value(Cmio::propertyDeviceModel()).toString(), QString("Zolt Model"));
        QCOMPARE(d.value(Cmio::propertyDeviceTransportType()).toUInt(), 0x76697274u);
        const auto streams = device->device()->streams();
        QCOMPARE(int(streams.size()), 2);
        QCOMPARE(streams[0]->localizedName(), QString("Zolt VZir Extension Stream Source"));
        QCOMPARE(streams[1]->direction(), Cmio::StreamDirection::Sink);
        auto *source = static_cast<Extension_StreamSource *>(streams[0]->source());
        QTest::ignoreMessage(QtWarningMsg, "Invalid index");
        QVERIFY(source->setStreamProperties({{Cmio::propertyStreamActiveFormatIndex(), 1}}, &error));
        QCOMPARE(source->streamPropertiesForProperties(source->availableProperties(), &error)
                     .value(Cmio::propertyStreamActiveFormatIndex())
                     .toInt(),
                 0);
        // The sink answers its queue size; the underrun count is offered, not answered.
        auto *sink = streams[1]->source();
        const QVariantMap s = sink->streamPropertiesForProperties(sink->availableProperties(), &error);
        QCOMPARE(s.value(Cmio::propertyStreamSinkBufferQueueSize()).toInt(), 1);
        QVERIFY(sink->availableProperties().contains(Cmio::propertyStreamSinkBufferUnderrunCount()));
        QVERIFY(!s.contains(Cmio::propertyStreamSinkBufferUnderrunCount()));
        // Without an authorised client the sink does not start.
        QVERIFY(!sink->startStreamAndReturnError(&error));
        QVERIFY(!sink->authorizedToStartStreamForClient(CMIOExtensionClient(QUuid::createUuid(), "/other/program", 1)));
        QVERIFY(!sink->startStreamAndReturnError(&error));
    }
};

ORBICON_TEST_MAIN(TestExtensionDevice)
#include "tst_extensiondevice.moc"
