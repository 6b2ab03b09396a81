#pragma once

#include <QString>
#include <QtGlobal>

// The application's Qt log: debug and warning lines go, time-stamped, to the
// agent log ("agentLog_%1.txt", lines the caller starts with "[agent]") or the application
// log ("TevoLog_%1.txt"), four files each in rotation under
// <Documents>/Zolt/Zolt_Tevo/log; with a remote address the application-log
// lines also go over TCP to that collector.

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Formats one line (printf rules) and routes it. Messages longer than 16383
// characters are dropped.
void logPrintf(int messageLength, const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);

// Append one time-stamped line (stamped now, written in call order).
void writeAgentLog(const QString &text);
void writeAppLog(const QString &text);

// From startLogWriter() on, one writer thread takes the lines from a queue
// and writes them, so a logging thread never waits for a file; before it (and
// after stopLogWriter(), which writes what is queued first) each thread
// writes its own line before returning.
void startLogWriter();
void stopLogWriter();
bool logWriterRunning();
// Returns once every line logged before the call is in its file.
void flushLog();

// The `logip` address; empty disables the remote sink.
void setRemoteLogAddress(const QString &address);
QString remoteLogAddress();

// Writes what is queued and closes both Qt-log files (at exit). The next
// line starts a new run: the starting file is chosen again.
void closeLogFiles();

// A line as the files get it: every control character before its own end
// written as "\x" and two hex digits ("\u" and four past Latin-1), so
// outside text never starts a line of its own; text without any passes
// unchanged.
QString oneLogLine(const QString &line);

// The log folder of the Qt log and of LogManager.
QString logFolderPath();
