#pragma once

#include "FirmwareIntervals.h"
#include "KespaZirFWUpdaterGlobal.h"

#include <QString>
#include <QStringList>

// How the package of one firmware platform is unpacked and checked. The
// packages are tar archives holding update/product.sh, which names the
// platform. Runs on the package check's pool thread.
class KESPAZIRFWUPDATER_EXPORT FirmwareUnpackStrategy
{
public:
    explicit FirmwareUnpackStrategy(const FirmwareIntervals &intervals = FirmwareIntervals());
    virtual ~FirmwareUnpackStrategy();

    virtual bool unpackFirmware(const QString &file, QString &outDir) = 0;
    virtual bool verifyFirmwareContent(const QString &dir, const QString &type);

    // The package's folder inside the private work folder:
    // "firmware_update_" + the MD5 of the path.
    QString generateTempPath(const QString &file) const;
    bool unzipFile(const QString &file, const QString &dir);

    // The private folder (mode 0700) that holds the packages' folders; empty
    // when it cannot be made ours.
    static QString workFolder();
    // The system's tar, by absolute path.
    static QString tarProgram();
    // A member listing (tar -tP names, tar -tvP lines, in the same order) is
    // safe to unpack when every member is a plain file or folder whose name
    // stays inside and the declared sizes stay within the cap; *rejected
    // says why not, and stays empty when the two lists do not agree.
    static bool listingIsSafe(const QByteArray &names, const QByteArray &verbose, QString *rejected = nullptr);
    // Why the last unpackFirmware refused the package; empty when it did not.
    QString refusalReason() const { return m_refusal; }

private:
    // Runs tar with the arguments; false, with the reasons logged, unless it
    // started, ended in time and exited with 0.
    bool runTar(const QStringList &arguments, QByteArray *standardOutput);
    // The archive's members must stay inside the folder: no absolute or ".."
    // names, no links, devices or other special files.
    bool membersAreSafe(const QString &file, qint64 *declaredBytes);

    const FirmwareIntervals m_intervals;
    QString m_refusal;
};
