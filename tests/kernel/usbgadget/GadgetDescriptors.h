#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The USB descriptors of a simulated device presented as a composite
// gadget: a UVC 1.1 function (VideoControl with camera terminal, processing
// unit and extension units; bulk VideoStreaming with YUYV and MJPEG frames)
// a vendor HID interface and a CDC ACM serial port. Built once from a
// Layout; read-only after.
class GadgetDescriptors
{
public:
    struct Unit
    {
        int id = 0;
        QList<int> selectors; // bmControls bit (selector - 1)
        QByteArray guid;      // 16 bytes, extension units only
    };
    struct Frame
    {
        int width = 0;
        int height = 0;
    };
    enum class Format { Yuyv = 1, Mjpeg = 2 }; // also the bFormatIndex
    struct Layout
    {
        quint16 vendorId = 0;
        quint16 productId = 0;
        QString manufacturer;
        QString product;
        QString serialNumber;
        bool camera = false;
        Unit cameraTerminal;      // id 1
        Unit processingUnit;
        QList<Unit> extensionUnits; // chained in this order after the processing unit
        QList<Frame> frames;        // each offered as YUYV and as MJPEG
        int frameIntervalUs = 33333;
        int bulkInAddress = 0x81;
        bool hid = false;
        QString hidInterfaceName;
        int hidInAddress = 0x85;
        int hidReportSize = 512;   // report id included
        int hidOutputReportId = 8;
        int hidInputReportId = 9;
        bool acm = false;
        int acmNotifyAddress = 0x8a; // interrupt IN, never written
        int acmInAddress = 0x86;     // bulk IN
        int acmOutAddress = 0x07;    // bulk OUT
    };

    explicit GadgetDescriptors(const Layout &layout);

    const Layout &layout() const { return m_layout; }
    QByteArray device() const;
    QByteArray deviceQualifier() const;
    // The whole configuration: configuration, interfaces, class-specific
    // descriptors and endpoints.
    QByteArray configuration() const;
    // String descriptor `index` (0: the language list); empty for none.
    QByteArray string(int index) const;
    QByteArray hidReport() const;
    QByteArray hidDescriptor() const;

    int videoControlInterface() const { return 0; }
    int videoStreamingInterface() const { return 1; }
    int hidInterface() const { return m_layout.camera ? 2 : 0; }
    int acmControlInterface() const { return hidInterface() + (m_layout.hid ? 1 : 0); }
    int acmDataInterface() const { return acmControlInterface() + 1; }
    int interfaceCount() const { return acmControlInterface() + (m_layout.acm ? 2 : 0); }
    int outputTerminalId() const { return m_outputTerminal; }
    // dwMaxVideoFrameBufferSize of a frame (1-based index within a format).
    int frameBytes(Format format, int frameIndex) const;
    Frame frame(int frameIndex) const;

private:
    QByteArray videoControl() const;
    QByteArray videoStreaming() const;
    QByteArray hidFunction() const;
    QByteArray acmFunction() const;
    // Functions of more than one interface are told by association descriptors.
    bool composite() const { return m_layout.camera || m_layout.acm; }

    Layout m_layout;
    QStringList m_strings; // index 1..
    int m_outputTerminal = 0;
};
