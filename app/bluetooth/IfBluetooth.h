#pragma once

#include <QObject>
#include <QString>

// The Bluetooth module of a device: link on and off, link state, module
// texts, the names of the connected and the remembered devices, clearing the
// pair memory, pairing, the support report and the MAC address. The module
// answers on one of two transports, chosen per object: audio-class HID
// reports (1) or extension-unit selectors (0). Results are 0 on success and
// -1 on failure. GUI thread only; the camera object of the index is looked
// up in the registry for every operation, and each request blocks until the
// device answers.
class IfBluetooth : public QObject
{
    Q_OBJECT
public:
    enum Transport { ExtensionUnit = 0, AudioHid = 1 };
    enum LinkState { LinkOff = 0, LinkIdle = 1, LinkPairing = 2, LinkConnected = 3 };
    static constexpr int kTextLength = 30;
    static constexpr int kMacLength = 28;
    static constexpr int kDefaultCamera = 255;

    explicit IfBluetooth(QObject *parent = nullptr);

    void setTransport(int transport) { m_transport = transport; }
    int transport() const { return m_transport; }
    // Switches the camera object's HID access: 1 the audio-class device, 0 the video one.
    void reOpenHid(int type, int zirIndex);

    int enableLink(int zirIndex);
    int disableLink(int zirIndex);
    // Writes *state only on success.
    int getLinkState(int *state, int zirIndex);
    // The two 30-byte module texts, copied as they are.
    int getModuleInfo(char first[kTextLength], char second[kTextLength]);
    // The connected and the remembered names over the extension unit; a name
    // that was not read keeps its value.
    int getPairedDevices(QString &name1, QString &name2, QString &name3, QString &name4);
    int getRememberedDevices(QString &name1, QString &name2, QString &name3, QString &name4);
    // The connected names over HID: name1 and name2; name3 and name4 are never written.
    int getPairedDevicesHid(QString &name1, QString &name2, QString &name3, QString &name4, int zirIndex);
    int clearPairedDevices(int zirIndex);
    int startPairing(int zirIndex);
    // HID only: the support byte (0: a working module).
    int getSupportState(int *value, int zirIndex);
    // HID only, default camera: the MAC address text of up to 28 bytes.
    int getMacAddress(char mac[kMacLength]);

    // One 30-byte name entry of an extension-unit reply: flag '0' UTF-8, '1'
    // UTF-16BE; false for any other flag (no name).
    static bool decodeEntry(const unsigned char *entry, QString *name);

private:
    int readNames(int firstSelector, QString &name1, QString &name2, QString &name3, QString &name4);
    bool namesReadable(int zirIndex);
    int writeSwitch(int hidReport, int selector, int value, int zirIndex);

    int m_transport = ExtensionUnit;
};
