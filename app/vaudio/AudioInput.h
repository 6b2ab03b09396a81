#pragma once

#include "WASSpkSrc.h"

#include <QByteArray>
#include <QObject>

// Fans the virtual speaker's buffers out: dataReady to the TCP sender,
// dataReadyQBAry to the speakerphone bridge, in that order.
class AudioInput : public QObject
{
    Q_OBJECT
public:
    AudioInput(const QString &deviceName, QObject *parent = nullptr);
    ~AudioInput() override;

    WASSpkSrc *source() const { return m_source; }

signals:
    void dataReady(QByteArray data);
    void dataReadyQBAry(QByteArray data, bool enableVspkDataStream);
    void dataReadyByte(BYTE *data);

public slots:
    // Neither start nor stop gates the buffers.
    void onStartWASAPI(bool isNeedStartWASAPI);
    void readyWASAPIReadAry(QByteArray mystrAry, bool enableVspkDataStream);
    void readyWASAPIReadByte(BYTE *mystrChar);
    void readyRead() {}

private:
    WASSpkSrc *m_source;
};
