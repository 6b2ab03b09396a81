// The hub's Bluetooth commands (700-705): one interface for the life of the
// hub, switched to the camera's audio-class HID device before each command.

#include "LogCategories.h"
#include "UiCamera.h"
#include "Ui_UiCamera.h"

#include "BluetoothModels.h"
#include "IfBluetooth.h"
#include "IfCamera.h"
#include "UVCZirRegistry.h"
#include "UiDiagnosticForm.h"
#include "UiSettingDongleForm.h"
#include "UiSettingListForm.h"

#include <QDebug>

// Answers the hub's Bluetooth commands for the camera that a UVC id names. The methods that take
// an id first turn it into a list index, stop early when it is unknown, and reach the device
// through this helper. It makes the shared interface on first use, then reopens the HID for that
// index and selects the audio transport each time, so one command's target never carries over to
// the next. Lookups answer comma-separated text that starts with the id.
IfBluetooth *UiCamera::bluetoothFor(int cameraIndex)
{
    if (!bluetooth)
        bluetooth = new IfBluetooth(this);
    bluetooth->reOpenHid(1, cameraIndex);
    bluetooth->setTransport(IfBluetooth::AudioHid);
    return bluetooth;
}

void UiCamera::pairBtDevice(const QString &uvcId, bool pair)
{
    const int index = findCameraIndex(uvcId);
    if (index < 0)
        return;
    IfBluetooth *bt = bluetoothFor(index);
    if (pair) {
        // Pairing is asked for whether or not the link answered.
        bt->enableLink(index);
        bt->startPairing(index);
    } else {
        bt->clearPairedDevices(index);
    }
}

// Answers "id,name". Each failure after the id still gives the bare "id,", so a reader can split
// at the comma either way.
QString UiCamera::getPairedBtDevice(const QString &uvcId)
{
    const QString head = uvcId + QLatin1Char(',');
    const int index = findCameraIndex(uvcId);
    if (index < 0)
        return head;
    IfBluetooth *bt = bluetoothFor(index);
    int state = IfBluetooth::LinkOff;
    // Names are read only from a connected link; getBluetoothStatus is looser and counts each
    // state but LinkOff as linked.
    if (bt->getLinkState(&state, index) != 0 || state != IfBluetooth::LinkConnected)
        return head;
    QString name1, name2, name3, name4;
    if (bt->getPairedDevicesHid(name1, name2, name3, name4, index) != 0)
        return head;
    return head + (!name1.isEmpty() ? name1 : name2);
}

QString UiCamera::getBluetoothSupport(const QString &uvcId)
{
    const int index = findCameraIndex(uvcId);
    if (index < 0)
        return QString();
    int support = 0;
    const QString name = deviceList.at(index).name;
    switch (BluetoothModels::supportRule(name)) {
    case BluetoothModels::SupportRule::None:
    case BluetoothModels::SupportRule::NoModule:
        break;
    case BluetoothModels::SupportRule::ReadModule: {
        int value = -1;
        // The device reports support as 0, so value starts at -1: a read that leaves it untouched
        // cannot pass for support.
        support = bluetoothFor(index)->getSupportState(&value, index) == 0 && value == 0 ? 1 : 0;
        break;
    }
    case BluetoothModels::SupportRule::Option: {
        int value = 0;
        if (!camera || camera->getOptionCmd(QStringLiteral("bt_support"), &value, true, index) != 0)
            value = 0;
        // The option's own number is answered here, not reduced to 0 or 1.
        support = value;
        qCDebug(lcHub) << "getBluetoothStatus bt_support" << support;
        break;
    }
    }
    return QStringLiteral("%1,%2").arg(uvcId).arg(support);
}

QString UiCamera::getBluetoothStatus(const QString &uvcId)
{
    const int index = findCameraIndex(uvcId);
    if (index < 0)
        return QString();
    int state = IfBluetooth::LinkOff;
    bluetoothFor(index)->getLinkState(&state, index);
    const int linked = state != IfBluetooth::LinkOff ? 1 : 0;
    qCDebug(lcHub) << "getBluetoothStatus" << state << linked;
    return QStringLiteral("%1,%2").arg(uvcId).arg(linked);
}

// Answers -1 for an unknown id, otherwise the result of disableLink or startPairing; that of
// enableLink is not passed on.
int UiCamera::setBtLinkState(const QString &uvcId, int linked)
{
    const int index = findCameraIndex(uvcId);
    if (index < 0)
        return -1;
    IfBluetooth *bt = bluetoothFor(index);
    if (linked == 0)
        return bt->disableLink(index);
    bt->enableLink(index);
    return bt->startPairing(index);
}

// The dongle page and the list of the devices its scans find.
void UiCamera::createDonglePages()
{
    UiSettingDongleForm *d = new UiSettingDongleForm(ui->widgetSetting);
    UiSettingListForm *l = new UiSettingListForm(ui->widgetSetting);
    settingDongleForm = d;
    settingListForm = l;
    setPage(Page::SettingDongle, d);
    setPage(Page::SettingList, l);
}
