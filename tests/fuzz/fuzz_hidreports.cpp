#include "FuzzRegistry.h"

#include "MacHidDevice.h"
#include "ModelTraits.h"
#include "ZoltUsbIds.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>

#include <memory>

// The sorting of a device's input reports into its reply buffers and
// queues, and the readers of them. An input is a header byte (the product:
// the link dongle, a speakerphone or a camera), then records: a length byte
// (bit 7: also read one buffer) and that many report bytes. A queue keeps
// the newest reports within its limit, and they come back once each, in
// order.

namespace {

class QuietHid : public HidDeviceRef
{
public:
    QVariant property(const QString &) const override { return QVariant(); }
    int open() override { return HidReturn::Success; }
    int close() override { return HidReturn::Success; }
    bool isOpen() const override { return true; }
    void scheduleWithRunLoop() override {}
    void unscheduleFromRunLoop() override {}
    void registerInputReportCallback(InputReportCallback, int) override {}
    void registerRemovalCallback(std::function<void()>) override {}
    void runLoopRunOnce() override {}
    int setReport(int, const unsigned char *, int) override { return HidReturn::Success; }
};

using Reader = bool (MacHidDevice::*)(unsigned char *, int);
const Reader kReaders[] = {&MacHidDevice::readReport,           &MacHidDevice::readAILensReport,
                           &MacHidDevice::readPresetImageReport, &MacHidDevice::readPresetImageStateReport,
                           &MacHidDevice::readHalo80CoordReport, &MacHidDevice::readISPingReport};

// The reports a queue must hand back, in order, after what was read.
void drain(MacHidDevice &device, Reader reader, QList<QByteArray> &expected, const char *queue)
{
    QByteArray got(MacHidDevice::BufferSize, '\0');
    while (!expected.isEmpty()) {
        const QByteArray want = expected.takeFirst();
        (device.*reader)(reinterpret_cast<unsigned char *>(got.data()), got.size());
        if (got.left(want.size()) != want || got.mid(want.size()).count('\0') != got.size() - want.size())
            FuzzHarness::onViolation()(QStringLiteral("%1: a report lost, changed or out of order").arg(QLatin1String(queue)));
    }
    if ((device.*reader)(reinterpret_cast<unsigned char *>(got.data()), got.size()))
        FuzzHarness::onViolation()(QStringLiteral("%1: a report read twice").arg(QLatin1String(queue)));
}

} // namespace

ORBICON_FUZZ_TARGET(fuzz_hidreports)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("orbicon.*=false"));
        return true;
    }();
    Q_UNUSED(quiet)
    if (size < 1)
        return 0;
    const int kind = data[0] % 3;
    // A clock that moves a little at each look: no key waits long enough to
    // be dropped as stale.
    static double clock = 1000.0;
    MacHidDevice::setClock([] { return clock += 0.01; });
    MacHidDevice device;
    device.setVendorId(ZoltUsbIds::VendorId);
    device.setProductId(kind == 0 ? ZoltUsbIds::ZoltlinkProductId : quint32(kind == 1 ? 0x0204 : 0x0101));
    const ModelTraits *model = ModelTraits::byProductId(quint16(device.productId()));
    device.setDeviceName(model ? model->modelName() : QString());
    device.setHidDevice(std::make_shared<QuietHid>());
    device.registerHIDMessageBack();
    const bool speakerphone = ModelTraits::forName(device.deviceName()).isSpeakerphoneFamily();

    QList<QByteArray> linkQueue;
    QList<QByteArray> keyQueue;
    QByteArray out(MacHidDevice::BufferSize + 8, '\0');
    size_t at = 1;
    while (at < size) {
        const int head = data[at++];
        const int length = qMin<size_t>(size_t(head & 0x7F) * 8, size - at);
        const unsigned char *report = data + at;
        at += size_t(length);
        device.onHidInputReport(report, length);
        if (length > 0) {
            const QByteArray copy(reinterpret_cast<const char *>(report), length);
            if (device.isLinkDevice())
                linkQueue << copy;
            else if (report[0] == 7 && !speakerphone)
                keyQueue << copy;
        }
        if (head & 0x80) {
            const int which = length > 0 ? report[0] % 6 : 0;
            (device.*kReaders[which])(reinterpret_cast<unsigned char *>(out.data()), MacHidDevice::BufferSize);
        }
    }
    // A queue keeps the newest reports within its limit; under it, all.
    qint64 linkBytes = 0;
    int linkKept = 0;
    for (int i = linkQueue.size() - 1; i >= 0; --i) {
        linkBytes += linkQueue.at(i).size() + MacHidDevice::QueuedReportOverhead;
        if (linkBytes > MacHidDevice::LinkQueueBudget)
            break;
        ++linkKept;
    }
    const int keysKept = qMin(keyQueue.size(), MacHidDevice::RemoteKeyQueueLimit);
    if (device.allBufferCount() != linkKept || device.remoteKeyCount() != keysKept)
        FuzzHarness::onViolation()(QStringLiteral("queued %1 and %2 reports, kept %3 and %4")
                                       .arg(linkQueue.size()).arg(keyQueue.size())
                                       .arg(device.allBufferCount()).arg(device.remoteKeyCount()));
    linkQueue = linkQueue.mid(linkQueue.size() - linkKept);
    keyQueue = keyQueue.mid(keyQueue.size() - keysKept);
    drain(device, &MacHidDevice::readReportFromAllBuffer, linkQueue, "link queue");
    drain(device, &MacHidDevice::getRemoteKey, keyQueue, "remote keys");
    for (const Reader reader : kReaders)
        (device.*reader)(reinterpret_cast<unsigned char *>(out.data()), MacHidDevice::BufferSize);
    return 0;
}
