#pragma once

#include <QString>
#include <QThread>

#include <atomic>

// Polls a HALO80 speakerphone for the current talker's coordinate and its
// 3-D tracking switch over JSON options, and hands what it reads on as text.
// Lives on the thread that made it; run() polls on its own thread.
class USBMicHandler : public QThread
{
    Q_OBJECT
public:
    explicit USBMicHandler(int zirId);
    // Stops the poll and waits for the thread (one pass at most).
    ~USBMicHandler() override;

    // One option read; the value is everything after the reply's first ":".
    int readOption(const QString &name, QString *value, int tag);
    // Reads "ado_coord" once; starts the thread when that worked.
    bool startIfSupported();

    // Time between two passes; 500 ms unless a test makes it shorter.
    void setPassIntervalMs(int ms) { m_passIntervalMs.store(ms); }
    int trackingEnabled() const { return m_trackingEnabled.load(); }

signals:
    void coordinateReceived(QString json);

public slots:
    void stop();
    void pause();
    void resume();

protected:
    void run() override;

private:
    bool readTracking(int *value);

    const int m_zirId;
    std::atomic<int> m_trackingEnabled{0};
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_paused{false};
    std::atomic<int> m_passIntervalMs{500};
};
