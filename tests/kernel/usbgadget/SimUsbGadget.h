#pragma once

#include "GadgetDescriptors.h"
#include "RawGadget.h"

#include "sim/SimDevice.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class SimHidFacet;
class SimUvcFacet;
class SimVideoFacet;

// One device of the simulated world presented to the kernel as a USB device
// through raw_gadget on dummy_hcd: its descriptors come from the device's
// identity and facets, and every request the kernel sends reaches them (UVC
// class requests the "uvc" facet, HID reports the "hid" facet's responder,
// frames come from the "video" facet, the CDC ACM port's bytes go to and
// come from the "serial" facet's line). plug() and unplug() are called from
// one thread; the gadget's own threads (control endpoint, streaming, HID
// input) run from plug() to unplug().
class SimUsbGadget
{
public:
    struct Options
    {
        QString udcDriver = QStringLiteral("dummy_udc");
        QString udcDevice = QStringLiteral("dummy_udc.0");
        // Test fault: GET_CUR answers of this extension-unit control carry
        // other bytes than the device gave.
        int corruptUnit = -1;
        int corruptSelector = -1;
        // Where each request that reached a facet is appended as a JSON
        // line, as the facet logged it (empty: nowhere).
        QString requestLog;
        // Which of the HID facet's interfaces the gadget presents: a device
        // without a camera is that interface's own USB device.
        int hidInterface = 0;
        // Camera-terminal and processing-unit controls the world holds at
        // another length than UVC's are carried at the world's length
        // (false: answered as they stand, which uvcvideo refuses).
        bool carryStandardLengths = true;
    };

    SimUsbGadget(const SimDevicePtr &device, const Options &options);
    ~SimUsbGadget();

    // The layout the device gives; the endpoint addresses are the UDC's.
    static GadgetDescriptors::Layout layoutFor(const SimDevice &device, int hidInterface = 0);

    bool plug(QString *error);
    void unplug();
    bool isPlugged() const { return m_session != nullptr; }

private:
    struct Session;
    // A standard control of another length in the world than in UVC.
    struct Resized
    {
        int worldLength = 0;
        int uvcLength = 0;
        QByteArray minimum; // the world's GET_MIN, at its length
    };
    struct StreamState
    {
        bool committed = false;
        int generation = 0; // a new commit restarts the frame
        int formatIndex = 1;
        int frameIndex = 1;
        int payloadSize = RawGadget::MaxTransfer;
    };

    void controlLoop(Session *s);
    bool handleSetup(Session *s, const usb_ctrlrequest &setup);
    bool handleStandard(Session *s, const usb_ctrlrequest &setup);
    bool handleVideoControl(Session *s, const usb_ctrlrequest &setup);
    bool handleVideoStreaming(Session *s, const usb_ctrlrequest &setup);
    bool handleHid(Session *s, const usb_ctrlrequest &setup);
    bool handleAcm(Session *s, const usb_ctrlrequest &setup);
    bool setConfiguration(Session *s);
    void streamLoop(Session *s);
    void hidLoop(Session *s);
    // The ACM port's two directions: the host's bytes onto the serial
    // facet's line, the line's bytes to the host.
    void acmOutLoop(Session *s);
    void acmInLoop(Session *s);
    bool writeFrame(Session *s, const QByteArray &frame, bool fid, int payloadSize, int generation);
    QByteArray renderFrame(quint64 index, const StreamState &state) const;
    QByteArray probeBytes(const StreamState &state, int length) const;
    void appendToLog(const QJsonObject &entry);

    SimDevicePtr m_device;
    Options m_options;
    std::unique_ptr<GadgetDescriptors> m_descriptors;
    std::unique_ptr<Session> m_session;
    QMap<quint32, Resized> m_resized; // (unit << 8) | selector; set by plug()
    // The serial facet's switching read where the unit table has no
    // control: declared, its GET_LEN and GET_INFO answered here (-1: none).
    int m_switchUnit = -1;
    std::mutex m_logLock;
};
