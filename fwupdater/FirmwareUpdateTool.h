#pragma once

#include "KespaZirFWUpdaterGlobal.h"

#include <QList>
#include <QObject>
#include <QString>

// One camera of the professional line: its firmware platform and how it is updated.
struct KESPAZIRFWUPDATER_EXPORT FirmwareUpdateInfo
{
    enum UpdateMethod { OtherRoad = 1, SerialTransfer = 2, EnhancedHid = 3 };
    quint16 productId = 0;
    QString key;
    int updateMethod = 0;
    bool medical = false;
    bool dualLens = false;
};

// The lowest firmware version a platform takes.
struct KESPAZIRFWUPDATER_EXPORT FirmwareSupportInfo
{
    QString key;
    QString minimumVersion;
};

// Packet size of the serial transfer: CDCFWBlockSize (1: 256 bytes, else 128).
struct KESPAZIRFWUPDATER_EXPORT FirmwareCheckSizeInfo
{
    quint16 productId = 0;
    int packetSizeType = 1;
};

// The cameras of the professional line by USB product identifier. Filled once
// in the constructor and never changed, so every query may run on any thread.
class KESPAZIRFWUPDATER_EXPORT FirmwareUpdateTool : public QObject
{
    Q_OBJECT
public:
    // The maker's USB vendor identifier and the line's block of product
    // identifiers (high byte).
    static constexpr int kMakerVendorId = 0x34a1;
    static constexpr int kLineBlockByte = 0x08;
    // The UE box (J46J row) and a camera of the line without a row; both
    // outside the block.
    static constexpr quint16 kUeBoxProductId = 0x0951;
    static constexpr quint16 kExtraLineProductId = 0x0952;
    // Listed for its packet size only.
    static constexpr quint16 kPacketSizeOnlyProductId = 0x0860;

    FirmwareUpdateTool();

    bool isSupportFWUpgrade(quint16 productId) const;
    bool isSupportFWUpgradeCDC(quint16 productId) const;
    bool isEnhancedHIDUpgrade(quint16 productId) const;
    bool isMedicalCamera(quint16 productId) const;
    bool isDualLensCamera(quint16 productId) const;
    QString getFirmwareKey(quint16 productId) const;
    QString getFirmwareType(quint16 productId) const;
    int getUpdateMethod(const QString &key) const;
    int getFirmwareChunkSizeType(quint16 productId) const;
    bool isVersionSupported(const QString &key, const QString &version) const;
    bool isKespaDevice(int vendorId, int productId) const;

    QList<FirmwareUpdateInfo> deviceTable() const { return m_devices; }
    QList<FirmwareSupportInfo> minimumVersions() const { return m_minimumVersions; }
    QList<FirmwareCheckSizeInfo> packetSizeTable() const { return m_packetSizes; }

private:
    const FirmwareUpdateInfo *row(quint16 productId) const;

    QList<FirmwareUpdateInfo> m_devices;
    QList<FirmwareSupportInfo> m_minimumVersions;
    QList<FirmwareCheckSizeInfo> m_packetSizes;
};
