/*
 * Turns capture values into short text and derives frame-duration ranges from frame rates. The
 * descriptions build on each other: a format names its subtype through PixelFormat::name, and a
 * range prints its bounds through CaptureDuration::text.
 */
#include "CaptureTypes.h"

QString PixelFormat::name(quint32 subtype)
{
    if (subtype == ARGB32)
        return QStringLiteral("32");
    QString text;
    // Takes the bytes from the highest down, so a code reads in the order fourcc() packed it: NV12
    // prints as '420v'.
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QChar(char((subtype >> shift) & 0xff));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString CaptureFormat::description() const
{
    return QStringLiteral("<format %1 %2x%3, %4-%5 fps>")
        .arg(PixelFormat::name(subtype))
        .arg(width)
        .arg(height)
        .arg(minFrameRate)
        .arg(maxFrameRate);
}

QString CaptureDeviceInfo::description() const
{
    return QStringLiteral("[%1][%2]").arg(localizedName, uniqueId);
}

QString CaptureDuration::text() const
{
    return isValid() ? QStringLiteral("%1/%2").arg(value).arg(timescale) : QStringLiteral("invalid");
}

CaptureFrameRateRange CaptureFrameRateRange::between(double minRate, double maxRate)
{
    // The bounds swap, as the highest rate gives the shortest duration. Adding 0.5 before the cast
    // rounds to nearest: 29.97 fps gives 33366.7, stored as 33367/1000000. A rate of zero or less
    // gives an invalid duration, which avoids the division.
    CaptureFrameRateRange r;
    r.minFrameRate = minRate;
    r.maxFrameRate = maxRate;
    // Durations in microseconds' resolution keep fractional rates exact enough.
    r.minFrameDuration = maxRate > 0 ? CaptureDuration {qint64(1000000 / maxRate + 0.5), 1000000} : CaptureDuration {};
    r.maxFrameDuration = minRate > 0 ? CaptureDuration {qint64(1000000 / minRate + 0.5), 1000000} : CaptureDuration {};
    return r;
}

QString CaptureFrameRateRange::description() const
{
    return QStringLiteral("<range %1 - %2, %3 - %4>")
        .arg(minFrameRate)
        .arg(maxFrameRate)
        .arg(minFrameDuration.text(), maxFrameDuration.text());
}

QList<CaptureFrameRateRange> CaptureFormat::frameRateRanges() const
{
    if (!ranges.isEmpty())
        return ranges;
    return {CaptureFrameRateRange::between(minFrameRate, maxFrameRate)};
}
