#pragma once

#include <QString>

// The application's standard error (where platform-side classes write) in
// "VedURILog_%d.txt", four files in rotation in the log folder.
class LogManager
{
public:
    // Creates the log folder with its parents and deletes the helpers'
    // shared "VedURILog.txt".
    static void initialize();

    // Picks or rotates the current file and reopens standard error on it,
    // appending. Called once a second.
    static void redirectLogToDocuments();

    static constexpr qint64 kSizeLimit = 5000000;
    static constexpr int kLineLimit = 60000;

    // The number of parts the file's text splits into at line breaks; 0 when
    // it cannot be read or is not UTF-8.
    static int lineCount(const QString &path);

    static int currentIndex();
    // Forgets the chosen index, as at process start (tests).
    static void resetForNewRun();
};
