#include "CaptureTypes.h"

QString PixelFormat::name(quint32 subtype)
{
    if (subtype == ARGB32)
        return QStringLiteral("32");
    QString text;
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
