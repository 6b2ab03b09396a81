#pragma once

#include "sim/SimFacet.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class SimDevice;
class SimHidDevice;
class SimVendorHid;
class SimWorld;

// Own copy of the model profiles, kept apart from the program's model table (ModelTraits) as an independent check.
// The HID interfaces of a simulated device ("hid" in the devices file):
//   "hid": { "interfaces": [ { "productId": "0x0103", "product": "Zolt OPT47",
//                               "serialNumber": "...", "locationId": "0x14100001",
//                               "manufacturer": "Zolt" } ],
//            "replies": [ { "request": "08 11 2c", "reply": [ "09 11 2c 01" ] } ],
//            "echo": true, "openFails": false,
//            "options": { "sys_keystone_en": 0, "sys_keystone_position": "" },
//            "presetPictures": { "3": "<base64 of a JPEG>" } }
// With "options" the device speaks the maker's vendor protocol
// (SimVendorHid) with those JSON options; their values, as writes change
// them, are the facet's state ("hid": {"options": {...}}). "presetPictures"
// (with "options") are the pictures the camera sends of those presets.
// Without "interfaces" the device has one interface with its own identity.
// An output report is first offered to the device's other facets (in key
// order; see SimFacet::answerHid): a facet that claims it answers it, or
// leaves it unanswered. Otherwise it is answered by the first rule whose request bytes begin
// the report (hex, spaces ignored; interface index optional), else, with
// "echo" (the default), by the report itself with report id 9 in byte 0 -
// but a JSON option read by {"result":"ERROR"}: a device of the maker knows
// no option it was not given.
// Tests and the world push unsolicited input reports with pushInputReport().
class SimHidFacet : public SimFacet
{
public:
    struct Interface
    {
        quint32 productId = 0;
        QString product;
        QString manufacturer = QStringLiteral("Zolt");
        QString serialNumber;
        quint32 locationId = 0;
    };
    struct Rule
    {
        int interfaceIndex = -1; // -1: every interface
        QByteArray request;
        QList<QByteArray> replies;
    };
    struct SentReport
    {
        int interfaceIndex;
        int reportId;
        QByteArray bytes;
    };
    using Responder = std::function<QList<QByteArray>(int interfaceIndex, const QByteArray &outputReport)>;

    static const QString Key;
    // Makes the facet from its devices-file entry, or null with the reason.
    static std::unique_ptr<SimHidFacet> fromJson(const QJsonValue &config, const SimDevice &device, QString *error);
    // The facet a device of the maker has when its description gives none.
    static std::unique_ptr<SimHidFacet> defaultFor(const SimDevice &device);
    static void registerWith(SimWorld *world);

    QString key() const override { return Key; }
    QJsonValue state() const override;
    // The vendor protocol of a device with "options"; null without.
    SimVendorHid *vendor() const { return m_vendor.get(); }

    QList<Interface> interfaces() const;

    // Replaces the scripted replies with a function (null restores them).
    void setResponder(Responder responder);
    // Replaces them with a fresh vendor protocol the caller holds; the
    // facet answers nothing once the caller lets it go.
    std::shared_ptr<SimVendorHid> answerWithNewVendor();
    void setOpenFails(bool fails);
    bool openFails() const;

    // An input report that the device sends by itself; false when no host
    // has that interface open (the report is lost).
    bool pushInputReport(int interfaceIndex, const QByteArray &report);
    // Every output report sent to the device, oldest first.
    QList<SentReport> sentReports() const;
    void clearSentReports();

    // Used by the simulated HID devices.
    QList<QByteArray> answer(int interfaceIndex, int reportId, const QByteArray &report);
    void attachHandle(int interfaceIndex, const std::shared_ptr<SimHidDevice> &handle);

private:
    mutable std::mutex m_lock;
    QList<Interface> m_interfaces;
    QList<Rule> m_rules;
    bool m_echo = true;
    bool m_openFails = false;
    Responder m_responder;
    std::shared_ptr<SimVendorHid> m_vendor;
    QList<SentReport> m_sent;
    QList<std::weak_ptr<SimHidDevice>> m_handles;
};
