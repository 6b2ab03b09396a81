#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class IfConvertAVI;
class IfSpeakerPhone;

// The camera hub's movie recording: names the file from the local time,
// proves the folder writable, runs one IfConvertAVI at a time with the
// speakerphone audio object of camera 255 as its audio source, and every
// 5 s rolls a file of 2 GiB or more over to its numbered follow-on while
// the volume has room. GUI thread, except recordFrameCallback, which comes
// from the audio source's thread.
class HubRecorder : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kRollOverBytes = 2147483648LL;
    static constexpr qint64 kMinFreeBytes = 4000000000LL;
    static constexpr int kCheckMs = 5000;

    // How large the recording is and how much room its volume has; the
    // file system unless a test sets one.
    struct FileProbe
    {
        std::function<qint64(const QString &path)> fileSize;
        std::function<qint64(const QString &path)> freeBytes;
    };

    explicit HubRecorder(QObject *hub = nullptr);
    ~HubRecorder() override;

    // start not 0: a new recording into folder (0, or -1 when the folder
    // cannot take the file); 0: stops the recording (0).
    int setRecording(int start, const QString &folder);
    // The audio source's callback: format block (byte count, channels at
    // byte 6, sample rate at byte 12) and the PCM bytes.
    static void recordFrameCallback(void *unused, const unsigned char *format, const unsigned char *data);
    void onRecordTimeout();

    void setProbe(FileProbe probe);
    void setNow(std::function<QDateTime()> now) { clockNow = std::move(now); }

    bool isRecording() const { return convert != nullptr; }
    QString currentPath() const;
    IfConvertAVI *controller() const { return convert; }
    bool isChecking() const { return recordTimer.isActive(); }

private:
    void addAudio(const unsigned char *format, const unsigned char *data);
    void stopCurrent();

    mutable QMutex recordLock; // guards convert against the audio thread
    IfConvertAVI *convert = nullptr;
    IfSpeakerPhone *audioSource = nullptr;
    QTimer recordTimer;
    FileProbe probe;
    std::function<QDateTime()> clockNow;
};
