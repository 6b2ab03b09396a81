#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// One audio capture device (an input the system can record from).
struct AudioCaptureDeviceInfo
{
    QString uniqueId;
    QString localizedName;
    bool isValid() const { return !uniqueId.isEmpty(); }
};

// A session that records one audio input to a file. didStartRunning comes
// on the GUI thread after startRunning(), as a notification would.
class AudioRecordingSession : public QObject
{
    Q_OBJECT
public:
    using FinishedHandler = std::function<void(const QString &path, const QString &error)>;

    explicit AudioRecordingSession(QObject *parent = nullptr) : QObject(parent) {}

    virtual bool addInput(const QString &uniqueId, QString *error) = 0;
    virtual bool addFileOutput() = 0;
    virtual bool hasInputs() const = 0;
    virtual bool hasOutputs() const = 0;
    virtual void removeInputs() = 0;
    virtual void removeOutputs() = 0;
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    virtual bool isRunning() const = 0;

    // fileType "m4a": AAC in an MPEG-4 container.
    virtual bool startRecordingToFile(const QString &path, const QString &fileType, FinishedHandler finished) = 0;
    virtual void stopRecording() = 0;
    virtual bool isRecording() const = 0;
    // The average power of each channel of the file output, in dB.
    virtual QList<float> averagePowerLevels() const = 0;

signals:
    void didStartRunning();
};

// Audio capture devices, recording sessions and playback of a file.
class AudioCaptureBackend
{
public:
    virtual ~AudioCaptureBackend();

    using Factory = AudioCaptureBackend *(*)();

    // The process's back end: the one set with setShared, otherwise the one
    // the registered factory made on first use.
    static AudioCaptureBackend *shared();
    // Replaces it (not owned); null restores the installed one.
    static void setShared(AudioCaptureBackend *backend);
    // Registers the factory of the process's back end (Platform::install()).
    static void install(Factory factory);

    virtual QList<AudioCaptureDeviceInfo> audioCaptureDevices() const = 0;
    virtual AudioCaptureDeviceInfo defaultAudioCaptureDevice() const = 0;
    virtual AudioRecordingSession *createSession(QObject *parent = nullptr) = 0;
    // Plays the file once more than `loops` times at that volume; false when it cannot be opened.
    virtual bool playFile(const QString &path, int loops, float volume, QString *error) = 0;
};
