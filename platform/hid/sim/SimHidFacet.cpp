/*
 * Describes the HID side of a simulated device and decides what it replies to each output report.
 * fromJson() builds on defaultFor() and replaces what the devices file overrides. After that,
 * reports arrive in answer(), which records them and tries its sources of replies in a fixed
 * order: a responder, the device's other facets, the vendor protocol, the rules, then the echo.
 * Reports the device sends unasked take another way, through pushInputReport() to the handle that
 * attachHandle() stored. m_lock guards the responder, the sent reports and the handles, and is
 * released before code outside the facet is called with a report.
 */
#include "SimHidFacet.h"

#include "SimDongleFacet.h"
#include "SimRemoteFacet.h"

#include "sim/SimVendorHid.h"

#include "SimHidDevice.h"
#include "sim/SimDevice.h"
#include "sim/SimWorld.h"

#include <QJsonArray>
#include <QJsonObject>

const QString SimHidFacet::Key = QStringLiteral("hid");

namespace {

// Accepts a JSON number or a string, decimal unless it starts with 0x: "0x0103" gives 259, "0103"
// gives 103. When the text does not parse, *out keeps its old value.
bool readNumber(const QJsonValue &v, quint32 *out)
{
    if (v.isDouble()) {
        *out = quint32(v.toDouble());
        return true;
    }
    bool ok = false;
    const QString s = v.toString().trimmed();
    const quint32 n = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2).toUInt(&ok, 16) : s.toUInt(&ok);
    if (ok)
        *out = n;
    return ok;
}

// Turns text such as "09 11 2c 01" into four bytes. An empty string succeeds with no bytes, so a
// caller that needs some must check for that itself.
bool readHex(const QJsonValue &v, QByteArray *out)
{
    if (!v.isString())
        return false;
    QString text = v.toString();
    text.remove(QLatin1Char(' '));
    if (text.size() % 2)
        return false;
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    if (bytes.size() * 2 != text.size())
        return false;
    *out = bytes;
    return true;
}

} // namespace

std::unique_ptr<SimHidFacet> SimHidFacet::defaultFor(const SimDevice &device)
{
    auto facet = std::make_unique<SimHidFacet>();
    Interface i;
    i.productId = device.productId();
    i.product = device.name();
    i.serialNumber = device.serialNumber();
    i.locationId = device.locationId();
    facet->m_interfaces.append(i);
    return facet;
}

std::unique_ptr<SimHidFacet> SimHidFacet::fromJson(const QJsonValue &config, const SimDevice &device, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::unique_ptr<SimHidFacet>();
    };
    // A plain boolean is accepted too: toObject() makes it an empty object, so the default
    // interface, the echo and a working open all stay.
    if (!config.isObject() && !config.isBool())
        return fail(QStringLiteral("not an object"));
    std::unique_ptr<SimHidFacet> facet = defaultFor(device);
    const QJsonObject o = config.toObject();

    if (o.contains(QStringLiteral("interfaces"))) {
        // A given list replaces the default interface, even when it is empty; the device then has
        // no HID interface.
        facet->m_interfaces.clear();
        const QJsonArray list = o.value(QStringLiteral("interfaces")).toArray();
        int n = 0;
        for (const QJsonValue &v : list) {
            const QJsonObject io = v.toObject();
            Interface i;
            i.productId = device.productId();
            i.product = device.name();
            i.serialNumber = device.serialNumber();
            // Counting up from the device's location keeps the default ids apart: with 0x14100001,
            // the third interface gets 0x14100003.
            i.locationId = device.locationId() + quint32(n);
            quint32 number = 0;
            if (io.contains(QStringLiteral("productId"))) {
                if (!readNumber(io.value(QStringLiteral("productId")), &number))
                    return fail(QStringLiteral("interface %1: bad productId").arg(n));
                i.productId = number;
            }
            if (io.contains(QStringLiteral("locationId"))) {
                if (!readNumber(io.value(QStringLiteral("locationId")), &number))
                    return fail(QStringLiteral("interface %1: bad locationId").arg(n));
                i.locationId = number;
            }
            // A missing or non-string value falls back to the default already in i.
            i.product = io.value(QStringLiteral("product")).toString(i.product);
            i.serialNumber = io.value(QStringLiteral("serialNumber")).toString(i.serialNumber);
            i.manufacturer = io.value(QStringLiteral("manufacturer")).toString(i.manufacturer);
            facet->m_interfaces.append(i);
            ++n;
        }
    }
    for (const QJsonValue &v : o.value(QStringLiteral("replies")).toArray()) {
        const QJsonObject ro = v.toObject();
        Rule rule;
        // An empty request is refused because every report starts with it, so such a rule would
        // hide all rules after it.
        if (!readHex(ro.value(QStringLiteral("request")), &rule.request) || rule.request.isEmpty())
            return fail(QStringLiteral("a reply rule without a valid \"request\""));
        rule.interfaceIndex = ro.value(QStringLiteral("interface")).toInt(-1);
        const QJsonValue replies = ro.value(QStringLiteral("reply"));
        // A single string counts as a list of one. A missing "reply" becomes a null entry, which
        // readHex() refuses, while an explicit [] makes a rule that matches and stays silent.
        const QJsonArray list = replies.isArray() ? replies.toArray() : QJsonArray{replies};
        for (const QJsonValue &r : list) {
            QByteArray bytes;
            if (!readHex(r, &bytes))
                return fail(QStringLiteral("a reply that is not hexadecimal"));
            rule.replies.append(bytes);
        }
        facet->m_rules.append(rule);
    }
    if (o.contains(QStringLiteral("options"))) {
        if (!o.value(QStringLiteral("options")).isObject())
            return fail(QStringLiteral("\"options\" is not an object"));
        auto vendor = std::make_shared<SimVendorHid>();
        const QJsonObject options = o.value(QStringLiteral("options")).toObject();
        for (auto it = options.constBegin(); it != options.constEnd(); ++it)
            vendor->setOption(it.key(), it.value());
        const QJsonObject pictures = o.value(QStringLiteral("presetPictures")).toObject();
        for (auto it = pictures.constBegin(); it != pictures.constEnd(); ++it) {
            bool ok = false;
            const int preset = it.key().toInt(&ok);
            const QByteArray picture = QByteArray::fromBase64(it.value().toString().toLatin1());
            if (!ok || preset < 0 || preset > 255 || picture.isEmpty())
                return fail(QStringLiteral("preset picture \"%1\" is not a preset number with a base64 picture")
                                .arg(it.key()));
            vendor->setPresetPicture(preset, picture);
        }
        // Other presets the camera stores are drawn by the device's facets
        // (its frame source), from where it then pointed.
        const SimHidFacet *self = facet.get();
        // The raw pointer holds because the facet owns the vendor object and gives it out only as
        // a plain pointer. The owning device is looked up at each call, and without one there is
        // no picture. Otherwise the first facet with a non-empty picture wins.
        vendor->setPictureSource([self](int preset) {
            const SimDevice *owner = self->device();
            if (!owner)
                return QByteArray();
            for (const SimFacet *f : owner->facets()) {
                const QByteArray picture = f->presetPicture(preset);
                if (!picture.isEmpty())
                    return picture;
            }
            return QByteArray();
        });
        facet->m_vendor = vendor;
    }
    facet->m_echo = o.value(QStringLiteral("echo")).toBool(true);
    facet->m_openFails = o.value(QStringLiteral("openFails")).toBool(false);
    return facet;
}

QJsonValue SimHidFacet::state() const
{
    if (!m_vendor)
        return QJsonValue();
    return QJsonObject{{QStringLiteral("options"), m_vendor->options()}};
}

// Registers the dongle and remote facets as well, so one call covers the three types. A bad entry
// is logged and yields null instead of a facet.
void SimHidFacet::registerWith(SimWorld *world)
{
    SimDongleFacet::registerWith(world);
    SimRemoteFacet::registerWith(world);
    world->registerFacetType(Key, [](const QJsonValue &config, SimDevice &device) -> std::unique_ptr<SimFacet> {
        QString error;
        std::unique_ptr<SimHidFacet> f = fromJson(config, device, &error);
        if (!f)
            qWarning("[sim] device %s: hid: %s", qPrintable(device.uniqueId()), qPrintable(error));
        return f;
    });
}

QList<SimHidFacet::Interface> SimHidFacet::interfaces() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_interfaces;
}

std::shared_ptr<SimVendorHid> SimHidFacet::answerWithNewVendor()
{
    auto vendor = std::make_shared<SimVendorHid>();
    // The responder holds the vendor weakly, since a strong reference would keep it alive after
    // the caller let go. Once it is gone the responder is still set, so reports get no reply
    // instead of falling back to the rules.
    std::weak_ptr<SimVendorHid> weak = vendor;
    setResponder([weak](int iface, const QByteArray &report) {
        auto v = weak.lock();
        return v ? v->answer(iface, report) : QList<QByteArray>();
    });
    return vendor;
}

void SimHidFacet::setResponder(Responder responder)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_responder = std::move(responder);
}

void SimHidFacet::setOpenFails(bool fails)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_openFails = fails;
}

bool SimHidFacet::openFails() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_openFails;
}

QList<SimHidFacet::SentReport> SimHidFacet::sentReports() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sent;
}

void SimHidFacet::clearSentReports()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sent.clear();
}

QList<QByteArray> SimHidFacet::answer(int interfaceIndex, int reportId, const QByteArray &report)
{
    Responder responder;
    QList<QByteArray> replies;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Recorded before any reply is sought, so sentReports() also shows reports that nobody
        // answered.
        m_sent.append({interfaceIndex, reportId, report});
        // Copied so that it can run unlocked, and so that setResponder() on another thread cannot
        // replace it halfway through this report.
        responder = m_responder;
    }
    // The device's other facets (its firmware side, its speakerphone) answer
    // the reports they claim unless a test scripted the device.
    if (!responder && device()) {
        for (SimFacet *f : device()->facets()) {
            // A facet that claims the report ends the search even if it added no reply.
            if (f != this && f->answerHid(interfaceIndex, report, &replies))
                return replies;
        }
    }
    if (!responder && m_vendor) {
        // Comparing the options before and after tells a write that changed something from a read
        // or a write of the same value, which notify nobody.
        const QJsonObject before = m_vendor->options();
        replies = m_vendor->answer(interfaceIndex, report);
        // Without the facet's lock: the world asks every facet for its state.
        if (m_vendor->options() != before)
            notifyChanged();
        return replies;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!responder) {
            for (const Rule &rule : qAsConst(m_rules)) {
                // The request is matched as a prefix and the first match wins: "08 11" also
                // catches 08 11 2c, so a rule for the longer request must come earlier in the
                // file.
                if ((rule.interfaceIndex < 0 || rule.interfaceIndex == interfaceIndex) && report.startsWith(rule.request))
                    return rule.replies;
            }
            if (m_echo && !report.isEmpty()) {
                // A non-empty result here takes the place of the echo. Otherwise 08 11 2c is
                // echoed as 09 11 2c; the check for an empty report above ensures that byte 0
                // exists.
                QByteArray ack = SimVendorHid::unknownOptionReadReply(report);
                if (ack.isEmpty()) {
                    ack = report;
                    ack[0] = char(9);
                }
                replies.append(ack);
            }
            return replies;
        }
    }
    // Called without the lock: a responder may push reports itself.
    return responder(interfaceIndex, report);
}

void SimHidFacet::attachHandle(int interfaceIndex, const std::shared_ptr<SimHidDevice> &handle)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Interfaces may be attached in any order; gaps are filled with empty weak pointers, which
    // pushInputReport() treats as no handle. The index must not be negative.
    while (m_handles.size() <= interfaceIndex)
        m_handles.append(std::weak_ptr<SimHidDevice>());
    m_handles[interfaceIndex] = handle;
}

bool SimHidFacet::pushInputReport(int interfaceIndex, const QByteArray &report)
{
    std::shared_ptr<SimHidDevice> handle;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The strong reference taken here keeps the handle alive after the lock is released. The
        // lock must go first, because SimHidDevice::open() locks the handle and then the facet,
        // and the opposite order here could deadlock.
        if (interfaceIndex >= 0 && interfaceIndex < m_handles.size())
            handle = m_handles[interfaceIndex].lock();
    }
    return handle && handle->enqueueInputReport(report);
}
