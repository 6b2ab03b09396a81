#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>

class PcmOutput;
class QIODevice;

// Plays the speakerphone's microphone packets into the virtual microphone
// ("Auxiliary kit (Zolt VMic Device)"): each slot call is one receive
// indication of whole packets or a fragment of one; headers are checked and
// the PCM after them is written. Without the device nothing is written.
class VdAudioOutput : public QObject
{
    Q_OBJECT
public:
    static const QString VMicDeviceName;
    static constexpr int PushBufferBytes = 1048576;

    explicit VdAudioOutput(QObject *parent = nullptr);
    ~VdAudioOutput() override;

    bool deviceFound() const { return m_deviceFound; }
    PcmOutput *output() const { return m_output; }
    int latestInputLength() const;
    // Bytes of a fragment waiting for the rest of its packet.
    int pendingFragmentBytes() const;

public slots:
    void onupdateVMicRawData(QByteArray data);

private:
    void writePcm(const char *packet);

    PcmOutput *m_output = nullptr;
    QIODevice *m_device = nullptr;
    bool m_deviceFound = false;

    mutable QMutex m_lock;
    int m_latestLength = 0;
    QByteArray m_assembly;
    QByteArray m_lastGood;
};
