#pragma once

#include "ConvertFrame.h"

#include <QObject>
#include <QString>
#include <QTimer>

class IfCodec;
class IfLoadAndDecode;
class IfSaveAndEncode;

// One recording into one QuickTime file: owns the codec and its three
// workers (intake, encoder, writer, each in its own thread) and wires them.
// Lives in the thread that makes it (the hub's GUI thread); addFrame may be
// called from any thread, one at a time (the hub's recording lock).
class IfConvertAVI : public QObject
{
    Q_OBJECT
public:
    IfConvertAVI(const QString &inputPath, const QString &outputPath, const QString &baseName, uint layout,
                 QObject *parent = nullptr);
    ~IfConvertAVI() override;

    void addFrame(ConvertFrame *frame);
    // Blocks until the file is finished: the queued pictures are composed,
    // encoded and written, then the trailer.
    void stopConvert();
    QString getOutputName() const;
    QString getSourceName() const { return baseName; }
    void setLayout(int layout);

    // The next file's name after outputPath; empty without ".mov" after its first character.
    static QString followOnName(const QString &outputPath, const QString &baseName);

    QString path() const { return outputPath; }
    bool isProgressRunning() const { return progressTimer.isActive(); }
    int completePercent() const { return int(complete); }
    int secondsLeft() const { return leftTime; }
    IfCodec *codecObject() const { return codec; }
    IfLoadAndDecode *intake() const { return loader; }

signals:
    void sendProgress(uint passTime, uint complete, uint leftTime);
    void sendLoadComplete();
    void receivedComplete(COMPLETE_CODE code);
    void receivedFrame(ConvertFrame *frame);
    void resetLayout(int layout);

public slots:
    void onTimeout();
    void onSendProgress(uint complete, uint leftTime);
    void onSendComplete(COMPLETE_CODE code);

private:
    IfCodec *codec = nullptr;
    IfLoadAndDecode *loader = nullptr;
    IfSaveAndEncode *encoder = nullptr;
    IfSaveAndEncode *writer = nullptr;
    QTimer progressTimer;
    QString outputPath;
    QString baseName;
    quint32 startTime = 0;
    quint32 complete = 0;
    qint32 leftTime = -1;
    int layout = 0;
};
