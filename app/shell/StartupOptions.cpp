/*
 * Turns the command line into a set of start options and manages the empty marker file that
 * signals a restart. Later arguments add to earlier ones, and unknown ones are skipped.
 */
#include "StartupOptions.h"

#include "IniSettings.h"

#include <QDir>
#include <QFile>

StartupOptions StartupOptions::parse(const QStringList &arguments)
{
    StartupOptions options;
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("-show")) {
            options.showWindow = true;
        } else if (argument == QLatin1String("-noweb")) {
            options.openWebPage = false;
        } else if (argument.contains(QLatin1String("logip"))) {
            options.remoteLogSet = true;
            // "logip=host=x" gives "host"; without "=" the address is empty although remoteLogSet
            // is true.
            options.remoteLogAddress = argument.section(QLatin1Char('='), 1, 1);
        } else if (argument == QLatin1String("-extupdated")) {
            options.extUpdated = true;
            options.openWebPage = false;
        }
        // Anything else ("-console" among them) is not ours.
    }
    return options;
}

StartupOptions StartupOptions::parse(int argc, char **argv)
{
    QStringList arguments;
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parse(arguments);
}

QString StartupOptions::rebootMarkerPath()
{
    return IniSettings::folderPath() + QStringLiteral("/orbicon_reboot");
}

bool StartupOptions::writeRebootMarker()
{
    // The folder may not exist on a first run, and open() would then fail.
    QDir().mkpath(IniSettings::folderPath());
    QFile marker(rebootMarkerPath());
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    marker.close();
    return true;
}
