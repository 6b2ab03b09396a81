#pragma once

#include "MacOpenCVWrapper.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

// The keystone corrector of the preview: holds the quadrilateral that
// correction straightens and corrects 1920x1080 frames with it. The
// automatic scan needs the AI package's detector program, which this
// platform never starts: a scan start reports a memory shortfall and every
// scan-status query fails. Lives on the GUI thread with its widget.
class IfVZirProcess : public QObject
{
    Q_OBJECT
public:
    explicit IfVZirProcess(QObject *parent = nullptr);

    // Automatic mode not 0: the full-frame quad everywhere; else a copy of
    // the given list (empty turns correction off).
    void setVertices(const QList<QPoint> &vertices, int automaticMode);
    unsigned char *doCorrection(unsigned char *frame, int width, int height);
    int startDetector();
    void stopDetector();
    // Takes over the vertices of "Stage1" or "Stage2" and judges them.
    bool checkAutoscanVertices(const QString &stage);

    QList<QPoint> vertices() const { return current; }
    QList<QPoint> stage1() const { return stage1List; }
    QList<QPoint> stage2() const { return stage2List; }
    bool detectorPresent() const { return detectorExists; }
    static QList<QPoint> fullFrameQuad();

private:
    QList<QPoint> current;
    QList<QPoint> stage1List;
    QList<QPoint> stage2List;
    int automaticMode = 0;
    QString detectorPath;
    bool detectorExists = false;
    int detectorMemory = 0;
    MacOpenCVBridge bridge;
};
