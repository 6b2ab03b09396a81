/*
 * Turns a device's "video" configuration into a simulated camera that keeps its capture state and
 * renders its frames. The world calls the factory set up by registerWith(), which goes through
 * fromJson() and starts from the defaults of defaultFor(). Sessions then call renderFrame(), which
 * takes its viewpoint from the device's UVC facet at that moment. Formats and frame durations
 * change only between lockForConfiguration() and unlockForConfiguration(). The mutable state is
 * guarded by m_lock, which is not recursive, so notifyChanged() is called after it is released.
 */
#include "SimVideoFacet.h"

#include "sim/SimDevice.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

const QString SimVideoFacet::Key = QStringLiteral("video");

namespace {
// [value, timescale]; anything else keeps the fallback.
CaptureDuration durationFromJson(const QJsonValue &v, const CaptureDuration &fallback)
{
    // A missing or non-array value becomes an empty array and so takes the fallback. [1, 30] means
    // 1/30 of a second; a timescale of zero or less is refused because it is the divisor.
    const QJsonArray a = v.toArray();
    if (a.size() != 2 || a.at(1).toInt() <= 0)
        return fallback;
    return CaptureDuration {qint64(a.at(0).toDouble()), qint32(a.at(1).toInt())};
}

// Writes *ok on every path, so ok must not be null. "ARGB" has to be matched before the length
// test: it is four characters itself and would otherwise be packed into a code of its own.
quint32 subtypeFromText(const QString &text, bool *ok)
{
    *ok = true;
    if (text == QLatin1String("32") || text.compare(QLatin1String("ARGB"), Qt::CaseInsensitive) == 0)
        return PixelFormat::ARGB32;
    if (text.size() != 4) {
        *ok = false;
        return 0;
    }
    const QByteArray b = text.toLatin1();
    return PixelFormat::fourcc(b[0], b[1], b[2], b[3]);
}

QString defaultModelId(const SimDevice &device)
{
    return QStringLiteral("UVC Camera VendorID_%1 ProductID_%2").arg(device.vendorId()).arg(device.productId());
}
} // namespace

// Order matters: m_activeIndex starts at 0, so a default camera begins with 640x360 MJPEG active.
QList<CaptureFormat> SimVideoFacet::defaultFormats()
{
    return {{640, 360, PixelFormat::MJPEG, 5, 30, {}},
            {1280, 720, PixelFormat::MJPEG, 5, 30, {}},
            {1920, 1080, PixelFormat::MJPEG, 5, 30, {}},
            {1920, 1080, PixelFormat::NV12, 5, 30, {}}};
}

std::unique_ptr<SimVideoFacet> SimVideoFacet::defaultFor(const SimDevice &device)
{
    auto f = std::make_unique<SimVideoFacet>();
    f->m_formats = defaultFormats();
    f->m_modelId = defaultModelId(device);
    // Only the pointer is kept. The UVC facet is looked up through it at each use, so it need not
    // exist yet.
    f->m_device = &device;
    return f;
}

// Keys that are absent keep the defaults. Returns null, with the reason in *error if given, when
// the configuration is not an object or one of its formats is unusable.
std::unique_ptr<SimVideoFacet> SimVideoFacet::fromJson(const QJsonValue &config, const SimDevice &device, QString *error)
{
    std::unique_ptr<SimVideoFacet> f = defaultFor(device);
    // Either boolean, false included, gives the default camera.
    if (config.isBool())
        return f;
    if (!config.isObject()) {
        if (error)
            *error = QStringLiteral("not an object");
        return nullptr;
    }
    const QJsonObject o = config.toObject();
    // A "formats" entry replaces the default list instead of extending it. If it is empty,
    // activeFormat() returns a default-constructed format and setActiveFormat() finds nothing to
    // select.
    if (o.contains(QStringLiteral("formats"))) {
        f->m_formats.clear();
        for (const QJsonValue &v : o.value(QStringLiteral("formats")).toArray()) {
            const QJsonObject fo = v.toObject();
            CaptureFormat fmt;
            bool ok = false;
            fmt.width = fo.value(QStringLiteral("width")).toInt();
            fmt.height = fo.value(QStringLiteral("height")).toInt();
            fmt.subtype = subtypeFromText(fo.value(QStringLiteral("subtype")).toString(QStringLiteral("dmb1")), &ok);
            fmt.minFrameRate = fo.value(QStringLiteral("minFrameRate")).toDouble(5);
            fmt.maxFrameRate = fo.value(QStringLiteral("maxFrameRate")).toDouble(30);
            for (const QJsonValue &rv : fo.value(QStringLiteral("frameRateRanges")).toArray()) {
                const QJsonObject ro = rv.toObject();
                // Bounds left out come from the format's own rates. between() supplies the
                // durations, and those given in the configuration then override them one by one.
                CaptureFrameRateRange range = CaptureFrameRateRange::between(ro.value(QStringLiteral("min")).toDouble(fmt.minFrameRate),
                                                                             ro.value(QStringLiteral("max")).toDouble(fmt.maxFrameRate));
                range.minFrameDuration = durationFromJson(ro.value(QStringLiteral("minFrameDuration")), range.minFrameDuration);
                range.maxFrameDuration = durationFromJson(ro.value(QStringLiteral("maxFrameDuration")), range.maxFrameDuration);
                fmt.ranges.append(range);
            }
            // One bad format rejects the whole configuration. A missing or fractional size reads
            // as 0 and fails here. Width and height have separate limits, so 7680x4320 passes but
            // 4320x7680 does not.
            if (!ok || fmt.width <= 0 || fmt.height <= 0 || fmt.width > 7680 || fmt.height > 4320) {
                if (error)
                    *error = QStringLiteral("a format needs a size up to 7680x4320 and a four-character subtype");
                return nullptr;
            }
            f->m_formats.append(fmt);
        }
    }
    f->m_modelId = o.value(QStringLiteral("modelId")).toString(f->m_modelId);
    f->m_stalled = o.value(QStringLiteral("stalled")).toBool(false);
    const QJsonArray solid = o.value(QStringLiteral("solidYCbCr")).toArray();
    // Anything but three entries leaves the moving picture on. Values are clamped to a byte: [300,
    // -5, 80] becomes 255, 0, 80.
    if (solid.size() == 3) {
        f->m_solid = true;
        for (int i = 0; i < 3; ++i)
            f->m_solidYCbCr[i] = quint8(qBound(0, solid.at(i).toInt(), 255));
    }
    f->m_lockFails = o.value(QStringLiteral("lockFails")).toBool(false);
    return f;
}

void SimVideoFacet::registerWith(SimWorld *world)
{
    world->registerFacetType(Key, [](const QJsonValue &config, SimDevice &device) -> std::unique_ptr<SimFacet> {
        QString error;
        std::unique_ptr<SimVideoFacet> f = fromJson(config, device, &error);
        // The reason is known only here, so it is logged with the device's id before null is
        // returned.
        if (!f)
            qWarning("[sim] device %s: video: %s", qPrintable(device.uniqueId()), qPrintable(error));
        return f;
    });
}

// Reads the fields directly under one lock; calling activeFormat() or isLocked() from here would
// lock m_lock twice and hang.
QJsonValue SimVideoFacet::state() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QJsonObject o;
    o.insert(QStringLiteral("streaming"), m_streaming > 0);
    const CaptureFormat active = m_formats.value(m_activeIndex);
    QJsonObject format;
    format.insert(QStringLiteral("width"), active.width);
    format.insert(QStringLiteral("height"), active.height);
    format.insert(QStringLiteral("subtype"), PixelFormat::name(active.subtype).remove(QLatin1Char('\'')));
    o.insert(QStringLiteral("activeFormat"), format);
    o.insert(QStringLiteral("activeMinFrameDuration"), m_activeMin.text());
    o.insert(QStringLiteral("activeMaxFrameDuration"), m_activeMax.text());
    o.insert(QStringLiteral("configurationLocked"), m_locked);
    return o;
}

QList<CaptureFormat> SimVideoFacet::formats() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_formats;
}

QString SimVideoFacet::modelId() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_modelId;
}

bool SimVideoFacet::isStalled() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stalled;
}

// Sends no notification, as state() does not include this flag. Sessions ask isStalled() before
// each frame, so the change takes effect with the next one.
void SimVideoFacet::setStalled(bool stalled)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_stalled = stalled;
}

// Counts streams, as several sessions may capture the device. Two starts give 2, one stop leaves 1
// and the camera still streaming; a surplus stop stays at 0.
void SimVideoFacet::setStreaming(bool on)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_streaming = qMax(0, m_streaming + (on ? 1 : -1));
    }
    // Outside the block above, so that a listener can call state() without hanging on m_lock.
    notifyChanged();
}

bool SimVideoFacet::isStreaming() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_streaming > 0;
}

// Axes without a value are left out of the map, and viewFrom() then keeps the home view for them.
TestPattern::View SimVideoFacet::view() const
{
    const SimUvcFacet *uvc = m_device ? m_device->facet<SimUvcFacet>() : nullptr;
    if (!uvc)
        return TestPattern::View();
    QMap<QString, qint64> position;
    for (const char *axis : {"pan", "tilt", "zoom"}) {
        if (uvc->hasValue(QLatin1String(axis)))
            position.insert(QLatin1String(axis), uvc->value(QLatin1String(axis)));
    }
    return viewFrom(position);
}

// Shared by the live view and the stored presets. The divisors are doubles, so a pan of 64 gives
// 64 / 128 = 0.5 of a picture width.
TestPattern::View SimVideoFacet::viewFrom(const QMap<QString, qint64> &position) const
{
    TestPattern::View v;
    if (position.contains(QStringLiteral("pan")))
        v.panX = position.value(QStringLiteral("pan")) / kPanPerWidth;
    if (position.contains(QStringLiteral("tilt")))
        v.tiltY = position.value(QStringLiteral("tilt")) / kTiltPerHeight;
    const SimUvcFacet *uvc = m_device ? m_device->facet<SimUvcFacet>() : nullptr;
    qint64 min = 0, max = 0;
    // The zoom is clamped to the device's range and mapped linearly onto 1 to kMaxScale. With a
    // range of 100 to 500, a zoom of 300 gives 1 + 3 * 200 / 400 = 2.5. Requiring max > min avoids
    // a division by zero.
    if (uvc && position.contains(QStringLiteral("zoom")) && uvc->valueRange(QStringLiteral("zoom"), &min, &max) && max > min)
        v.scale = 1 + (kMaxScale - 1) * double(qBound(min, position.value(QStringLiteral("zoom")), max) - min) / double(max - min);
    return v;
}

// Returns an empty array when the device has no UVC facet, the preset is not stored or the JPEG
// cannot be written.
QByteArray SimVideoFacet::presetPicture(int preset) const
{
    const SimUvcFacet *uvc = m_device ? m_device->facet<SimUvcFacet>() : nullptr;
    if (!uvc)
        return QByteArray();
    const QMap<int, SimUvcFacet::Position> presets = uvc->presets();
    if (!presets.contains(preset))
        return QByteArray();
    // The frame index is fixed at 0, so the moving parts do not make two pictures of one preset
    // differ.
    const TestPattern::Image img = TestPattern::render(0, kPresetPictureWidth, kPresetPictureHeight, PixelFormat::ARGB32, 0,
                                                       viewFrom(presets.value(preset).values));
    QImage picture(img.width, img.height, QImage::Format_RGB888);
    const TestPattern::Plane &plane = img.planes.first();
    for (int y = 0; y < img.height; ++y) {
        const uchar *from = reinterpret_cast<const uchar *>(img.bytes.constData()) + plane.offset + y * plane.bytesPerRow;
        // Both sides are addressed row by row, because QImage pads its rows to four bytes and the
        // plane has its own bytesPerRow.
        uchar *to = picture.scanLine(y);
        for (int x = 0; x < img.width; ++x) {
            // A R G B in memory.
            to[x * 3] = from[x * 4 + 1];
            to[x * 3 + 1] = from[x * 4 + 2];
            to[x * 3 + 2] = from[x * 4 + 3];
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    return picture.save(&buffer, "JPEG", 85) ? jpeg : QByteArray();
}

// Renders at the size and subtype the caller asks for, not those of the active format. A solid
// colour is painted over the finished picture, which keeps the plane layout; row padding is not
// touched.
TestPattern::Image SimVideoFacet::renderFrame(quint64 index, int width, int height, quint32 subtype, int rowPadding) const
{
    TestPattern::Image img = TestPattern::render(index, width, height, subtype, rowPadding, view());
    if (!m_solid)
        return img;
    auto *bytes = reinterpret_cast<quint8 *>(img.bytes.data());
    const bool nv12 = img.subtype == PixelFormat::NV12 || img.subtype == PixelFormat::NV12Full;
    for (int p = 0; p < img.planes.size(); ++p) {
        const TestPattern::Plane &plane = img.planes.at(p);
        for (int y = 0; y < plane.height; ++y) {
            quint8 *row = bytes + plane.offset + y * plane.bytesPerRow;
            for (int x = 0; x < plane.width; ++x) {
                // The bytes per step of x depend on the layout. With solidYCbCr [60, 70, 80], ARGB
                // pixels become 255, 60, 60, 60. NV12 gets 60 throughout its first plane and the
                // pair 70, 80 for each step in its second. Otherwise each plane takes one value,
                // and qMin keeps the index inside the array.
                if (img.subtype == PixelFormat::ARGB32) {
                    // Grey of the luma: enough to tell pictures apart.
                    row[x * 4] = 255;
                    row[x * 4 + 1] = row[x * 4 + 2] = row[x * 4 + 3] = m_solidYCbCr[0];
                } else if (nv12 && p == 1) {
                    row[x * 2] = m_solidYCbCr[1];
                    row[x * 2 + 1] = m_solidYCbCr[2];
                } else {
                    row[x] = m_solidYCbCr[qMin(p, 2)];
                }
            }
        }
    }
    return img;
}

// Fails at once instead of waiting when the lock is held. No owner is recorded, so a second call
// from the same client is refused as well.
bool SimVideoFacet::lockForConfiguration(QString *error)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_lockFails || m_locked) {
            if (error)
                *error = m_lockFails ? QStringLiteral("the device is in use by another client")
                                     : QStringLiteral("the device is already locked");
            return false;
        }
        m_locked = true;
    }
    notifyChanged();
    return true;
}

void SimVideoFacet::unlockForConfiguration()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_locked = false;
    }
    notifyChanged();
}

bool SimVideoFacet::isLocked() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_locked;
}

// Affects later lock attempts only; a lock already held stays until unlockForConfiguration().
void SimVideoFacet::setLockFails(bool fails)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lockFails = fails;
}

CaptureFormat SimVideoFacet::activeFormat() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_formats.value(m_activeIndex);
}

// Needs the configuration lock and a format equal to one in m_formats. On failure nothing changes
// and no notification is sent.
bool SimVideoFacet::setActiveFormat(const CaptureFormat &format)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const int at = m_formats.indexOf(format);
        if (!m_locked || at < 0)
            return false;
        m_activeIndex = at;
        // A new format drops the durations chosen for the old one.
        m_activeMin = CaptureDuration {};
        m_activeMax = CaptureDuration {};
    }
    notifyChanged();
    return true;
}

// Call this after setActiveFormat(), which resets both durations, even when it selects the same
// format again.
bool SimVideoFacet::setActiveFrameDurations(const CaptureDuration &minDuration, const CaptureDuration &maxDuration)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_locked)
            return false;
        m_activeMin = minDuration;
        m_activeMax = maxDuration;
    }
    notifyChanged();
    return true;
}

// A default CaptureDuration means that none has been chosen since the active format was last set.
CaptureDuration SimVideoFacet::activeMinFrameDuration() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_activeMin;
}

CaptureDuration SimVideoFacet::activeMaxFrameDuration() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_activeMax;
}
