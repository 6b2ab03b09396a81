#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// The Zoltlink dongle's command set over general HID reports of the default
// camera object (report 2, tag 17, a sub-command and its data): scan for
// nearby devices and deliver each one found, the pairing state, the paired
// device's address and name, pairing by address and unpairing. Results are 0
// on success and -1 on failure. GUI thread only; every operation writes and
// reads synchronously.
class IfDongleBT : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPaired = 4;
    static constexpr int kScanTickMs = 1000;
    static constexpr int kScanTicks = 50;

    explicit IfDongleBT(QObject *parent = nullptr);

    int setScan(int on);
    // Writes the dongle's pairing state; unchanged without a device or an echo.
    void getState(int &state);
    int getPairedDevice(QString &name, QString &address);
    int pairDevice(const QString &address);
    int unpairDevice();

    QTimer *scanTimer() { return &timer; }
    int scanTicks() const { return ticks; }

    // The address text of six bytes: lower-case hex pairs joined by "-".
    static QString addressText(const unsigned char *bytes);
    // The six bytes of an address text; missing or non-hex parts give 0.
    static QByteArray addressBytes(const QString &text);

public slots:
    void onScanTimerTick();

signals:
    void revScanDev(QString devName, QString devMac);

private:
    struct Reply
    {
        bool ok = false;
        unsigned char bytes[18] = {};
    };
    bool send(int subCommand, const QByteArray &data);
    Reply read(int subCommand);
    // Reads up to 22 replies until one echoes the sub-command; the last one read.
    Reply readEcho(int subCommand, bool *echoed);
    static QString nameText(const unsigned char *first, const Reply *second);

    QTimer timer;
    int ticks = 0;
};
