#pragma once

#include <QString>
#include <QStringList>

// Installs an application package over the running installation: the
// package is a bzip2-compressed tar archive of the application tree (bin/
// with the programs, Resources/ with their resources). It stands in for the
// desktop's copy of a signed application bundle into the applications
// folder, and for opening its installer package.
//
// The archive is listed first and refused when a member would land outside
// bin/ or Resources/; it is unpacked by /usr/bin/tar (an argument list,
// exit code and time limit checked) into a fresh private folder, whose tree
// is checked again (no link pointing out of it, nothing but folders, files
// and links, bin/Orbicon present). The tree is then copied into a staging
// folder inside the prefix, compared with what was unpacked, and swapped in
// by renames; a failure at any step leaves the installed tree as it was.
// Blocks the calling thread; any thread.
class AppInstaller
{
public:
    static QString tarProgram();
    static constexpr int kTimeLimitMs = 300000;
    // Beside bin/ and Resources/ in the prefix, so the swaps are renames on
    // one file system.
    static QString stagingName();
    static QString previousName();

    explicit AppInstaller(const QString &prefix);

    // Where the private unpacking folder is made; the updater folder unless set.
    void setWorkFolder(const QString &folder) { workFolder = folder; }
    void setTimeLimit(int ms) { timeLimitMs = ms; }

    bool install(const QString &archive);
    QString errorString() const { return error; }
    // The unpacking command line of the last install (program and arguments).
    QString unpackCommand() const { return unpackLine; }

    // A member name of the package that may be unpacked: relative, no ".."
    // step, under bin/ or Resources/ (a leading "./" aside).
    static bool isAllowedMember(const QString &name);

private:
    bool runTar(const QStringList &arguments, QByteArray *out);
    bool checkUnpackedTree(const QString &root);
    bool stage(const QString &unpacked, const QString &staging);
    bool swapIn(const QString &staging, const QString &previous);
    bool prepareOwnFolder(const QString &path, bool clearLeftover);
    bool failWith(const QString &why);

    QString prefix;
    QString workFolder;
    int timeLimitMs = kTimeLimitMs;
    QString error;
    QString unpackLine;
};
