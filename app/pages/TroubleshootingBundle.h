#pragma once

#include <QFile>
#include <QString>
#include <QTextStream>

class IfDiagnostic;

// The parts the diagnostics pages share when they make a troubleshooting
// bundle: the "result.txt" report and the archiver run.
namespace TroubleshootingBundle {

// Writes each line of a bundle's text file with CR LF in UTF-8.
class CrLfWriter
{
public:
    explicit CrLfWriter(QFile *file)
        : stream(file)
    {
        stream.setCodec("UTF-8");
    }
    void line(const QString &text) { stream << text << "\r\n"; }
    void flush() { stream.flush(); }

private:
    QTextStream stream;
};

// The longest the archiver may run before it is stopped.
constexpr int kArchiverWaitMs = 20000;

// Writes the report (CPU load, device lists, serial number, lens record; CR
// LF lines) to "<folder>/result.txt"; false when the file cannot be written.
bool writeReport(IfDiagnostic *diagnostic, const QString &folder);

// Runs the archiver by absolute path with "-r -j archive folder" and waits
// for it, at most kArchiverWaitMs; true when it ended with status 0.
bool runArchiver(const QString &program, const QString &archive, const QString &folder);

} // namespace TroubleshootingBundle
