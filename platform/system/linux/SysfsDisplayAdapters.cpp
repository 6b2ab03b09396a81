/*
 * Goes through the DRM cards in sysfs, follows each card's driver link and stops at the first one
 * bound to a DisplayLink driver.
 */
#include "SysfsDisplayAdapters.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

SysfsDisplayAdapters::SysfsDisplayAdapters(const QString &sysfsRoot)
    : root(sysfsRoot)
{
}

bool SysfsDisplayAdapters::displayLinkConnected()
{
    const QDir drm(root + QStringLiteral("/class/drm"));
    // Only the cards themselves; their connectors ("card0-HDMI-A-1") share the device.
    static const QRegularExpression card(QStringLiteral("^card[0-9]+$"));
    const QStringList entries = drm.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : entries) {
        if (!card.match(name).hasMatch())
            continue;
        // The link's target ends in the driver's name, so ".../drivers/evdi" gives "evdi". A card
        // without the link gives an empty name and matches nothing.
        const QFileInfo driver(drm.filePath(name + QStringLiteral("/device/driver")));
        const QString bound = QFileInfo(driver.symLinkTarget()).fileName();
        if (bound == QLatin1String("evdi") || bound == QLatin1String("udl"))
            return true;
    }
    return false;
}
