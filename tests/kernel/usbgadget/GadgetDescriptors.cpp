/*
 * Builds the USB descriptors of a device with camera, HID and serial functions as raw
 * little-endian bytes, from the Layout given to the constructor. The constructor prepares the
 * strings and picks an id for the output terminal; the other methods are const and derive their
 * bytes from that state. configuration() joins the blocks of the enabled functions, and inner
 * parts are built before their headers because the headers carry total lengths. Inside the camera,
 * entities are chained by id from camera terminal to output terminal, and the streaming header
 * points back to that last id. The order of the layout's frames fixes the one-based frame indexes
 * used in descriptors and lookups.
 */
#include "GadgetDescriptors.h"

#include <linux/usb/ch9.h>

namespace {

// These indexes are sent to the host and must follow the order in which the constructor fills
// m_strings; string() looks up index - 1.
enum StringIndex { Manufacturer = 1, Product = 2, Serial = 3, HidName = 4 };

void u8(QByteArray &b, int v) { b.append(char(v & 0xff)); }
// Low byte first, as USB wants it: 0x0201 becomes 01 02.
void u16(QByteArray &b, int v)
{
    u8(b, v);
    u8(b, v >> 8);
}
void u32(QByteArray &b, quint32 v)
{
    u16(b, int(v & 0xffff));
    u16(b, int(v >> 16));
}

// Selectors count from 1, so selector n sets bit n - 1: selector 10 sets bit 1 of the second byte.
// Selectors outside the given bytes are left out, and a repeated one changes nothing.
QByteArray bitmap(const QList<int> &selectors, int bytes)
{
    QByteArray b(bytes, 0);
    for (int s : selectors)
        if (s >= 1 && s <= bytes * 8)
            b[(s - 1) / 8] = char(b.at((s - 1) / 8) | (1 << ((s - 1) % 8)));
    return b;
}

// Bytes needed for the highest selector, but never fewer than atLeast: selector 19 with a minimum
// of 2 gives (19 + 7) / 8 = 3.
int bitmapBytes(const QList<int> &selectors, int atLeast)
{
    int n = atLeast;
    for (int s : selectors)
        n = qMax(n, (s + 7) / 8);
    return n;
}

// Fills in bLength of a descriptor body that starts with a placeholder byte.
QByteArray sized(QByteArray body)
{
    // The length field is one byte, so a body must stay within 255 bytes; it must also hold at
    // least the placeholder.
    body[0] = char(body.size());
    return body;
}

// GUIDs of the streaming formats, in their wire order.
const QByteArray kYuy2Guid = QByteArray::fromHex("5955593200001000800000aa00389b71");

} // namespace

GadgetDescriptors::GadgetDescriptors(const Layout &layout) : m_layout(layout)
{
    m_strings << layout.manufacturer << layout.product << layout.serialNumber << layout.hidInterfaceName;
    // Ids start at 1, as UVC reserves 0. The output terminal gets one more than the highest id in
    // use, so ids 1, 2 and 4 give 5 and gaps are not filled.
    int id = 1;
    auto take = [&id](int used) { id = qMax(id, used + 1); };
    take(layout.cameraTerminal.id);
    take(layout.processingUnit.id);
    for (const Unit &u : layout.extensionUnits)
        take(u.id);
    m_outputTerminal = id;
}

QByteArray GadgetDescriptors::device() const
{
    QByteArray b;
    u8(b, 0);
    u8(b, USB_DT_DEVICE);
    u16(b, 0x0200);
    // Interface association: the UVC and ACM functions are collections of
    // two interfaces; a HID device's class is its interface's.
    u8(b, composite() ? 0xef : 0);
    u8(b, composite() ? 0x02 : 0);
    u8(b, composite() ? 0x01 : 0);
    u8(b, 64);
    u16(b, m_layout.vendorId);
    u16(b, m_layout.productId);
    u16(b, 0x0100);
    u8(b, Manufacturer);
    u8(b, Product);
    // Index 0 tells the host that there is no such string, which matches the empty answer of
    // string() for an empty entry.
    u8(b, m_layout.serialNumber.isEmpty() ? 0 : Serial);
    u8(b, 1);
    return sized(b);
}

// Tells a high-speed host how the device would look at the other speed. The class triple follows
// the same rule as in device() and has to be changed together with it.
QByteArray GadgetDescriptors::deviceQualifier() const
{
    QByteArray b;
    u8(b, 0);
    u8(b, 0x06);
    u16(b, 0x0200);
    u8(b, composite() ? 0xef : 0);
    u8(b, composite() ? 0x02 : 0);
    u8(b, composite() ? 0x01 : 0);
    u8(b, 64);
    u8(b, 1);
    u8(b, 0);
    return sized(b);
}

QByteArray GadgetDescriptors::configuration() const
{
    QByteArray body;
    // The association descriptor must stand directly before the two interfaces it groups, and its
    // first interface number must be that of the control interface.
    if (m_layout.camera) {
        QByteArray iad;
        u8(iad, 0);
        u8(iad, 0x0b);
        u8(iad, videoControlInterface());
        u8(iad, 2);
        u8(iad, 0x0e); // video
        u8(iad, 0x03); // interface collection
        u8(iad, 0);
        u8(iad, Product);
        body += sized(iad) + videoControl() + videoStreaming();
    }
    if (m_layout.hid)
        body += hidFunction();
    if (m_layout.acm)
        body += acmFunction();
    QByteArray c;
    u8(c, 9);
    u8(c, 0x02);
    // The total covers these 9 bytes and everything behind them; the host uses it to fetch the
    // whole configuration.
    u16(c, 9 + body.size());
    u8(c, interfaceCount());
    u8(c, 1);
    u8(c, 0);
    u8(c, 0x80);
    // Counted in units of 2 mA, so 250 asks for 500 mA.
    u8(c, 250);
    return c + body;
}

QByteArray GadgetDescriptors::videoControl() const
{
    QByteArray intf;
    u8(intf, 0);
    u8(intf, 0x04);
    u8(intf, videoControlInterface());
    u8(intf, 0);
    u8(intf, 0); // no status endpoint
    u8(intf, 0x0e);
    u8(intf, 0x01);
    u8(intf, 0);
    u8(intf, 0);

    QByteArray units;
    {
        // Camera-terminal selectors map to bmControls bits by the UVC 1.1
        // bit table too: auto focus is bit 17, and iris to roll (9 to 16)
        // follow focus relative; uvcvideo finds a control by its bit.
        static const int kCtBit[] = { -1, 0, 1, 2, 3, 4, 5, 6, 17, 7, 8, 9, 10, 11, 12, 13, 14, 18 };
        const Unit &ct = m_layout.cameraTerminal;
        QList<int> bits;
        // The table gives bit numbers from 0 while bitmap() counts from 1, hence the + 1. Selector
        // 8 maps to bit 17, is passed as 18 and sets bit 1 of the third byte. Selectors beyond the
        // table are skipped.
        for (int s : ct.selectors)
            if (s > 0 && s < int(sizeof kCtBit / sizeof kCtBit[0]))
                bits << kCtBit[s] + 1;
        const int n = bitmapBytes(bits, 3);
        QByteArray d;
        u8(d, 0);
        u8(d, 0x24);
        u8(d, 0x02); // input terminal
        u8(d, ct.id);
        u16(d, 0x0201); // camera
        u8(d, 0);
        u8(d, 0);
        u16(d, 0);
        u16(d, 0);
        u16(d, 0);
        u8(d, n);
        d += bitmap(bits, n);
        units += sized(d);
    }
    // Id of the entity the next one takes its picture from. It moves on after each unit, so the
    // order of the blocks below is the order of the video path.
    int source = m_layout.cameraTerminal.id;
    {
        // Processing-unit selectors map to bmControls bits by the UVC 1.1
        // bit table, not by selector number.
        static const int kPuBit[] = { -1, 8, 0, 1, 9, 10, 2, 3, 4, 5, 6, 12, 7, 13, 14, 15, 11, 16, 17, 18 };
        const Unit &pu = m_layout.processingUnit;
        QList<int> bits;
        for (int s : pu.selectors)
            if (s > 0 && s < int(sizeof kPuBit / sizeof kPuBit[0]))
                bits << kPuBit[s] + 1;
        // At least two bytes are sent even with no controls. Selectors 1 and 2 map to bits 8 and
        // 0, giving the bytes 01 01.
        const int n = bitmapBytes(bits, 2);
        QByteArray d;
        u8(d, 0);
        u8(d, 0x24);
        u8(d, 0x05);
        u8(d, pu.id);
        u8(d, source);
        u16(d, 0);
        u8(d, n);
        d += bitmap(bits, n);
        u8(d, 0);
        u8(d, 0); // bmVideoStandards (1.1)
        units += sized(d);
        source = pu.id;
    }
    // Extension units have no standard bit table, so selector n is simply bit n - 1. The guid must
    // be 16 bytes long, or the fields after it shift.
    for (const Unit &xu : m_layout.extensionUnits) {
        const int n = bitmapBytes(xu.selectors, 1);
        QByteArray d;
        u8(d, 0);
        u8(d, 0x24);
        u8(d, 0x06);
        u8(d, xu.id);
        d += xu.guid;
        // This is the length of the list, while the bitmap sets one bit per different selector;
        // the two agree only when the list has no duplicates.
        u8(d, xu.selectors.size());
        u8(d, 1);
        u8(d, source);
        u8(d, n);
        d += bitmap(xu.selectors, n);
        u8(d, 0);
        units += sized(d);
        source = xu.id;
    }
    {
        QByteArray d;
        u8(d, 0);
        u8(d, 0x24);
        u8(d, 0x03); // output terminal
        u8(d, m_outputTerminal);
        u16(d, 0x0101); // streaming
        u8(d, 0);
        // The last id of the chain: the last extension unit, or the processing unit when there are
        // none.
        u8(d, source);
        u8(d, 0);
        units += sized(d);
    }
    QByteArray header;
    // 12 fixed bytes and one for the single streaming interface. The total length two fields on
    // counts this header and the units, but not the standard interface descriptor before it.
    u8(header, 13);
    u8(header, 0x24);
    u8(header, 0x01);
    u16(header, 0x0110);
    u16(header, 13 + units.size());
    u32(header, 48000000);
    u8(header, 1);
    u8(header, videoStreamingInterface());
    return sized(intf) + header + units;
}

QByteArray GadgetDescriptors::videoStreaming() const
{
    QByteArray formats;
    for (Format f : { Format::Yuyv, Format::Mjpeg }) {
        QByteArray d;
        u8(d, 0);
        u8(d, 0x24);
        if (f == Format::Yuyv) {
            u8(d, 0x04);
            // The format index sent to the host is the value of the enum, not the position in this
            // loop.
            u8(d, int(f));
            u8(d, m_layout.frames.size());
            d += kYuy2Guid;
            u8(d, 16);
        } else {
            u8(d, 0x06);
            u8(d, int(f));
            u8(d, m_layout.frames.size());
            u8(d, 1); // fixed-size samples
        }
        // Default frame index; both formats point to the first frame, so the layout needs at least
        // one.
        u8(d, 1);
        u8(d, 0);
        u8(d, 0);
        u8(d, 0);
        u8(d, 0);
        formats += sized(d);
        for (int i = 0; i < m_layout.frames.size(); ++i) {
            const Frame &fr = m_layout.frames.at(i);
            const quint32 bytes = quint32(frameBytes(f, i + 1));
            // The rate is cut to whole frames per second: 33333 us gives 30, and 1280x720 at two
            // bytes per pixel then needs 1843200 * 8 * 30 = 442368000 bits per second. qMax keeps
            // an interval of 0 from dividing by zero.
            const quint32 bits = bytes * 8 * quint32(1000000 / qMax(1, m_layout.frameIntervalUs));
            QByteArray fd;
            u8(fd, 0);
            u8(fd, 0x24);
            u8(fd, f == Format::Yuyv ? 0x05 : 0x07);
            u8(fd, i + 1);
            u8(fd, 0);
            u16(fd, fr.width);
            u16(fd, fr.height);
            u32(fd, bits);
            u32(fd, bits);
            u32(fd, bytes);
            // UVC counts intervals in units of 100 ns, so 33333 us is written as 333330. It
            // appears twice, as the default and as the only interval offered.
            u32(fd, quint32(m_layout.frameIntervalUs * 10));
            u8(fd, 1);
            u32(fd, quint32(m_layout.frameIntervalUs * 10));
            formats += sized(fd);
        }
    }
    QByteArray intf;
    u8(intf, 0);
    u8(intf, 0x04);
    u8(intf, videoStreamingInterface());
    u8(intf, 0);
    // The one endpoint is bulk, so it belongs to alternate setting 0 and no further settings for
    // reserved bandwidth are needed.
    u8(intf, 1);
    u8(intf, 0x0e);
    u8(intf, 0x02);
    u8(intf, 0);
    u8(intf, 0);
    QByteArray header;
    const int numFormats = 2;
    // 13 fixed bytes and one control byte for each format; the two zero bytes that close this
    // header are those and must change in number with numFormats.
    u8(header, 13 + numFormats);
    u8(header, 0x24);
    u8(header, 0x01);
    u8(header, numFormats);
    u16(header, 13 + numFormats + formats.size());
    u8(header, m_layout.bulkInAddress);
    u8(header, 0);
    u8(header, m_outputTerminal);
    u8(header, 0);
    u8(header, 0);
    u8(header, 0);
    u8(header, 1);
    u8(header, 0);
    u8(header, 0);
    QByteArray ep;
    u8(ep, 7);
    u8(ep, 0x05);
    u8(ep, m_layout.bulkInAddress);
    u8(ep, 0x02);
    // High-speed bulk endpoints must use packets of 512 bytes.
    u16(ep, 512);
    u8(ep, 0);
    return sized(intf) + header + formats + ep;
}

QByteArray GadgetDescriptors::hidReport() const
{
    // The report size includes the leading report id, which the descriptor does not count: a size
    // of 64 declares 63 data bytes.
    const int count = m_layout.hidReportSize - 1;
    QByteArray r = QByteArray::fromHex("0600ff" "0901" "a101"); // vendor page, application collection
    // Adds one report: its id, its usage, then count fields of 8 bits with values 0 to 255. The
    // count is written in two bytes, low one first, so sizes above 255 fit. The main item passed
    // in makes it an input or an output report.
    auto report = [&r, count](int id, int usage, const char *mainItem) {
        r += QByteArray::fromHex("85") + char(id);
        r += QByteArray::fromHex("09") + char(usage);
        r += QByteArray::fromHex("1500" "26ff00" "7508");
        r += QByteArray::fromHex("96") + char(count & 0xff) + char(count >> 8);
        r += QByteArray::fromHex(mainItem);
    };
    report(m_layout.hidInputReportId, 0x02, "8102");
    report(m_layout.hidOutputReportId, 0x03, "9102");
    r += QByteArray::fromHex("c0");
    return r;
}

QByteArray GadgetDescriptors::hidDescriptor() const
{
    QByteArray d;
    u8(d, 9);
    u8(d, 0x21);
    u16(d, 0x0111);
    u8(d, 0);
    u8(d, 1);
    u8(d, 0x22);
    // Taken from the built report descriptor itself, so the length announced cannot drift from
    // what hidReport() returns.
    u16(d, hidReport().size());
    return d;
}

QByteArray GadgetDescriptors::hidFunction() const
{
    QByteArray intf;
    u8(intf, 9);
    u8(intf, 0x04);
    u8(intf, hidInterface());
    u8(intf, 0);
    // Only an interrupt IN endpoint is declared, so output reports reach the device through the
    // control endpoint.
    u8(intf, 1);
    u8(intf, 0x03);
    u8(intf, 0);
    u8(intf, 0);
    u8(intf, m_layout.hidInterfaceName.isEmpty() ? 0 : HidName);
    QByteArray ep;
    u8(ep, 7);
    u8(ep, 0x05);
    u8(ep, m_layout.hidInAddress);
    u8(ep, 0x03);
    u16(ep, m_layout.hidReportSize);
    // At high speed the interval is a power of two: 4 means 2^3 = 8 microframes, or 1 ms.
    u8(ep, 4);
    return intf + hidDescriptor() + ep;
}

QByteArray GadgetDescriptors::acmFunction() const
{
    QByteArray iad;
    u8(iad, 8);
    u8(iad, 0x0b);
    u8(iad, acmControlInterface());
    u8(iad, 2);
    u8(iad, 0x02); // communications
    u8(iad, 0x02); // abstract control model
    u8(iad, 0x01);
    u8(iad, 0);
    QByteArray control;
    u8(control, 9);
    u8(control, 0x04);
    u8(control, acmControlInterface());
    u8(control, 0);
    u8(control, 1);
    u8(control, 0x02);
    u8(control, 0x02);
    u8(control, 0x01);
    u8(control, 0);
    // Header, call management, ACM (line coding and line state), union.
    control += QByteArray::fromHex("0524001001");
    control += QByteArray::fromHex("05240100") + char(acmDataInterface());
    control += QByteArray::fromHex("04240202");
    // The union names the control interface first and the data interface it governs second; both
    // must be the numbers used in the interface descriptors here.
    control += QByteArray::fromHex("052406") + char(acmControlInterface()) + char(acmDataInterface());
    u8(control, 7);
    u8(control, 0x05);
    u8(control, m_layout.acmNotifyAddress);
    u8(control, 0x03);
    u16(control, 16);
    u8(control, 9);
    QByteArray data;
    u8(data, 9);
    u8(data, 0x04);
    u8(data, acmDataInterface());
    u8(data, 0);
    u8(data, 2);
    u8(data, 0x0a);
    u8(data, 0);
    u8(data, 0);
    u8(data, 0);
    // The data interface announces two endpoints, and this loop writes exactly those, OUT before
    // IN.
    for (int address : { m_layout.acmOutAddress, m_layout.acmInAddress }) {
        u8(data, 7);
        u8(data, 0x05);
        u8(data, address);
        u8(data, 0x02);
        u16(data, 512);
        u8(data, 0);
    }
    return iad + control + data;
}

QByteArray GadgetDescriptors::string(int index) const
{
    // Index 0 is not a text but the list of languages, here the single entry 0x0409, US English.
    if (index == 0)
        return QByteArray::fromHex("04030904");
    if (index < 1 || index > m_strings.size() || m_strings.at(index - 1).isEmpty())
        return QByteArray();
    // The length must fit one byte: 126 UTF-16 units give 2 + 2 * 126 = 254, one more would give
    // 256.
    const QString s = m_strings.at(index - 1).left(126);
    QByteArray b;
    u8(b, 2 + 2 * s.size());
    u8(b, 0x03);
    for (const QChar c : s)
        u16(b, c.unicode());
    return b;
}

// Two bytes per pixel for both formats. That is the exact size of a YUY2 frame; for MJPEG the same
// number is announced as the largest frame, so 1280x720 gives 1843200 either way.
int GadgetDescriptors::frameBytes(Format format, int frameIndex) const
{
    const Frame f = frame(frameIndex);
    Q_UNUSED(format);
    return f.width * f.height * 2;
}

GadgetDescriptors::Frame GadgetDescriptors::frame(int frameIndex) const
{
    // Frame indexes count from 1 as in the descriptors; 0 or one past the end gives a default
    // Frame instead of reading outside the list.
    if (frameIndex < 1 || frameIndex > m_layout.frames.size())
        return Frame();
    return m_layout.frames.at(frameIndex - 1);
}
