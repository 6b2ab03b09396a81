/*
 * Presents a simulated device to a USB host through raw-gadget: its camera, HID and serial facets
 * become interfaces of one gadget. plug() picks endpoints, builds the descriptors and starts the
 * control thread, which answers setup packets. When the host sets the configuration, that thread
 * enables the endpoints and starts the video, HID and serial threads. They share a Session: the
 * control thread leaves committed formats and HID replies there under its lock and signals wake.
 * unplug() sets the stop flag, interrupts blocked calls with SIGUSR1, joins the threads and then
 * closes the gadget.
 */
#include "SimUsbGadget.h"

#include "capture/sim/SimVideoFacet.h"
#include "capture/sim/TestPattern.h"
#include "hid/sim/SimHidFacet.h"
#include "serial/sim/SimSerialFacet.h"
#include "sim/SimUvcFacet.h"
#include "WorldPicture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QImage>
#include <QImageWriter>
#include <QUuid>

#include <cerrno>
#include <iterator>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kCameraTerminal = 1;
constexpr int kProbeLength = 34; // UVC 1.1 probe and commit controls
constexpr int kHidReportSize = 512;

// Empty on purpose: the default action of SIGUSR1 would end the process, while a handler that does
// nothing merely interrupts the system call.
void interruptHandler(int) {}

// SIGUSR1 ends a blocked raw_gadget call with EINTR (no SA_RESTART).
void installInterrupt()
{
    // Signal handlers belong to the whole process, so the first gadget installs this one for all
    // later ones.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = interruptHandler;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR1, &sa, nullptr);
    });
}

// A thread of the gadget with the flag that tells it ended.
struct GadgetThread
{
    std::thread thread;
    std::atomic<bool> done{false};

    template <class F> void start(F f)
    {
        // done is set after f has returned, which is what stop() waits for before it joins.
        thread = std::thread([this, f] {
            f();
            done.store(true);
        });
    }
    // Interrupts the thread's blocking call until it has ended.
    void stop()
    {
        if (!thread.joinable())
            return;
        // One signal is not enough: it may arrive just before the thread enters its blocking call
        // and be lost, so it is repeated every 20 ms. The condition that makes the loop leave must
        // be set before stop() is called, or this never ends.
        while (!done.load()) {
            pthread_kill(thread.native_handle(), SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        thread.join();
    }
};

// guidExtensionCode of a unit in the descriptor's byte order (the first
// three fields little endian): the world's table gives it; a unit the table
// names none for gets one made from the device's ids and its id.
QByteArray unitGuid(const SimDevice &device, const SimUvcFacet &uvc, int unit)
{
    const QUuid guid = uvc.unitGuid(unit);
    if (guid.isNull()) {
        // The seed depends on nothing but the ids, so a unit keeps its GUID from one plug to the
        // next. Vendor 0x1234, product 0xab and unit 3 give "xu:1234:ab:3"; the 20-byte SHA-1 is
        // cut to the 16 bytes a GUID takes.
        const QByteArray seed = QByteArrayLiteral("xu:") + QByteArray::number(device.vendorId(), 16) + ':'
            + QByteArray::number(device.productId(), 16) + ':' + QByteArray::number(unit);
        return QCryptographicHash::hash(seed, QCryptographicHash::Sha1).left(16);
    }
    QByteArray b;
    // Low byte first: data1 0x01020304 is written as 04 03 02 01. data4 is a byte array already
    // and is copied in order.
    for (int i = 0; i < 4; ++i)
        b.append(char((guid.data1 >> (8 * i)) & 0xff));
    for (int i = 0; i < 2; ++i)
        b.append(char((guid.data2 >> (8 * i)) & 0xff));
    for (int i = 0; i < 2; ++i)
        b.append(char((guid.data3 >> (8 * i)) & 0xff));
    b.append(reinterpret_cast<const char *>(guid.data4), 8);
    return b;
}

// The lengths of the UVC 1.1 camera-terminal and processing-unit controls
// by selector: uvcvideo asks them with these whatever the device holds.
constexpr int kCameraTerminalSizes[] = {0, 1, 1, 1, 4, 1, 2, 2, 1, 2, 1, 2, 3, 8, 4, 2, 2, 1};
constexpr int kProcessingUnitSizes[] = {0, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 1, 4, 1, 2, 2, 1, 1, 1};

// Looks the selector up as an index, entry 0 being a filler. The result 0 means that no length is
// known, and plug() then leaves the control at its own length.
int standardSize(bool processingUnit, int selector)
{
    if (selector < 1)
        return 0;
    if (processingUnit)
        return selector < int(std::size(kProcessingUnitSizes)) ? kProcessingUnitSizes[selector] : 0;
    return selector < int(std::size(kCameraTerminalSizes)) ? kCameraTerminalSizes[selector] : 0;
}

// SET_CUR data of UVC's length as the world's control takes it: the rest of
// the control keeps its current bytes, and a value cut short at UVC's length
// runs on to the end of its 32-bit field, sign-extended where the world's
// minimum there is negative.
QByteArray widen(const QByteArray &sent, int worldLength, const QByteArray &minimum, const QByteArray &current)
{
    // The result is exactly worldLength bytes: current is padded with zeros or cut, then the sent
    // bytes go over its start.
    QByteArray out = current.leftJustified(worldLength, '\0', true);
    const int n = qMin(sent.size(), worldLength);
    std::memcpy(out.data(), sent.constData(), size_t(n));
    // Rounds up to the next multiple of four within the control: 2 sent bytes give 4, and 4 sent
    // bytes give 4 with nothing left to fill.
    const int fieldEnd = qMin(worldLength, (n + 3) / 4 * 4);
    // Sent f6 ff is -10 in 16 bits. With a minimum of 00 ff ff ff the field is signed and becomes
    // f6 ff ff ff, still -10; with a minimum of zeros it becomes f6 ff 00 00, which is 65526.
    const bool negative = n > 0 && fieldEnd > n && minimum.size() >= fieldEnd && (quint8(sent.at(n - 1)) & 0x80)
        && (quint8(minimum.at(fieldEnd - 1)) & 0x80);
    for (int i = n; i < fieldEnd; ++i)
        out[i] = negative ? char(0xff) : char(0);
    return out;
}

// Writes v low byte first over four existing bytes; b must already reach offset + 4.
void putLe32(QByteArray &b, int offset, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + i] = char((v >> (8 * i)) & 0xff);
}

} // namespace

// State that lives from plug() to unplug(). lock guards probe, stream and hidReplies, and wake
// goes with it. The endpoint handles need no lock, because the control thread stores them before
// it starts the threads that use them. lineCoding is touched by the control thread alone.
struct SimUsbGadget::Session
{
    RawGadget raw;
    std::atomic<bool> stopping{false};
    GadgetThread controlThread, streamThread, hidThread, acmOutThread, acmInThread;
    std::mutex lock;
    std::condition_variable wake;
    bool configured = false;
    int bulkHandle = -1;
    int hidHandle = -1;
    StreamState probe;  // what the host last proposed
    StreamState stream; // what it committed
    QList<QByteArray> hidReplies;
    int acmNotifyHandle = -1;
    int acmInHandle = -1;
    int acmOutHandle = -1;
    // The first four bytes are the rate, low byte first: 80 25 00 00 is 0x2580, or 9600. Stop
    // bits, parity and data bits follow.
    QByteArray lineCoding = QByteArray::fromHex("80250000000008"); // 9600 8N1
    // The serial facet's line as the ACM threads have it open (-1: none).
    std::mutex lineLock;
    // Changes together with linePath under lineLock. Reads and writes on the line hold that lock
    // too, so the descriptor is not closed in the middle of one.
    int lineFd = -1;
    QString linePath;
};

SimUsbGadget::SimUsbGadget(const SimDevicePtr &device, const Options &options)
    : m_device(device), m_options(options)
{
    // Has to happen before any thread can be sent SIGUSR1.
    installInterrupt();
}

SimUsbGadget::~SimUsbGadget() { unplug(); }

GadgetDescriptors::Layout SimUsbGadget::layoutFor(const SimDevice &device, int hidInterface)
{
    GadgetDescriptors::Layout l;
    l.vendorId = device.vendorId();
    l.productId = device.productId();
    l.product = device.name();
    l.serialNumber = device.serialNumber();
    l.manufacturer = QStringLiteral("Zolt");
    if (const SimHidFacet *hid = device.facet<SimHidFacet>()) {
        const QList<SimHidFacet::Interface> interfaces = hid->interfaces();
        // An index outside the facet's list, a negative one included, leaves the gadget without a
        // HID function.
        l.hid = hidInterface >= 0 && hidInterface < interfaces.size();
        if (l.hid) {
            const SimHidFacet::Interface &i = interfaces.at(hidInterface);
            l.hidInterfaceName = i.product;
            if (!i.manufacturer.isEmpty())
                l.manufacturer = i.manufacturer;
            // A device without a camera takes the ids and names of the chosen HID interface, where
            // that has any. With a camera the device's own stay, since both functions share one
            // device descriptor; the manufacturer is taken over in either case.
            if (!device.facet<SimUvcFacet>()) {
                if (i.productId)
                    l.productId = quint16(i.productId);
                if (!i.product.isEmpty())
                    l.product = i.product;
                if (!i.serialNumber.isEmpty())
                    l.serialNumber = i.serialNumber;
            }
        }
        l.hidReportSize = kHidReportSize;
    }
    l.acm = device.facet<SimSerialFacet>() != nullptr;
    const SimUvcFacet *uvc = device.facet<SimUvcFacet>();
    if (!uvc)
        return l;
    l.camera = true;
    l.cameraTerminal.id = kCameraTerminal;
    l.processingUnit.id = uvc->processingUnit();
    // A map keeps the units sorted by id, so the extension units are chained in ascending id
    // whatever the order of the control table.
    QMap<int, GadgetDescriptors::Unit> xus;
    for (const SimUvcFacet::ControlInfo &c : uvc->controlTable()) {
        if (c.unit == kCameraTerminal) {
            l.cameraTerminal.selectors << c.selector;
        } else if (c.unit == l.processingUnit.id) {
            l.processingUnit.selectors << c.selector;
        } else {
            GadgetDescriptors::Unit &u = xus[c.unit];
            u.id = c.unit;
            u.guid = unitGuid(device, *uvc, c.unit);
            u.selectors << c.selector;
        }
    }
    // The serial facet answers its switching read beside the table: the
    // unit declares it as the camera does.
    if (const SimSerialFacet *serial = device.facet<SimSerialFacet>();
        serial && !uvc->hasControl(serial->ispUnit(), SimSerialFacet::kSwitchSelector)) {
        GadgetDescriptors::Unit &u = xus[serial->ispUnit()];
        // The subscript above creates an entry with id 0 if the table had no control for this
        // unit; such an entry still needs its id and GUID.
        if (u.id == 0) {
            u.id = serial->ispUnit();
            u.guid = unitGuid(device, *uvc, u.id);
        }
        u.selectors << SimSerialFacet::kSwitchSelector;
        // The appended selector may be lower than those from the table.
        std::sort(u.selectors.begin(), u.selectors.end());
    }
    l.extensionUnits = xus.values();
    QList<QPair<int, int>> sizes;
    if (const SimVideoFacet *video = device.facet<SimVideoFacet>()) {
        // Several formats can share a size; it is listed once, as the descriptors offer each frame
        // in both YUYV and MJPEG.
        for (const CaptureFormat &f : video->formats())
            if (!sizes.contains({f.width, f.height}))
                sizes << qMakePair(f.width, f.height);
    }
    // Smallest first: the default frame is the one emulation streams fastest.
    std::sort(sizes.begin(), sizes.end(), [](const QPair<int, int> &a, const QPair<int, int> &b) {
        // Compares areas, in 64 bits so the product cannot overflow: 640x480 is 307200 and sorts
        // before 1280x720 with 921600.
        return qint64(a.first) * a.second < qint64(b.first) * b.second;
    });
    for (const auto &s : sizes)
        l.frames << GadgetDescriptors::Frame{s.first, s.second};
    return l;
}

bool SimUsbGadget::plug(QString *error)
{
    // Plugging twice changes nothing and counts as success.
    if (m_session)
        return true;
    // Stays local until nothing can fail any more: an early return destroys it, and RawGadget's
    // destructor closes the device again.
    auto s = std::make_unique<Session>();
    if (!s->raw.open(m_options.udcDriver, m_options.udcDevice, USB_SPEED_HIGH, error))
        return false;
    GadgetDescriptors::Layout layout = layoutFor(*m_device, m_options.hidInterface);
    // Endpoint addresses from the UDC: bulk IN for video, the last
    // interrupt IN for HID, and for the ACM port an interrupt IN and a bulk
    // pair of their own.
    QList<int> bulkIn, bulkOut, intIn;
    for (const usb_raw_ep_info &ep : s->raw.endpoints()) {
        // Passes over endpoints that have no fixed address of their own, and endpoint 0.
        if (ep.addr == USB_RAW_EP_ADDR_ANY || ep.addr == 0)
            continue;
        // Bit 7 marks the IN direction, so address 1 becomes 0x81. The chain files an endpoint
        // under one list at most, even if it can do several types.
        if (ep.caps.dir_in && ep.caps.type_bulk)
            bulkIn << int(0x80 | ep.addr);
        else if (ep.caps.dir_in && ep.caps.type_int)
            intIn << int(0x80 | ep.addr);
        else if (ep.caps.dir_out && ep.caps.type_bulk)
            bulkOut << int(ep.addr);
    }
    // Without a match from the UDC the default address of the layout stays.
    if (!bulkIn.isEmpty())
        layout.bulkInAddress = bulkIn.first();
    if (!intIn.isEmpty())
        layout.hidInAddress = intIn.last();
    if (layout.acm) {
        // The first bulk IN is kept for video and the second serves the port, so two are needed.
        // Likewise the port's notifications take the first interrupt IN and HID the last; with
        // fewer than two they would share one address.
        if (bulkIn.size() < 2 || bulkOut.isEmpty() || intIn.size() < 2) {
            if (error)
                *error = QStringLiteral("the UDC has no endpoints left for the serial port");
            return false;
        }
        layout.acmInAddress = bulkIn.at(1);
        layout.acmOutAddress = bulkOut.first();
        layout.acmNotifyAddress = intIn.first();
    }
    // Descriptors, m_resized and m_switchUnit must be complete before the control thread starts,
    // since it reads them without a lock.
    m_descriptors = std::make_unique<GadgetDescriptors>(layout);
    m_resized.clear();
    // A unit number from a setup packet lies in 0 to 255, so -1 matches none. It is replaced only
    // if the serial facet's switching control is absent from the camera's table.
    m_switchUnit = -1;
    if (const SimSerialFacet *serial = m_device->facet<SimSerialFacet>(); serial && m_device->facet<SimUvcFacet>()
        && !m_device->facet<SimUvcFacet>()->hasControl(serial->ispUnit(), SimSerialFacet::kSwitchSelector))
        m_switchUnit = serial->ispUnit();
    // Collects the controls whose length in the simulated device differs from UVC's.
    // handleVideoControl() uses the entries to translate between the two lengths.
    if (SimUvcFacet *uvc = m_device->facet<SimUvcFacet>(); uvc && m_options.carryStandardLengths) {
        for (const SimUvcFacet::ControlInfo &c : uvc->controlTable()) {
            const bool pu = c.unit == layout.processingUnit.id;
            if (c.unit != kCameraTerminal && !pu)
                continue;
            const int size = standardSize(pu, c.selector);
            // No known standard length, or the same one: the request can pass as it is.
            if (size == 0 || size == c.length)
                continue;
            Resized r;
            r.worldLength = c.length;
            r.uvcLength = size;
            // Outside any session: the request log file does not show it.
            uvc->handleRequest(0xa1, SimUvcFacet::GetMin, quint16(c.selector << 8), quint16(c.unit << 8),
                               quint16(c.length), r.minimum);
            // Unit and selector share one key: unit 2, selector 4 is 0x0204. The minimum read
            // above later tells widen() whether the field is signed.
            m_resized.insert(quint32(c.unit << 8 | c.selector), r);
        }
    }
    // Taken before the move empties s; the thread works with this plain pointer while m_session
    // owns the object.
    Session *raw = s.get();
    m_session = std::move(s);
    raw->controlThread.start([this, raw] { controlLoop(raw); });
    return true;
}

void SimUsbGadget::unplug()
{
    // Makes a second call harmless, such as the destructor's after an explicit unplug().
    if (!m_session)
        return;
    Session *s = m_session.get();
    {
        // Setting the flag under the lock keeps it from falling between a waiter's test and its
        // sleep, where the notification would be missed.
        std::lock_guard<std::mutex> guard(s->lock);
        s->stopping.store(true);
    }
    s->wake.notify_all();
    s->streamThread.stop();
    s->hidThread.stop();
    s->acmOutThread.stop();
    s->acmInThread.stop();
    {
        // Closed after both serial threads have been stopped, as they are the ones that use the
        // line.
        std::lock_guard<std::mutex> guard(s->lineLock);
        if (s->lineFd >= 0)
            ::close(s->lineFd);
        s->lineFd = -1;
    }
    s->controlThread.stop();
    s->raw.close(); // the UDC disconnects the device from its host
    m_session.reset();
}

void SimUsbGadget::controlLoop(Session *s)
{
    while (!s->stopping.load()) {
        RawGadget::Event e;
        if (!s->raw.fetchEvent(e)) {
            // An interrupted fetch goes back to the loop condition, so a stop request is seen
            // there. Any other error ends the thread.
            if (errno == EINTR)
                continue;
            break;
        }
        if (e.type != USB_RAW_EVENT_CONTROL)
            continue;
        // A handler's false becomes a stall, which is how a USB device refuses a control request.
        // While stopping, false may just mean that the call was interrupted.
        if (!handleSetup(s, e.setup) && !s->stopping.load())
            s->raw.ep0Stall();
    }
}

bool SimUsbGadget::handleSetup(Session *s, const usb_ctrlrequest &setup)
{
    const int type = setup.bRequestType & USB_TYPE_MASK;
    if (type == USB_TYPE_STANDARD)
        return handleStandard(s, setup);
    if (type != USB_TYPE_CLASS || (setup.bRequestType & USB_RECIP_MASK) != USB_RECIP_INTERFACE)
        return false;
    // The low byte of wIndex is the interface; for video control the high byte carries the unit.
    const int intf = setup.wIndex & 0xff;
    const GadgetDescriptors::Layout &l = m_descriptors->layout();
    // The number alone does not identify a function: without a camera HID is interface 0, the same
    // number video control has. Each test therefore asks first whether the layout contains the
    // function.
    if (l.camera && intf == m_descriptors->videoControlInterface())
        return handleVideoControl(s, setup);
    if (l.camera && intf == m_descriptors->videoStreamingInterface())
        return handleVideoStreaming(s, setup);
    if (l.hid && intf == m_descriptors->hidInterface())
        return handleHid(s, setup);
    if (l.acm && intf == m_descriptors->acmControlInterface())
        return handleAcm(s, setup);
    return false;
}

bool SimUsbGadget::handleStandard(Session *s, const usb_ctrlrequest &setup)
{
    const int length = setup.wLength;
    // A host may ask for less than the whole, commonly for the first 9 bytes of the configuration
    // to learn its total length, so answers are cut to wLength.
    auto reply = [s, length](const QByteArray &bytes) { return s->raw.ep0Write(bytes.left(length)); };
    switch (setup.bRequest) {
    case USB_REQ_GET_DESCRIPTOR: {
        const int kind = setup.wValue >> 8;
        QByteArray d;
        if (kind == USB_DT_DEVICE)
            d = m_descriptors->device();
        else if (kind == USB_DT_CONFIG)
            d = m_descriptors->configuration();
        else if (kind == USB_DT_STRING)
            d = m_descriptors->string(setup.wValue & 0xff);
        else if (kind == USB_DT_DEVICE_QUALIFIER)
            d = m_descriptors->deviceQualifier();
        else if (kind == 0x22 && (setup.wIndex & 0xff) == m_descriptors->hidInterface() && m_descriptors->layout().hid)
            d = m_descriptors->hidReport();
        else if (kind == 0x21 && m_descriptors->layout().hid)
            d = m_descriptors->hidDescriptor();
        // An unknown kind or a missing string leaves d empty and ends in a stall.
        return !d.isEmpty() && reply(d);
    }
    case USB_REQ_SET_CONFIGURATION:
        return setConfiguration(s);
    case USB_REQ_GET_CONFIGURATION:
        return reply(QByteArray(1, char(s->configured ? 1 : 0)));
    case USB_REQ_SET_INTERFACE: {
        QByteArray none;
        // Reading zero bytes acknowledges a request that has no data stage. Nothing is switched,
        // and GET_INTERFACE reports setting 0 throughout.
        return s->raw.ep0Read(0, none);
    }
    case USB_REQ_GET_INTERFACE:
        return reply(QByteArray(1, 0));
    case USB_REQ_GET_STATUS:
        return reply(QByteArray(2, 0));
    default:
        return false;
    }
}

bool SimUsbGadget::setConfiguration(Session *s)
{
    const GadgetDescriptors::Layout &l = m_descriptors->layout();
    // A repeated request is only acknowledged: endpoints are enabled and threads started once per
    // session.
    if (!s->configured) {
        if (l.camera) {
            usb_endpoint_descriptor ep {};
            ep.bLength = USB_DT_ENDPOINT_SIZE;
            ep.bDescriptorType = USB_DT_ENDPOINT;
            ep.bEndpointAddress = quint8(l.bulkInAddress);
            ep.bmAttributes = USB_ENDPOINT_XFER_BULK;
            ep.wMaxPacketSize = 512;
            s->bulkHandle = s->raw.enableEndpoint(ep);
            if (s->bulkHandle < 0)
                return false;
        }
        if (l.hid) {
            usb_endpoint_descriptor ep {};
            ep.bLength = USB_DT_ENDPOINT_SIZE;
            ep.bDescriptorType = USB_DT_ENDPOINT;
            ep.bEndpointAddress = quint8(l.hidInAddress);
            ep.bmAttributes = USB_ENDPOINT_XFER_INT;
            // The packet size equals the report size, so a whole report travels in one interrupt
            // packet.
            ep.wMaxPacketSize = quint16(l.hidReportSize);
            // At high speed the period is 2^(4-1) = 8 microframes of 125 us, which makes 1 ms.
            ep.bInterval = 4;
            s->hidHandle = s->raw.enableEndpoint(ep);
            if (s->hidHandle < 0)
                return false;
        }
        if (l.acm) {
            auto enable = [s](int address, int type, int size, int interval) {
                usb_endpoint_descriptor ep {};
                ep.bLength = USB_DT_ENDPOINT_SIZE;
                ep.bDescriptorType = USB_DT_ENDPOINT;
                ep.bEndpointAddress = quint8(address);
                ep.bmAttributes = quint8(type);
                ep.wMaxPacketSize = quint16(size);
                ep.bInterval = quint8(interval);
                return s->raw.enableEndpoint(ep);
            };
            // The same formula gives 2^8 = 256 microframes, or 32 ms, for an interval of 9. Bulk
            // endpoints pass 0.
            s->acmNotifyHandle = enable(l.acmNotifyAddress, USB_ENDPOINT_XFER_INT, 16, 9);
            s->acmInHandle = enable(l.acmInAddress, USB_ENDPOINT_XFER_BULK, 512, 0);
            s->acmOutHandle = enable(l.acmOutAddress, USB_ENDPOINT_XFER_BULK, 512, 0);
            if (s->acmNotifyHandle < 0 || s->acmInHandle < 0 || s->acmOutHandle < 0)
                return false;
        }
        s->raw.vbusDraw(500);
        // Comes after the endpoints are enabled and before any thread starts, as the threads write
        // to these endpoints at once.
        if (!s->raw.configure())
            return false;
        s->configured = true;
        if (l.camera)
            s->streamThread.start([this, s] { streamLoop(s); });
        if (l.hid)
            s->hidThread.start([this, s] { hidLoop(s); });
        if (l.acm) {
            s->acmOutThread.start([this, s] { acmOutLoop(s); });
            s->acmInThread.start([this, s] { acmInLoop(s); });
        }
    }
    QByteArray none;
    // Completes the request last, so the host sees success once the endpoints and threads are up.
    return s->raw.ep0Read(0, none);
}

bool SimUsbGadget::handleVideoControl(Session *s, const usb_ctrlrequest &setup)
{
    SimUvcFacet *uvc = m_device->facet<SimUvcFacet>();
    if (!uvc)
        return false;
    const bool in = setup.bRequestType & USB_DIR_IN;
    const int unit = setup.wIndex >> 8;
    const int selector = setup.wValue >> 8;
    QByteArray data;
    // A SET's data is fetched before anything is decided. For a GET, data stays empty and the
    // facet fills it.
    if (!in && !s->raw.ep0Read(setup.wLength, data))
        return false;
    // This control is missing from the facet's table, so its length (04 00, four bytes) and its
    // capabilities are answered here. Other requests for it go on to the facet.
    if (unit == m_switchUnit && selector == SimSerialFacet::kSwitchSelector) {
        if (setup.bRequest == SimUvcFacet::GetLen)
            return s->raw.ep0Write(QByteArray::fromHex("0400").left(setup.wLength));
        if (setup.bRequest == SimUvcFacet::GetInfo)
            return s->raw.ep0Write(QByteArray(1, 0x01).left(setup.wLength)); // GET only
    }
    // uvcvideo asks a standard control at UVC's length: the world answers
    // at its own and the kernel gets the part UVC defines.
    const auto resized = m_resized.constFind(quint32(unit << 8 | selector));
    // Translation applies when the host uses UVC's length; a request at another length passes
    // unchanged. GET_LEN and GET_INFO are left out because their answers describe the control
    // instead of carrying its value.
    const bool carried = resized != m_resized.constEnd() && setup.wLength == resized->uvcLength
        && setup.bRequest != SimUvcFacet::GetLen && setup.bRequest != SimUvcFacet::GetInfo;
    quint16 length = setup.wLength;
    if (carried) {
        // With 4 bytes in the world and 2 in UVC, a GET is asked for 4 and its answer cut to 2
        // below, while a SET's 2 bytes are widened to 4.
        length = quint16(resized->worldLength);
        if (!in)
            data = widen(data, resized->worldLength, resized->minimum, uvc->controlBytes(unit, selector));
    }
    // A SET's data stage is over before the device has looked at it: a
    // refused SET_CUR shows only in the facet's request log.
    const bool ok = uvc->handleRequest(setup.bRequestType, setup.bRequest, setup.wValue, setup.wIndex, length, data);
    const QList<SimUvcFacet::LoggedRequest> log = uvc->requests();
    if (!log.isEmpty()) {
        // The newest record of the facet is taken as the one for the request just made and copied
        // to the log file.
        const SimUvcFacet::LoggedRequest &r = log.last();
        appendToLog(QJsonObject{{"uvc", true},
                                {"bmRequestType", r.bmRequestType},
                                {"bRequest", r.bRequest},
                                {"wValue", r.wValue},
                                {"wIndex", r.wIndex},
                                {"wLength", r.wLength},
                                {"data", QString::fromLatin1(r.data.toHex())},
                                {"ok", r.ok}});
    }
    if (!in)
        return true;
    if (!ok)
        return false;
    if (carried)
        data = data.leftJustified(resized->uvcLength, '\0', true);
    // Falsifies one chosen control on its way to the host: a first byte of 0x10 leaves as 0x4a.
    // The log entry is already written and holds the facet's own bytes.
    if (setup.bRequest == SimUvcFacet::GetCur && unit == m_options.corruptUnit && selector == m_options.corruptSelector
        && !data.isEmpty())
        data[0] = char(data.at(0) ^ 0x5a);
    return s->raw.ep0Write(data.left(setup.wLength));
}

// Builds the probe/commit block from a stream state. Fields not set here stay zero, and the result
// is cut to what the host asked for.
QByteArray SimUsbGadget::probeBytes(const StreamState &state, int length) const
{
    QByteArray p(kProbeLength, 0);
    p[0] = 1; // dwFrameInterval fixed
    p[2] = char(state.formatIndex);
    p[3] = char(state.frameIndex);
    // The field counts in units of 100 ns: 33333 us become 333330.
    putLe32(p, 4, quint32(m_descriptors->layout().frameIntervalUs * 10));
    putLe32(p, 18, quint32(m_descriptors->frameBytes(GadgetDescriptors::Format(state.formatIndex), state.frameIndex)));
    putLe32(p, 22, quint32(state.payloadSize));
    putLe32(p, 26, 48000000);
    p[30] = 0x03; // FID and EOF in every payload header
    p[31] = 1;
    p[32] = 1;
    p[33] = 1;
    return p.left(length);
}

bool SimUsbGadget::handleVideoStreaming(Session *s, const usb_ctrlrequest &setup)
{
    const int selector = setup.wValue >> 8;
    if (selector != 1 && selector != 2) // probe, commit
        return false;
    switch (setup.bRequest) {
    case SimUvcFacet::SetCur: {
        QByteArray data;
        if (!s->raw.ep0Read(setup.wLength, data))
            return false;
        // Starts from the defaults; an index out of range, or data too short to hold both, leaves
        // the default in place rather than refusing the request.
        StreamState next;
        if (data.size() >= 4) {
            const int format = quint8(data.at(2));
            const int frame = quint8(data.at(3));
            if (format >= 1 && format <= 2)
                next.formatIndex = format;
            if (frame >= 1 && frame <= m_descriptors->layout().frames.size())
                next.frameIndex = frame;
        }
        {
            std::lock_guard<std::mutex> guard(s->lock);
            if (selector == 1) {
                // A probe is just remembered for the next GET_CUR; the running stream goes on
                // undisturbed.
                s->probe = next;
            } else {
                next.committed = true;
                // A new number marks frames begun under the earlier commit as stale, even if the
                // host commits the same format again. writeFrame() compares it after an
                // interruption.
                next.generation = s->stream.generation + 1;
                s->stream = next;
            }
        }
        if (selector == 2) {
            s->wake.notify_all();
            // The stream thread may be blocked in a frame the host gave up.
            if (s->streamThread.thread.joinable())
                pthread_kill(s->streamThread.thread.native_handle(), SIGUSR1);
        }
        return true;
    }
    case SimUvcFacet::GetCur:
    case SimUvcFacet::GetMin:
    case SimUvcFacet::GetMax:
    case SimUvcFacet::GetDef: {
        StreamState st;
        // Only GET_CUR depends on what the host sent. Minimum, maximum and default all answer with
        // the default state.
        if (setup.bRequest == SimUvcFacet::GetCur) {
            std::lock_guard<std::mutex> guard(s->lock);
            st = selector == 1 ? s->probe : s->stream;
        }
        return s->raw.ep0Write(probeBytes(st, setup.wLength));
    }
    case SimUvcFacet::GetLen:
        // 22 00 is 34, the value of kProbeLength.
        return s->raw.ep0Write(QByteArray::fromHex("2200").left(setup.wLength));
    case SimUvcFacet::GetInfo:
        // Both GET and SET are supported.
        return s->raw.ep0Write(QByteArray(1, 0x03).left(setup.wLength));
    default:
        return false;
    }
}

QByteArray SimUsbGadget::renderFrame(quint64 index, const StreamState &state) const
{
    const GadgetDescriptors::Frame f = m_descriptors->frame(state.frameIndex);
    const SimVideoFacet *video = m_device->facet<SimVideoFacet>();
    if (state.formatIndex == int(GadgetDescriptors::Format::Yuyv)) {
        TestPattern::Image img = video ? video->renderFrame(index, f.width, f.height, PixelFormat::YUYV, 0)
                                       : TestPattern::render(index, f.width, f.height, PixelFormat::YUYV);
        return img.bytes;
    }
    // MJPEG starts from an ARGB32 picture, which is converted to a QImage and encoded; the YUYV
    // bytes above go out as rendered.
    TestPattern::Image img = video ? video->renderFrame(index, f.width, f.height, PixelFormat::ARGB32, 0)
                                   : TestPattern::render(index, f.width, f.height, PixelFormat::ARGB32);
    const QImage picture = worldQImage(img);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.write(picture);
    return jpeg;
}

bool SimUsbGadget::writeFrame(Session *s, const QByteArray &frame, bool fid, int payloadSize, int generation)
{
    // Two bytes of each payload are the header. With a payloadSize of 16384, a 640x480 YUYV frame
    // of 614400 bytes takes 37 chunks of 16382 and a last one of 8266. payloadSize must be greater
    // than 2, or offset would not advance.
    const int chunk = payloadSize - 2;
    // The test for offset 0 lets an empty frame through as a single payload of header alone, so
    // the host still sees a frame end.
    for (int offset = 0; offset < frame.size() || offset == 0; offset += chunk) {
        const int n = qMin(chunk, frame.size() - offset);
        const bool last = offset + n >= frame.size();
        QByteArray payload;
        payload.reserve(n + 2);
        payload.append(char(2));
        // Bit 7 ends the header, bit 0 is the frame toggle and bit 1 marks the last payload of the
        // frame.
        payload.append(char(0x80 | (fid ? 0x01 : 0) | (last ? 0x02 : 0)));
        payload.append(frame.constData() + offset, n);
        // A payload shorter than the host's request ends with a short
        // packet; one of whole packets needs the zero-length one.
        const bool zlp = payload.size() < payloadSize && payload.size() % 512 == 0;
        for (;;) {
            if (s->raw.epWrite(s->bulkHandle, payload.constData(), payload.size(), zlp) >= 0)
                break;
            if (errno != EINTR)
                return false;
            // An interruption does not by itself end the frame: unless the gadget is stopping or a
            // newer commit exists, the same payload is written again.
            std::lock_guard<std::mutex> guard(s->lock);
            if (s->stopping.load() || s->stream.generation != generation)
                return false;
        }
        if (last)
            break;
    }
    return true;
}

void SimUsbGadget::streamLoop(Session *s)
{
    quint64 index = 0;
    bool fid = false;
    while (!s->stopping.load()) {
        StreamState st;
        {
            std::unique_lock<std::mutex> guard(s->lock);
            // Sleeps until the host has committed a format for the first time; after that the wait
            // returns at once.
            s->wake.wait(guard, [s] { return s->stopping.load() || s->stream.committed; });
            if (s->stopping.load())
                return;
            // A copy, so rendering and writing run without the lock and the control thread can
            // commit meanwhile.
            st = s->stream;
        }
        const QByteArray frame = renderFrame(index, st);
        // Nothing here times the frames: the blocking writes set the pace, so the host gets them
        // as fast as it takes them.
        const bool sent = writeFrame(s, frame, fid, st.payloadSize, st.generation);
        if (!sent && errno != EINTR && !s->stopping.load())
            return; // the endpoint is gone
        // A frame cut short ends too: the next one must not join it.
        fid = !fid;
        // A frame that was cut short keeps its index and is rendered again, possibly in a new
        // format.
        if (sent)
            ++index;
    }
}

void SimUsbGadget::hidLoop(Session *s)
{
    while (!s->stopping.load()) {
        QByteArray report;
        {
            std::unique_lock<std::mutex> guard(s->lock);
            s->wake.wait(guard, [s] { return s->stopping.load() || !s->hidReplies.isEmpty(); });
            if (s->stopping.load())
                return;
            // The reply stays queued until its write succeeds, so an interrupted one is sent
            // again. The control thread appends at the end, which leaves the first entry the one
            // being sent.
            report = s->hidReplies.first();
        }
        // Input reports go out at the fixed size, padded with zeros or cut.
        report = report.leftJustified(m_descriptors->layout().hidReportSize, '\0', true);
        if (s->raw.epWrite(s->hidHandle, report.constData(), report.size()) >= 0) {
            std::lock_guard<std::mutex> guard(s->lock);
            if (!s->hidReplies.isEmpty())
                s->hidReplies.removeFirst();
        } else if (errno != EINTR) {
            return;
        }
    }
}

bool SimUsbGadget::handleHid(Session *s, const usb_ctrlrequest &setup)
{
    constexpr int kGetReport = 0x01, kSetReport = 0x09, kSetIdle = 0x0a, kSetProtocol = 0x0b;
    QByteArray data;
    switch (setup.bRequest) {
    case kSetIdle:
    case kSetProtocol:
        // Acknowledged without effect.
        return s->raw.ep0Read(0, data);
    case kSetReport: {
        if (!s->raw.ep0Read(setup.wLength, data))
            return false;
        SimHidFacet *hid = m_device->facet<SimHidFacet>();
        // The data stage is already complete, so a report that cannot be handled is accepted and
        // dropped.
        if (!hid || data.isEmpty())
            return true;
        // The first byte is the report id, and data still contains it. The interface is the index
        // among the facet's interfaces, not the number it has on the gadget.
        const QList<QByteArray> replies = hid->answer(m_options.hidInterface, quint8(data.at(0)), data);
        QJsonArray answers;
        for (const QByteArray &r : replies)
            answers.append(QString::fromLatin1(r.toHex()));
        appendToLog(QJsonObject{{"hid", m_options.hidInterface}, {"report", QString::fromLatin1(data.toHex())}, {"replies", answers}});
        {
            std::lock_guard<std::mutex> guard(s->lock);
            // Added behind replies still waiting; hidLoop() sends them in order on the interrupt
            // endpoint.
            s->hidReplies += replies;
        }
        s->wake.notify_all();
        return true;
    }
    // Refused with a stall: replies travel over the interrupt endpoint alone.
    case kGetReport:
    default:
        return false;
    }
}

bool SimUsbGadget::handleAcm(Session *s, const usb_ctrlrequest &setup)
{
    constexpr int kSetLineCoding = 0x20, kGetLineCoding = 0x21, kSetControlLineState = 0x22, kSendBreak = 0x23;
    QByteArray data;
    switch (setup.bRequest) {
    case kSetLineCoding:
        if (!s->raw.ep0Read(setup.wLength, data))
            return false;
        // A line coding has 7 bytes; another size is acknowledged but not stored. The value is
        // kept for GET_LINE_CODING and is not applied to the line.
        if (data.size() == 7)
            s->lineCoding = data;
        return true;
    case kGetLineCoding:
        return s->raw.ep0Write(s->lineCoding.left(setup.wLength));
    case kSetControlLineState:
    case kSendBreak:
        return s->raw.ep0Read(0, data);
    default:
        return false;
    }
}

void SimUsbGadget::acmOutLoop(Session *s)
{
    while (!s->stopping.load()) {
        QByteArray data;
        if (s->raw.epRead(s->acmOutHandle, 512, data) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Without a line (the camera has not switched to its port) the
        // bytes go nowhere, as on a port nobody answers.
        std::lock_guard<std::mutex> guard(s->lineLock);
        // The line is non-blocking and may take part of the data. When it is full the loop waits
        // up to 100 ms for room and tries again; an error other than an interruption drops the
        // rest of the block.
        for (int done = 0; s->lineFd >= 0 && done < data.size();) {
            const ssize_t n = ::write(s->lineFd, data.constData() + done, size_t(data.size() - done));
            if (n > 0) {
                done += int(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p {s->lineFd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else if (n < 0 && errno != EINTR) {
                break;
            }
        }
    }
}

void SimUsbGadget::acmInLoop(Session *s)
{
    SimSerialFacet *serial = m_device->facet<SimSerialFacet>();
    while (!s->stopping.load()) {
        // Follows the line the serial facet lists now: it comes when the
        // camera switches to its port and goes when it reboots.
        SerialPortEntry entry;
        // An empty path means that no port is listed at present.
        const QString want = serial && serial->listedPort(&entry) ? entry.systemLocation : QString();
        int fd = -1;
        {
            std::lock_guard<std::mutex> guard(s->lineLock);
            // Reopens only on a change of path, so an unchanged line keeps its descriptor.
            if (want != s->linePath) {
                if (s->lineFd >= 0)
                    ::close(s->lineFd);
                s->lineFd = -1;
                s->linePath = want;
                if (!want.isEmpty()) {
                    // O_NOCTTY keeps the terminal from becoming the process's controlling one.
                    // O_NONBLOCK makes a full line report EAGAIN, which acmOutLoop() relies on.
                    s->lineFd = ::open(QFile::encodeName(want).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
                    // Raw mode, because the terminal layer would otherwise echo input and
                    // translate line ends in what should be plain bytes.
                    termios t {};
                    if (s->lineFd >= 0 && ::tcgetattr(s->lineFd, &t) == 0) {
                        ::cfmakeraw(&t);
                        ::tcsetattr(s->lineFd, TCSANOW, &t);
                    }
                }
            }
            // Copied so that the poll below runs without lineLock and does not hold up
            // acmOutLoop().
            fd = s->lineFd;
        }
        pollfd p {fd, POLLIN, 0};
        if (fd < 0) {
            std::unique_lock<std::mutex> guard(s->lock);
            // Without a line the thread looks again every 50 ms; the predicate lets unplug() end
            // the wait early, but not the wake-ups meant for other threads.
            s->wake.wait_for(guard, std::chrono::milliseconds(50), [s] { return s->stopping.load(); });
            continue;
        }
        // The timeout brings the loop back to check the listed port even when the line is silent.
        if (::poll(&p, 1, 100) <= 0 || !(p.revents & POLLIN))
            continue;
        char buf[512];
        ssize_t n;
        {
            std::lock_guard<std::mutex> guard(s->lineLock);
            // Reads only if the line is still the one that was polled; otherwise -1 skips this
            // round.
            n = s->lineFd == fd ? ::read(fd, buf, sizeof buf) : -1;
        }
        if (n <= 0)
            continue;
        // These bytes are already taken from the line and would be lost, so an interrupted write
        // is repeated until it succeeds or the gadget stops.
        for (;;) {
            if (s->raw.epWrite(s->acmInHandle, buf, int(n)) >= 0)
                break;
            if (errno != EINTR || s->stopping.load())
                return;
        }
    }
}

void SimUsbGadget::appendToLog(const QJsonObject &entry)
{
    // An empty path turns the log off.
    if (m_options.requestLog.isEmpty())
        return;
    std::lock_guard<std::mutex> guard(m_logLock);
    QFile f(m_options.requestLog);
    // One compact JSON object per line. The file is opened and closed for each entry, so a reader
    // finds the entry there once the call returns.
    if (f.open(QIODevice::Append))
        f.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}
