#pragma once

#include "FirmwareIntervals.h"
#include "KespaZirFWUpdater.h"
#include "KespaZirFWUpdaterGlobal.h"

#include "serial/SerialPortCatalogue.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <functional>

// Sends one firmware file to a camera of the professional line over its USB
// serial port: N-byte packets {command, length, 0, 0, 0, payload} with one
// packet in flight, then the device's MD5 of what it got, the trigger, the
// flashing progress and the reboot wait. Driven by the port's notifications
// and timers in the thread that owns it; reports through four signals.
class KESPAZIRFWUPDATER_EXPORT SerialUpdater : public QObject
{
    Q_OBJECT
public:
    enum CDCConnectionType { Direct = 0, ViaUEbox = 1 };
    enum CDCFWUpdateType { CameraStandardUpdate = 0, UEboxUpdate = 1, RemoteDestinationUpdate = 2 };
    // 1: 256-byte packets; any other value: 128-byte packets.
    enum CDCFWBlockSize { Block128 = 0, Block256 = 1 };
    enum CDCISPCommand {
        CDC_ISP_CMD_FILE_START = 0,
        CDC_ISP_CMD_FILE_DATA = 1,
        CDC_ISP_CMD_FILE_END = 2,
        CDC_ISP_CMD_FILE_TEST = 3, // never sent: the wait for the device's MD5
        CDC_ISP_CMD_FW_UPDATE = 4,
        CDC_ISP_CMD_PROGRESS = 5,
        CDC_ISP_CMD_ACT_MD5SUM = 6,
        CDC_ISP_CMD_ACT_ISP = 7,
        CDC_ISP_CMD_ACT_PROGRESS = 8,
        CDC_ISP_CMD_DEST_LOCAL = 9,
        CDC_ISP_CMD_DEST_REMOTE_1 = 10,
        CDC_ISP_CMD_DEST_REMOTE_2 = 11,
        CDC_ISP_CMD_MAX = 12,
        CDC_ISP_CMD_NONE = 13,
    };
    enum UpdateStep {
        FindingSerialPort = 0,
        OpeningSerialPort,
        SendingFileStart,
        TransferringFile,
        SendingFileEnd,
        VerifyingMd5,
        TriggeringUpdate,
        MonitoringProgress,
        WaitingForReboot,
        UpdateCompleted,
    };
    static constexpr int kNoCommand = -1;
    static constexpr int kHeaderSize = 5;
    static constexpr int kReplySize = 256;
    static constexpr int kProgressEvery = 10000;
    // What the port keeps of a device's bytes until they are read: replies
    // are one short read each, and a device that floods the line meets its
    // push-back instead of growing memory.
    static constexpr int kReadBufferBytes = 16 * kReplySize;

    explicit SerialUpdater(const FirmwareIntervals &intervals = FirmwareIntervals(), QObject *parent = nullptr);
    ~SerialUpdater() override;

    void setVIDPID(quint16 vendorId, quint16 productId);
    void setFirmwareChunkSize(int blockSize);
    void setDeviceConnectType(int connectionType);
    void setUpdateType(int updateType);

    bool findSerialPort();
    bool openSerialPort();
    bool writeFileAndUpgrade(const QString &path);
    void closeAndRelease();

    QString getFileMD5Hash(const QString &path);
    static int getChunkSize(int blockSize);
    bool isTargetDevice(const SerialPortEntry &port) const;
    int determineErrorCode() const;
    int checkUEBoxUpdateCommand() const;
    qint64 readData(char *buffer);

    void setSerialUpdateStatus(KespaZirFWUpdater::FirmwareUpdateStatus status);
    KespaZirFWUpdater::FirmwareUpdateStatus getSerialUpdateStatus() const { return m_serialStatus; }

    static QString CDCConnectionTypeToString(int type);
    static QString CDCFWUpdateTypeToString(int type);
    static QString stepToString(int step);
    QString commandName(int command) const { return m_commandNames.value(command); }

    quint16 vendorId() const { return m_vendorId; }
    quint16 productId() const { return m_productId; }
    int commandState() const { return m_commandState; }
    bool isPortOpen() const { return m_port.isOpen(); }

signals:
    void passMessage(const QString &msg);
    void passProgress(int percentage);
    void finishUpgrade(bool success, int errorCode);
    void statusChanged(KespaZirFWUpdater::FirmwareUpdateStatus newStatus);

public slots:
    void processWriteFile();
    void triggerISP();
    void processUpdate();
    void handleBytesWritten(qint64 bytes);
    void handleTimeout();
    void handleReadyRead();
    void handleSerialError(QSerialPort::SerialPortError error);
    void handleRebootTimeout();

private:
    static QList<QPair<int, QString>> initializeItems();
    void setCurrentStep(UpdateStep step);
    void logPortInfo(const SerialPortEntry &port);
    void sendCommand(int command);
    bool writeData(int index);
    void processFailed();
    void completeUpdate();
    float transferPercent() const;
    bool lineHungUp() const;
    void takeEarlyReply();
    // Reads a progress reply: its first byte, logged.
    unsigned int readProgressReply();
    // One pending single shot of the transfer; closeAndRelease() drops it so
    // a late step never reaches the next transfer.
    void schedule(int ms, void (SerialUpdater::*step)());

    const FirmwareIntervals m_intervals;
    quint16 m_vendorId = 0;
    quint16 m_productId = 0;
    SerialPortEntry m_portInfo;
    bool m_portFound = false;
    QSerialPort m_port;
    QFile m_file;
    QTimer m_writeTimer;
    qint64 m_fileSize = 0;
    qint64 m_remaining = 0;
    QByteArray m_send;
    int m_commandState = kNoCommand;
    int m_packetIndex = 0;
    bool m_pause = false;
    QByteArray m_receive;
    int m_pollCount = 0;
    unsigned int m_lastProgress = 0;
    int m_blockSize = Block256;
    int m_updateType = CameraStandardUpdate;
    int m_connectionType = Direct;
    QMap<int, QString> m_commandNames;
    QTimer m_rebootTimer;
    KespaZirFWUpdater::FirmwareUpdateStatus m_serialStatus = KespaZirFWUpdater::Idle;
    UpdateStep m_currentStep = FindingSerialPort;
    QString m_localMd5;
    // Bytes of the packet in flight the port has not reported written yet:
    // a packet counts once all of it is out.
    qint64 m_unwritten = 0;
    QTimer m_stepTimer;
    void (SerialUpdater::*m_step)() = nullptr;
};
