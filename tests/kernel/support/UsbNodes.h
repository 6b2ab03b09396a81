/*
 * Finds a USB device's nodes by walking sysfs and comparing ids, starting from the class entries
 * for video and hidraw and from the bus listing for the device itself. Only the two ids are kept:
 * each call scans again, so answers follow a plug or unplug, and an empty answer means nothing
 * matched at that moment. With two devices of the same ids, the single-answer methods give the
 * first match.
 */
#pragma once

#include "KernelGuest.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

// The device nodes the kernel made for one USB device (by vendor and
// product id): its capture node and its hidraw nodes. Test thread only.
class UsbNodes
{
public:
    UsbNodes(quint16 vendorId, quint16 productId) : m_vendor(vendorId), m_product(productId) {}

    // The video4linux node that captures (uvcvideo also makes a metadata one).
    QString captureNode() const
    {
        for (const QString &node : KernelGuest::classNodes(QStringLiteral("video4linux"))) {
            const QString name = QFileInfo(node).fileName();
            // The "device" link leads to a USB interface folder such as 1-1:1.0; the id files are
            // one level up, in the device's folder 1-1.
            const QString usbDevice = QFileInfo(QStringLiteral("/sys/class/video4linux/%1/device").arg(name))
                                          .canonicalFilePath() + QStringLiteral("/..");
            if (!matches(usbDevice))
                continue;
            const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR);
            if (fd < 0)
                continue;
            v4l2_capability cap {};
            // device_caps describes this node alone, while the capabilities field covers the whole
            // device and would let the metadata node pass too.
            const bool capture = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && (cap.device_caps & V4L2_CAP_VIDEO_CAPTURE);
            ::close(fd);
            if (capture)
                return node;
        }
        return QString();
    }

    QStringList hidrawNodes() const
    {
        QStringList nodes;
        // HID folders are named bus:vendor:product.instance, with 0003 for USB. Ids 0x1a2b and
        // 0x3c give "0003:1A2B:003C.", padded to four digits.
        const QString id = QStringLiteral("0003:%1:%2.").arg(m_vendor, 4, 16, QLatin1Char('0'))
                               .arg(m_product, 4, 16, QLatin1Char('0')).toUpper();
        for (const QString &node : KernelGuest::classNodes(QStringLiteral("hidraw"))) {
            const QString hid = QFileInfo(QStringLiteral("/sys/class/hidraw/%1/device").arg(QFileInfo(node).fileName()))
                                    .canonicalFilePath();
            // The instance number after the dot varies, so only the prefix is compared; a device
            // with several HID interfaces yields several nodes.
            if (QFileInfo(hid).fileName().toUpper().startsWith(id))
                nodes << node;
        }
        return nodes;
    }

    // The USB device's own sysfs attribute (serial, product, ...).
    QByteArray usbAttribute(const QString &attribute) const
    {
        const QString path = usbDevicePath();
        return path.isEmpty() ? QByteArray() : KernelGuest::readSysfs(path + QLatin1Char('/') + attribute);
    }

    // The USB device's sysfs folder; empty when it is not there.
    QString usbDevicePath() const
    {
        const QDir dir(QStringLiteral("/sys/bus/usb/devices"));
        for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString path = dir.filePath(entry);
            // Names with a colon are interfaces, not devices.
            if (!entry.contains(QLatin1Char(':')) && matches(path))
                return path;
        }
        return QString();
    }

private:
    // sysfs writes the ids as bare hex: "0a12" is read as 2578. A missing or unreadable file
    // counts as 0, so the ids looked for should not be 0.
    bool matches(const QString &usbDevice) const
    {
        return KernelGuest::readSysfs(usbDevice + QStringLiteral("/idVendor")).toUInt(nullptr, 16) == m_vendor
            && KernelGuest::readSysfs(usbDevice + QStringLiteral("/idProduct")).toUInt(nullptr, 16) == m_product;
    }

    quint16 m_vendor;
    quint16 m_product;
};
