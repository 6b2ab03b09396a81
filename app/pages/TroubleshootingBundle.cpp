/*
 * Writes the text report of a bundle and packs a finished work folder into an archive. Both
 * functions keep no state between calls and block the calling thread. The report leaves out a
 * value whose read fails, so a missing device shortens the text instead of failing the bundle. The
 * archiver run is limited in time and turns each kind of failure into a log line and false.
 */
#include "TroubleshootingBundle.h"

#include "IfDiagnostic.h"
#include "LogCategories.h"
#include "MacAppService.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <sys/stat.h>


bool TroubleshootingBundle::writeReport(IfDiagnostic *diagnostic, const QString &folder)
{
    // The lists and the load are gathered before the file is opened, so a slow device read does
    // not hold a half-written report open.
    const QStringList video = diagnostic->getVideoDeviceList();
    const QStringList inputs = diagnostic->getAudioDeviceList(0);
    const QStringList outputs = diagnostic->getAudioDeviceList(1);
    const float cpu = MacAppService::getCPULoading();
    QFile file(QStringLiteral("%1/result.txt").arg(folder));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    TroubleshootingBundle::CrLfWriter out(&file);
    out.line(QStringLiteral("CPU Loading : %1 ").arg(double(cpu), 0, 'g'));
    out.line(QStringLiteral("Video Device : "));
    for (const QString &v : video)
        out.line(v);
    out.line(QStringLiteral("Audio Input Device : "));
    for (const QString &a : inputs)
        out.line(a);
    out.line(QStringLiteral("Audio Output Device : "));
    for (const QString &a : outputs)
        out.line(a);
    QString serial;
    if (diagnostic->getSerialNumber(&serial) == 0)
        out.line(QStringLiteral("Current Device SN : %1").arg(serial));
    int value = 0;
    if (diagnostic->getFocusCount(&value) == 0)
        out.line(QStringLiteral("Camera Focus Count : %1").arg(value));
    if (diagnostic->getOperationDuration(&value) == 0)
        out.line(QStringLiteral("Camera Operation Duration : %1(Sec)").arg(value));
    int fValue = 0, backlash = 0, piZoom = 0, piFocus = 0, barcodeZoom = 0, barcodeFocus = 0;
    quint16 points[7] = {};
    if (diagnostic->getLensInfo(&fValue, &backlash, points, &piZoom, &piFocus, &barcodeZoom, &barcodeFocus) == 0) {
        const QString pad(16, QLatin1Char(' '));
        out.line(QStringLiteral("Camera Len info : FVALUE %1 BACKLASH %2 ").arg(fValue).arg(backlash));
        out.line(pad + QStringLiteral(": PI_ZOOM %1 PI_FOCUS %2 ").arg(piZoom).arg(piFocus));
        out.line(pad + QStringLiteral(": BARCODE_PI_ZOOM %1 BARCODE_PI_FOCUS %2 ").arg(barcodeZoom).arg(barcodeFocus));
        QString seven = pad + QStringLiteral(": SEVEN_POINT :");
        for (int i = 0; i < 7; ++i)
            seven += (i ? QStringLiteral(" ") : QString()) + QString::number(points[i]);
        out.line(seven);
    }
    out.flush();
    return true;
}

namespace {

// The archive holds the logs: the archiver makes it the user's alone.
class PrivateArchiver : public QProcess
{
protected:
    // Runs in the child between fork and exec, so the application's own mask stays as it is. A
    // file asked for with mode 0666 is created as 0600.
    void setupChildProcess() override { ::umask(077); }
};

} // namespace

bool TroubleshootingBundle::runArchiver(const QString &program, const QString &archive, const QString &folder)
{
    PrivateArchiver zip;
    zip.setProgram(program);
    zip.setArguments({QStringLiteral("-r"), QStringLiteral("-j"), archive, folder});
    // Error output joins the normal output, so the readAll in the failure message below holds
    // both.
    zip.setProcessChannelMode(QProcess::MergedChannels);
    zip.start();
    if (!zip.waitForStarted()) {
        qCWarning(lcHub, "bundle: cannot run %s", qPrintable(program));
        return false;
    }
    if (!zip.waitForFinished(kArchiverWaitMs)) {
        zip.kill();
        // The second wait collects the killed child before the QProcess object is destroyed.
        zip.waitForFinished();
        qCWarning(lcHub, "bundle: %s took too long", qPrintable(program));
        return false;
    }
    if (zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0) {
        qCWarning(lcHub, "bundle: %s failed (%d): %s", qPrintable(program), zip.exitCode(), zip.readAll().constData());
        return false;
    }
    // The mask acts on newly created files alone; this also narrows an archive that was already
    // there.
    QFile::setPermissions(archive, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}
