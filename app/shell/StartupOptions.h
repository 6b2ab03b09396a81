#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of one start of the application. Read once,
// before the application object exists.
struct StartupOptions
{
    bool showWindow = false;   // "-show": the window is shown, the page is not opened
    bool openWebPage = true;   // cleared by "-noweb" and "-extupdated"
    bool extUpdated = false;   // "-extupdated": restarted after an extension update
    bool remoteLogSet = false; // an argument holding "logip" was given
    QString remoteLogAddress;  // its text between the first and second "="

    // The arguments after the program name, each compared exactly.
    static StartupOptions parse(const QStringList &arguments);
    static StartupOptions parse(int argc, char **argv);

    // <Documents>/Zolt/Zolt_Tevo/orbicon_reboot, left empty for the web page
    // to see that the application restarted itself.
    static QString rebootMarkerPath();
    // Creates (or empties) the marker; a failure is ignored by the caller.
    static bool writeRebootMarker();
};
