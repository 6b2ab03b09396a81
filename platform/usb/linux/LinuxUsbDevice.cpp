/*
 * Reads a USB device's identity from its sysfs attributes once, in the constructor, and answers
 * later calls from the stored values. String requests are built from the stored serial, and
 * interfaces are made on the first findInterfaces() call and then shared. Node lookups go back to
 * sysfs and pick the class entries that resolve to a place below the device's own folder.
 */
#include "LinuxUsbDevice.h"

#include "LinuxUvcInterface.h"

#include "usb/UsbLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

// An attribute that cannot be opened reads as empty, so numbers become 0 and strings stay empty.
QByteArray readAttribute(const QString &folder, const char *name)
{
    QFile f(folder + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QString textAttribute(const QString &folder, const char *name)
{
    return QString::fromUtf8(readAttribute(folder, name).trimmed());
}

} // namespace

LinuxUsbDevice::LinuxUsbDevice(const QString &sysPath, const QString &sysfsRoot)
    : m_sysPath(QFileInfo(sysPath).canonicalFilePath()), m_sysfsRoot(sysfsRoot)
{
    // canonicalFilePath() is empty for a path that does not exist; the given path is kept so the
    // device still has a key.
    if (m_sysPath.isEmpty())
        m_sysPath = sysPath;
    m_vendorId = quint16(textAttribute(m_sysPath, "idVendor").toUInt(nullptr, 16));
    m_productId = quint16(textAttribute(m_sysPath, "idProduct").toUInt(nullptr, 16));
    m_product = textAttribute(m_sysPath, "product");
    m_manufacturer = textAttribute(m_sysPath, "manufacturer");
    m_serial = textAttribute(m_sysPath, "serial");
    const int bus = textAttribute(m_sysPath, "busnum").toInt();
    m_deviceNumber = textAttribute(m_sysPath, "devnum").toInt();
    const QString name = QFileInfo(m_sysPath).fileName();
    const int dash = name.indexOf(QLatin1Char('-'));
    // Folder "1-3.2" on bus 1 gives 0x11320000. A root hub such as "usb1" has no dash and gets the
    // bus byte alone, 0x11000000.
    m_locationId = dash > 0 ? UsbLocation::fromPorts(bus, name.mid(dash + 1)) : UsbLocation::fromPorts(bus, QString());
    m_descriptors = UvcDescriptors::parse(readAttribute(m_sysPath, "descriptors"));
}

bool LinuxUsbDevice::isConnected() const
{
    // The file check notices an unplug even before the remove event has been handled.
    return !m_removed && QFileInfo::exists(m_sysPath + QStringLiteral("/idVendor"));
}

QString LinuxUsbDevice::uniqueId() const { return UsbLocation::uniqueId(m_locationId, m_vendorId, m_productId); }

UsbResult LinuxUsbDevice::serialNumberStringIndex(quint8 *index) const
{
    if (!isConnected())
        return UsbResults::NoDevice;
    // A serial without a known descriptor index is reported as string 3; deviceRequest() asks here
    // too, so both agree.
    if (index)
        *index = m_serial.isEmpty() ? 0 : (m_descriptors.serialNumberIndex ? m_descriptors.serialNumberIndex : 3);
    return UsbResults::Success;
}

// The kernel read the device's strings when it arrived; a string request is
// answered from them rather than sent again (usbfs needs write access).
UsbResult LinuxUsbDevice::deviceRequest(UsbControlRequest &request)
{
    request.lengthDone = 0;
    if (!isConnected())
        return UsbResults::NoDevice;
    // Only GET_DESCRIPTOR for a string passes: the high byte of wValue is the type, the low byte
    // the index, so 0x0303 asks for string 3.
    if (request.bmRequestType != 0x80 || request.bRequest != 6 || (request.wValue >> 8) != 3)
        return UsbResults::PipeStalled;
    quint8 serialIndex = 0;
    serialNumberStringIndex(&serialIndex);
    const int index = request.wValue & 0xFF;
    QByteArray descriptor;
    if (index == 0) {
        descriptor = QByteArray::fromHex("04030904");
    } else if (serialIndex && index == serialIndex) {
        // The descriptor's length field is one byte: 126 UTF-16 units and the two header bytes
        // make 254, which still fits.
        const QString serial = m_serial.left(126);
        descriptor.append(char(2 + 2 * serial.size()));
        descriptor.append(char(3));
        for (QChar c : serial) {
            descriptor.append(char(c.unicode() & 0xFF));
            descriptor.append(char(c.unicode() >> 8));
        }
    } else {
        return UsbResults::PipeStalled;
    }
    // A short wLength cuts the answer: serial "ABC" makes 8 bytes, and wLength 2 copies only the
    // header, whose first byte still says 8.
    const int n = qMin(descriptor.size(), int(request.wLength));
    if (request.data && n > 0)
        std::memcpy(request.data, descriptor.constData(), size_t(n));
    request.lengthDone = quint32(n);
    return UsbResults::Success;
}

QList<UsbInterfacePtr> LinuxUsbDevice::findInterfaces(int interfaceClass, int interfaceSubClass)
{
    QList<UsbInterfacePtr> all;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_interfacesMade) {
            m_interfacesMade = true;
            // weak_from_this() is empty unless a shared_ptr owns the device, so devices must be
            // created through one. The weak pointer also avoids an ownership cycle with the stored
            // interfaces.
            for (const UvcDescriptors::Interface &i : m_descriptors.interfaces)
                if (i.interfaceClass == 14 && i.interfaceSubClass == 1)
                    m_interfaces.append(std::make_shared<LinuxUvcInterface>(weak_from_this(), i.number));
        }
        all = m_interfaces;
    }
    QList<UsbInterfacePtr> found;
    for (const UsbInterfacePtr &i : all)
        if ((interfaceClass < 0 || i->interfaceClass() == interfaceClass)
            && (interfaceSubClass < 0 || i->interfaceSubClass() == interfaceSubClass))
            found.append(i);
    return found;
}

QStringList LinuxUsbDevice::classNodes(const QString &cls) const
{
    QStringList nodes;
    const QDir dir(m_sysfsRoot + QStringLiteral("/class/") + cls);
    // The trailing slash keeps "1-3" from matching its sibling "1-31".
    const QString prefix = m_sysPath + QLatin1Char('/');
    for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString path = QFileInfo(dir.filePath(entry)).canonicalFilePath();
        if (path.startsWith(prefix))
            nodes << entry;
    }
    return nodes;
}

QString LinuxUsbDevice::videoNode() const
{
    const QString cls = m_sysfsRoot + QStringLiteral("/class/video4linux/");
    // A camera may have several video nodes: with video2 at index 0 and video3 at index 1, the
    // answer is /dev/video2.
    for (const QString &entry : classNodes(QStringLiteral("video4linux")))
        if (textAttribute(cls + entry, "index").toInt() == 0)
            return QStringLiteral("/dev/") + entry;
    return QString();
}

QStringList LinuxUsbDevice::hidrawNodes() const
{
    QStringList nodes;
    for (const QString &entry : classNodes(QStringLiteral("hidraw")))
        nodes << QStringLiteral("/dev/") + entry;
    return nodes;
}

QStringList LinuxUsbDevice::ttyNodes() const
{
    QStringList nodes;
    // Names sort as text in classNodes(), so ttyACM10 comes before ttyACM2.
    for (const QString &entry : classNodes(QStringLiteral("tty")))
        nodes << QStringLiteral("/dev/") + entry;
    return nodes;
}
