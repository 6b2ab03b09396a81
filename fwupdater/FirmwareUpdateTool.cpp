/*
 * Answers every query about a camera by searching three small tables that the constructor fills:
 * device rows, minimum versions and packet sizes. Queries by product identifier mostly go through
 * row() and read one field of the row it finds, with a fixed answer when there is none. Version
 * checks use the platform key instead, so a caller first turns an identifier into a key. The
 * packet-size table is built from positions in the device table, which makes the order of the
 * device rows matter.
 */
#include "FirmwareUpdateTool.h"

#include <QStringList>

namespace {

// Both sides of a version comparison are read up to this many fields; further ones are ignored.
constexpr int kVersionFields = 4;

// Pads with "0" so that at least four fields can be indexed: "1.2" becomes 1, 2, 0, 0. Empty parts
// are kept, so "1..3" holds its third field in place and the gap later reads as 0.
QStringList versionFields(const QString &text)
{
    QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    while (parts.size() < kVersionFields)
        parts.append(QStringLiteral("0"));
    return parts;
}

} // namespace

FirmwareUpdateTool::FirmwareUpdateTool()
{
    using M = FirmwareUpdateInfo;
    // clang-format off
    m_devices = {
        {0x0801, QStringLiteral("T612"), M::OtherRoad, false, false},
        {0x0802, QStringLiteral("T602"), M::OtherRoad, false, false},
        {0x0803, QStringLiteral("T602"), M::OtherRoad, false, false},
        {0x0804, QStringLiteral("T902"), M::OtherRoad, false, false},
        {0x0810, QStringLiteral("N21X"), M::SerialTransfer, false, false},
        {0x0811, QStringLiteral("N21X"), M::SerialTransfer, false, false},
        {0x0812, QStringLiteral("N21X"), M::SerialTransfer, false, false},
        {0x0813, QStringLiteral("N21X"), M::SerialTransfer, false, false},
        {0x0820, QStringLiteral("T413"), M::SerialTransfer, false, false},
        {0x0821, QStringLiteral("T413"), M::SerialTransfer, false, false},
        {0x0822, QStringLiteral("T413"), M::SerialTransfer, false, false},
        {0x0823, QStringLiteral("T413"), M::SerialTransfer, false, false},
        {0x0824, QStringLiteral("T413"), M::SerialTransfer, false, false},
        {0x0825, QStringLiteral("T413"), M::SerialTransfer, false, false},
        {0x0826, QStringLiteral("T413"), M::SerialTransfer, false, false},
        {0x0830, QStringLiteral("T935"), M::SerialTransfer, false, true},
        {0x0840, QStringLiteral("HK42"), M::SerialTransfer, true, false},
        {kUeBoxProductId, QStringLiteral("J46J"), M::SerialTransfer, false, false},
        {0x0850, QStringLiteral("T433"), M::EnhancedHid, true, false},
    };
    // clang-format on

    m_minimumVersions.clear();
    // Fields are compared as decimal numbers, so "0000" equals "0". Q7K1 and T412 have a minimum
    // here but no device row.
    m_minimumVersions = {
        {QStringLiteral("Q7K1"), QStringLiteral("0.0.0000.0")},
        {QStringLiteral("T412"), QStringLiteral("0.0.0000.0")},
        {QStringLiteral("T612"), QStringLiteral("0.0.0000.17")},
        {QStringLiteral("T602"), QStringLiteral("0.0.0000.0")},
        {QStringLiteral("T902"), QStringLiteral("0.0.0000.0")},
        {QStringLiteral("N21X"), QStringLiteral("0.1.0000.60")},
        {QStringLiteral("T413"), QStringLiteral("0.0.0000.0")},
        {QStringLiteral("T935"), QStringLiteral("0.0.0000.0")},
        {QStringLiteral("HK42"), QStringLiteral("0.0.0000.0")},
        {QStringLiteral("T433"), QStringLiteral("1.1.1028.0")},
        {QStringLiteral("J46J"), QStringLiteral("0.0.0000.0")},
    };

    // Rows 5 to 8 take 128-byte packets, rows 9 to 18 and one identifier
    // without a row 256-byte packets.
    m_packetSizes.clear();
    // Indexes 4 to 7 are the N21X rows and get type 0; 8 to 17 run from the first T413 row to the
    // UE box and get type 1. A row inserted or moved above index 18 shifts these ranges, so the
    // bounds must change with it.
    for (int i = 4; i < 18; ++i)
        m_packetSizes.append({m_devices.at(i).productId, i < 8 ? 0 : 1});
    m_packetSizes.append({kPacketSizeOnlyProductId, 1});
}

// The pointer leads into m_devices and stays valid because the list does not change after
// construction. Callers must test it for null.
const FirmwareUpdateInfo *FirmwareUpdateTool::row(quint16 productId) const
{
    for (const FirmwareUpdateInfo &info : m_devices) {
        if (info.productId == productId)
            return &info;
    }
    return nullptr;
}

bool FirmwareUpdateTool::isSupportFWUpgrade(quint16 productId) const
{
    return row(productId) != nullptr;
}

bool FirmwareUpdateTool::isSupportFWUpgradeCDC(quint16 productId) const
{
    const FirmwareUpdateInfo *r = row(productId);
    return r && r->updateMethod == FirmwareUpdateInfo::SerialTransfer;
}

bool FirmwareUpdateTool::isEnhancedHIDUpgrade(quint16 productId) const
{
    const FirmwareUpdateInfo *r = row(productId);
    return r && r->updateMethod == FirmwareUpdateInfo::EnhancedHid;
}

bool FirmwareUpdateTool::isMedicalCamera(quint16 productId) const
{
    const FirmwareUpdateInfo *r = row(productId);
    return r && r->medical;
}

bool FirmwareUpdateTool::isDualLensCamera(quint16 productId) const
{
    const FirmwareUpdateInfo *r = row(productId);
    return r && r->dualLens;
}

QString FirmwareUpdateTool::getFirmwareKey(quint16 productId) const
{
    const FirmwareUpdateInfo *r = row(productId);
    return r ? r->key : QString();
}

// Differs from getFirmwareKey only for an identifier without a row: "Unknown" here, an empty
// string there.
QString FirmwareUpdateTool::getFirmwareType(quint16 productId) const
{
    const FirmwareUpdateInfo *r = row(productId);
    return r ? r->key : QStringLiteral("Unknown");
}

// The first row with the key decides, which is enough because rows sharing a key also share their
// method. 0 is outside the UpdateMethod values and means that the key has no row.
int FirmwareUpdateTool::getUpdateMethod(const QString &key) const
{
    for (const FirmwareUpdateInfo &info : m_devices) {
        if (info.key == key)
            return info.updateMethod;
    }
    return 0;
}

int FirmwareUpdateTool::getFirmwareChunkSizeType(quint16 productId) const
{
    for (const FirmwareCheckSizeInfo &info : m_packetSizes) {
        if (info.productId == productId)
            return info.packetSizeType;
    }
    // Identifiers that are not in the table, such as 0x0850 or the T612 and T602 rows, get type 1,
    // the 256-byte packets.
    return 1;
}

bool FirmwareUpdateTool::isVersionSupported(const QString &key, const QString &version) const
{
    const FirmwareSupportInfo *minimum = nullptr;
    for (const FirmwareSupportInfo &info : m_minimumVersions) {
        if (info.key == key) {
            minimum = &info;
            break;
        }
    }
    // A platform without an entry has no minimum, so any version passes.
    if (!minimum)
        return true;
    // Cuts off a bracketed suffix before splitting: "1.1.1028.0[x]" is compared as 1.1.1028.0.
    // Left in, it would turn the last field into a non-number and so into 0.
    const int tag = version.indexOf(QLatin1Char('['));
    const QStringList have = versionFields((tag < 0 ? version : version.left(tag)).trimmed());
    const QStringList need = versionFields(minimum->minimumVersion);
    for (int i = 0; i < kVersionFields; ++i) {
        // A part that is no number counts as 0.
        const int a = have.at(i).toInt();
        const int b = need.at(i).toInt();
        if (a != b)
            return a > b;
    }
    // All four fields are equal: the minimum itself is accepted.
    return true;
}

// Tests number ranges, not the device table, so 0x0805 belongs to the line (0x0805 >> 8 is 0x08)
// although it has no row. The UE box, 0x0951, has high byte 0x09 and must be named separately.
bool FirmwareUpdateTool::isKespaDevice(int vendorId, int productId) const
{
    if (vendorId != kMakerVendorId)
        return false;
    return productId == kUeBoxProductId || productId == kExtraLineProductId || (productId >> 8) == kLineBlockByte;
}
