#pragma once

#include "SimFacet.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class SimWorld;

// The firmware side of a simulated camera: the ISP unit (extension-unit kind
// 1, selectors 1-6) over UVC and over the vendor HID road (report [8, 0x10,
// selector, record], answered [9, 0x10, selector, record]), the version
// record (kind 1, selector 20, 32 bytes), video in use (kind 1, selector 11,
// when "inUse" is given or set),
// the camera and speaker versions (kind 2, selector 13, 12 bytes), the power
// record (kind 3, selector 5, 2 bytes), the vendor HID update codes
// (answered with the status in byte 1 on the ISP report stream), the
// microcontroller's boot protocol, and reprogramming on world time.
//
// A firmware file or image of this world starts "ZOLTFW <model> <version>\n";
// the device takes a file whose model is its own or one of "accepts", and
// after its reboot (a detach and a re-attach) reports that version.
//
// Devices-file entry ("firmware"), every member optional:
//   { "version": "1.0.12", "cameraVersion": "01.02", "speakerVersion": "00.00",
//     "expansion": "0000.A183.0000.0000", "accepts": ["RLV46"],
//     "power": true, "inUse": false, "status": 0, "statusText": "",
//     "capacity": 67108864, "reprogramMs": 3000, "rebootMs": 1000,
//     "mcuPassword": "<24 hex digits>",
//     "fault": "none" | "ispFileErr" | "reprogramError" | "vanish" | "imageFail",
//     "vanishAfterBlocks": 3, "imageFailType": 0 }
// Its state: "version", "status" and, once a file was taken, "receivedFile"
// with its "name", "size" and "sha256".
// Which requests it answers: on a device with this facet the UVC facet hands
// it those units and selectors first (claimsUvc), and the HID facet hands it
// the vendor reports it knows (answerHid) before its own rules.
class SimFirmwareFacet : public SimFacet
{
public:
    enum IspStatus { Ready = 0, Reprogram = 3, Progress = 4, RebootReady = 5, Error = 6 };
    enum class Fault { None, IspFileErr, ReprogramError, Vanish, ImageFail };

    static const QString Key;
    static std::unique_ptr<SimFirmwareFacet> fromJson(const QJsonValue &config, const SimDevice &device, QString *error);
    static void registerWith(SimWorld *world);

    QString key() const override { return Key; }
    QJsonValue state() const override;
    void advanceTime(int ms) override;

    // UVC: whether this facet answers the request, then the answer (false: a stall).
    bool claimsUvc(int unit, int selector, int length) const override;
    bool handleUvc(bool set, int unit, int selector, int length, QByteArray &data) override;
    // HID: the replies to one output report; false when the report is not the facet's.
    bool answerHid(int interfaceIndex, const QByteArray &report, QList<QByteArray> *replies) override;

    // The firmware version text; a write of the version record sets it too.
    QString version() const;
    void setVersion(const QString &version);
    void setPower(bool on);
    void setInUse(bool on);
    void setFault(Fault fault, int detail = 0);
    // The status record the device answers while nothing runs.
    void setStatus(int status, const QString &text);
    int status() const;

    // A 4-byte read of selector 5 switches the camera to its serial port;
    // the handler (none: the read succeeds) answers whether it did.
    using SerialSwitch = std::function<bool()>;
    void setSerialSwitchHandler(SerialSwitch handler);
    int serialSwitches() const;

    // What the device received, for the tests.
    QByteArray receivedFile() const;         // the last ISP file acknowledged, cut to its size
    QStringList receivedFileNames() const;   // every ISP file acknowledged, in order
    QByteArray image(int type) const;        // the last image of a type written
    QByteArray mcuBoot() const;              // the boot program loaded into RAM
    QByteArray mcuProgram() const;           // the microcontroller program written
    // What the device did, in order: "isp <name>", "image <type>", "mcu",
    // "reprogram", "reboot".
    QStringList events() const;
    void clearEvents();

private:
    struct Mcu
    {
        enum Step { Off, Sync, RamCommand, Password, RamHeader, BootData, BootSum, ProgHeader, Records, Done };
        Step step = Off;
        int bootSize = 0;
        QByteArray ram;
        int records = 0;
        QByteArray program;
        QByteArray pendingRecord;
        int reply = -1; // the byte the MCU sent back last, -1: none
    };

    QByteArray ispAnswer(int selector, int length) const;
    bool ispWrite(int selector, const QByteArray &record, bool *vanish);
    bool answerHidReport(const QByteArray &report, QList<QByteArray> *replies);
    QByteArray statusRecord() const;
    int updateCode(const QByteArray &report, bool *reboot);
    void mcuExchange(const QByteArray &bytes);
    void mcuData(quint32 a, const QByteArray &bytes);
    bool acceptsHeader(const QByteArray &file, QString *version) const;
    void scheduleVanish();

    int m_ispUnit = 5, m_versionUnit = 6, m_powerUnit = 7;
    mutable std::mutex m_lock;
    QString m_model;
    QStringList m_accepts;
    QString m_version, m_pendingVersion;
    QByteArray m_cameraVersion, m_speakerVersion, m_expansion;
    bool m_power = true, m_inUse = false;
    bool m_answersInUse = false; // video in use comes from the UVC table unless given here
    int m_status = Ready;
    QString m_statusText;
    int m_idleStatus = Ready;
    QString m_idleStatusText;
    int m_progress = 0;
    qint64 m_capacity = 64 * 1024 * 1024;
    int m_reprogramMs = 3000, m_rebootMs = 1000;
    int m_elapsed = 0;
    bool m_rebootPending = false;
    int m_rebootIn = 0;
    Fault m_fault = Fault::None;
    int m_faultDetail = 0;
    bool m_vanished = false;
    QByteArray m_mcuPassword;
    SerialSwitch m_serialSwitch;
    int m_serialSwitches = 0;

    // The ISP transfer under way.
    QByteArray m_fileName;
    qint64 m_fileSize = 0;
    QByteArray m_receiving;
    int m_blocks = 0;
    QByteArray m_startAck, m_endAck, m_lastBlock;
    QByteArray m_received;
    QString m_receivedSha256;
    QStringList m_receivedNames;
    bool m_fileAccepted = false;

    QMap<int, QByteArray> m_images;
    QMap<int, QByteArray> m_imageWriting;
    QSet<int> m_imageRefused;
    Mcu m_mcu;
    QStringList m_events;
};
