/*
 * Describes the computer in short texts, read afresh on each call, as the object stores nothing
 * itself. Processor and memory facts come from the shared MachineFacts object, system version
 * numbers from SystemVersion.
 */
#include "ComputerInfo.h"

#include "SystemVersion.h"
#include "system/MachineFacts.h"

#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

QString ComputerInfo::countryName() const
{
    return QLocale::countryToString(QLocale().country());
}

QString ComputerInfo::localeName() const
{
    return QLocale().name();
}

QString ComputerInfo::osVersionText() const
{
    return QStringLiteral("MAC %1.%2.%3")
        .arg(SystemVersion::majorVersion())
        .arg(SystemVersion::minorVersion())
        .arg(SystemVersion::patchVersion());
}

QString ComputerInfo::cpuBrand() const
{
    return MachineFacts::shared()->cpuBrand();
}

QString ComputerInfo::coreCount() const
{
    MachineFacts *facts = MachineFacts::shared();
    // Falls back from the online count to the configured one and then to 1, so the text is never
    // zero or negative.
    int cores = facts->onlineProcessors();
    if (cores <= 0)
        cores = facts->configuredProcessors();
    if (cores <= 0)
        cores = 1;
    return QString::number(cores);
}

QString ComputerInfo::memoryText() const
{
    // Whole megabytes, rounded down: 17179869184 bytes give "16384MB".
    return QString::number(MachineFacts::shared()->physicalMemoryBytes() / (1024 * 1024)) + QStringLiteral("MB");
}

QString ComputerInfo::screenResolution() const
{
    // A primary screen needs a QGuiApplication; under a plain QCoreApplication the cast gives null
    // and the text becomes "0x0".
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::primaryScreen()
        : nullptr;
    if (!screen)
        return QStringLiteral("0x0");
    // Turns the logical size into pixels: 1440x900 at ratio 2 gives "2880x1800".
    const QSize size = screen->geometry().size() * screen->devicePixelRatio();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString ComputerInfo::userAgentPlatform() const
{
    return QStringLiteral("Macintosh; Intel Mac OS X %1_%2_%3")
        .arg(SystemVersion::majorVersion())
        .arg(SystemVersion::minorVersion())
        .arg(SystemVersion::patchVersion());
}
