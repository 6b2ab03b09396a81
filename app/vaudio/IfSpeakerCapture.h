#pragma once

#include "IfBase.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

class PcmOutput;
class QIODevice;

// Plays the virtual speaker's PCM on a maker speaker: the first output
// device whose name contains the speaker name. The name is empty until set;
// while it is empty nothing is opened or played.
class IfSpeakerCapture : public IfBase
{
    Q_OBJECT
public:
    // A non-empty first text waits for the speaker name, once a second,
    // 1 time when quick and 6 times otherwise, then checks again 5 s later.
    IfSpeakerCapture(const QString &first, const QString &second, bool quick, QObject *parent = nullptr);
    ~IfSpeakerCapture() override;

    QString speakerName() const { return m_speakerName; }
    // A new name closes the stream; the next buffer looks for its device.
    void setSpeakerName(const QString &name);
    bool isReady() const { return m_ready; }
    bool isCheckPending() const { return m_checkTimer.isActive(); }
    PcmOutput *output() const { return m_output; }

public slots:
    void readyWASAPIReadAry(QByteArray dataAry, bool enableVspkDataStream, int sampleRate);
    void onCheckZoltSpeaker();

private:
    void closeStream();
    bool openStream(int sampleRate);

    bool m_ready = false;
    bool m_searched = false;
    QString m_speakerName;
    QString m_first;
    QString m_second;
    QTimer m_checkTimer;
    PcmOutput *m_output = nullptr;
    QIODevice *m_device = nullptr;
};
