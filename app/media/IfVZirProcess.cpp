/*
 * Keeps the quadrilateral that doCorrection hands to the OpenCV bridge with each frame. It is
 * replaced by setVertices or by checkAutoscanVertices, which copies in a stage's list; the stage
 * lists are filled only by setVertices in automatic mode.
 */
#include "IfVZirProcess.h"

#include "LogCategories.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kDetectorMemoryNeeded = 3072;

} // namespace

IfVZirProcess::IfVZirProcess(QObject *parent)
    : QObject(parent)
{
    // The package's relative paths (detector, archiver) start at the
    // application's folder.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    detectorPath = QStringLiteral("OrbiconAIPackage/AI_whiteboard_detection.exe");
    const QFileInfo info(QCoreApplication::applicationDirPath() + QLatin1Char('/') + detectorPath);
    detectorExists = info.exists() && info.isFile();
    qCDebug(lcMedia) << "exe file path:" << detectorPath;
    qCDebug(lcMedia) << "file_exists??  " << (detectorExists ? "true" : "false");
}

// Clockwise from the top left; checkAutoscanVertices relies on index 2 being the bottom right.
QList<QPoint> IfVZirProcess::fullFrameQuad()
{
    return {QPoint(0, 0), QPoint(1920, 0), QPoint(1920, 1080), QPoint(0, 1080)};
}

void IfVZirProcess::setVertices(const QList<QPoint> &vertices, int mode)
{
    automaticMode = mode;
    current.clear();
    if (mode != 0) {
        current = stage1List = stage2List = fullFrameQuad();
        return;
    }
    current = vertices;
}

unsigned char *IfVZirProcess::doCorrection(unsigned char *frame, int width, int height)
{
    return bridge.doCorrection(frame, width, height, current);
}

// detectorMemory stays 0, so the shortfall is 3072 - 0 = 3072.
int IfVZirProcess::startDetector()
{
    return detectorMemory < kDetectorMemoryNeeded ? kDetectorMemoryNeeded - detectorMemory : 0;
}

void IfVZirProcess::stopDetector()
{
}

// The stage's list becomes current before it is judged, so a rejected quad still applies to later
// frames; an unknown stage changes nothing.
bool IfVZirProcess::checkAutoscanVertices(const QString &stage)
{
    qCDebug(lcMedia) << "this is checkAutoscanVertices(): " << "verticeList: " << current;
    if (stage == QLatin1String("Stage2")) {
        current = stage2List;
    } else if (stage == QLatin1String("Stage1")) {
        current = stage1List;
    } else {
        qCDebug(lcMedia) << "not 'Stage1' or  'Stage2' ";
        return false;
    }
    if (current.size() != 4)
        return false;
    const QPoint p0 = current.at(0);
    const QPoint p2 = current.at(2);
    if (p0.y() == 0 && p2 == QPoint(0, 0))
        return false;
    // The full frame means nothing was detected: after automatic mode both stages hold (0,0) to
    // (1920,1080) and end here.
    if (p0 == QPoint(0, 0) && p2 == QPoint(1920, 1080))
        return false;
    return true;
}
