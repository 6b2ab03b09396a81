// The hub's device list: the combo entries, the pairing of preview channels
// with the listed cameras, and the handlers of device events and of the combo.

#include "LogCategories.h"
#include "UiCamera.h"
#include "GLWidget.h"

#include <QTimer>

#include "DeviceComboNames.h"
#include "HubFrameCallbacks.h"
#include "IfBridgeRemoteKey.h"
#include "IfStream.h"
#include "IfStreamWide.h"
#include "ModelTraits.h"
#include "RemoteModels.h"
#include "UVCZir.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDebug>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Cameras beyond this many get neither a channel nor a stream.
constexpr int kMaxStreams = 8;

} // namespace

int UiCamera::comboItemOfUniqueId(const QString &uniqueId) const
{
    for (int i = 0; i < comboDevice->count(); ++i) {
        const QVariant data = comboDevice->itemData(i);
        if (data.isValid() && data.toString() == uniqueId)
            return i;
    }
    return -1;
}

// A combo item carries its record's unique id, so the list position is found
// through it: devices without an entry leave no gap between the two indexes.
int UiCamera::listIndexOfComboItem(int comboIndex) const
{
    if (comboIndex < 0 || comboIndex >= comboDevice->count())
        return -1;
    const QVariant data = comboDevice->itemData(comboIndex);
    if (!data.isValid())
        return -1;
    const QString uniqueId = data.toString();
    for (int i = 0; i < deviceList.size(); ++i) {
        if (deviceList.at(i).uniqueId == uniqueId)
            return i;
    }
    return -1;
}

void UiCamera::onUpdateDeviceList(bool updateSuffix, QString reloadDevSN)
{
    const QString remembered = currentCamera.uniqueId;
    QList<UVCZirDeviceInfo> local = deviceList;
    if (defaultStream) {
        deviceList = defaultStream->getDeviceList();
        local = deviceList;
        syncStreams(local, reloadDevSN);
    }
    createKeyBridge();

    if (virtualStreamOn && !multiStreamOn) {
        const QSignalBlocker blocker(comboDevice);
        comboDevice->clear();
        comboDevice->addItem(QStringLiteral("Virtual Stream"));
        applyDeviceKind();
        return;
    }

    // The camera the web video, keystone or gallery runs on has left.
    const bool currentGone = !local.isEmpty() && std::none_of(local.cbegin(), local.cend(), [&](const UVCZirDeviceInfo &r) {
        return r.uniqueId == remembered;
    });
    if (currentGone) {
        if (agentVideoOn && !multiStreamOn)
            runVideo(QString(), 0, false, 0, 0, 0);
        if (kscMode != 0)
            startKSC(QString(), false);
        if (sgMode != 0)
            startSG(QString(), false);
    }

    {
        // The rebuild must not run the selection handler for every item added.
        const QSignalBlocker blocker(comboDevice);
        if (!updateSuffix)
            comboDevice->clear();

        const QStringList texts = DeviceComboNames::entryTexts(local, deviceSuffixExists, deviceSuffix);
        for (int i = 0; i < local.size(); ++i) {
            const UVCZirDeviceInfo &record = local.at(i);
            const ModelTraits *model = ModelTraits::byModelName(record.name);
            if (updateSuffix && !(model && model->kind == ModelTraits::Kind::LinkDongle))
                continue;
            const QString &text = texts.at(i);
            if (text.isEmpty())
                continue;
            if (updateSuffix) {
                const int item = comboItemOfUniqueId(record.uniqueId);
                if (item >= 0)
                    comboDevice->setItemText(item, text);
            } else {
                comboDevice->addItem(text, record.uniqueId);
            }
            if (!remembered.isEmpty() && record.uniqueId == remembered) {
                const int item = comboItemOfUniqueId(record.uniqueId);
                if (item >= 0)
                    comboDevice->setCurrentIndex(item);
            }
        }

        // A popup left open over the rebuilt list would show stale entries.
        if (comboDevice->view() && comboDevice->view()->isVisible())
            comboDevice->hidePopup();
    }

    // The entry text ("RL46 (2)", "Zoltlink/room") belongs to its model's row.
    emit enableCameraSelect(ModelTraits::forName(comboDevice->currentText()).has(ModelTraits::CameraSelect));
    applyDeviceKind();
    onReloadPTZLink();
    if (!speakerSourceArmed) {
        // The stored speaker source comes back once the devices have settled.
        speakerSourceArmed = true;
        QTimer::singleShot(3000, this, &UiCamera::onSetSpkSource);
    }
}

void UiCamera::createKeyBridge()
{
    if (keyBridge)
        return;
    for (const UVCZirDeviceInfo &record : qAsConst(deviceList)) {
        if (RemoteModels::startsKeyBridge(record.name)) {
            keyBridge = new IfBridgeRemoteKey(record.productId, this);
            keyBridge->start();
            return;
        }
    }
}

void UiCamera::syncStreams(const QList<UVCZirDeviceInfo> &list, const QString &reloadSerial)
{
    const int n = qMin(int(list.size()), kMaxStreams);
    if (!reloadSerial.isEmpty()) {
        for (int i = 0; i < n; ++i) {
            if (list.at(i).serialNumber == reloadSerial)
                dropStream(i);
        }
    }

    int freeCount = 0;
    for (const StreamChannel &channel : qAsConst(channels))
        freeCount += channel.type == 0 ? 1 : 0;
    // Channels are added before pairing, so the cameras of the first sync
    // (when there are no channels yet) are paired too.
    while (freeCount < n) {
        setupStreamLayout(0, channels.size());
        ++freeCount;
    }
    // Pairing starts over from the list as it is now.
    for (StreamChannel &channel : channels) {
        if (channel.type == 0) {
            channel.serial.clear();
            channel.cameraIndex = -1;
        }
    }

    for (int i = 0; i < n; ++i) {
        const UVCZirDeviceInfo &record = list.at(i);
        int k = -1;
        for (int c = 0; c < channels.size(); ++c) {
            if (channels.at(c).type == 0 && channels.at(c).serial.isEmpty()) {
                k = c;
                break;
            }
        }
        if (k < 0)
            continue;
        channels[k].cameraIndex = i;
        channels[k].serial = record.serialNumber;
        if (!streams[i])
            streams[i] = new IfStream(videoCallback, i, k);
        streams[i]->setDevice(record.uniqueId, i, k);
        qCDebug(lcHub).nospace() << "syncStreams pair camera " << i << " with channel " << k << " serial "
                           << record.serialNumber;
    }

    for (int pos = n; pos < kMaxStreams; ++pos)
        dropStream(pos);
    // USB channels beyond the listed cameras go; the RTSP channels of the
    // stream layout stay where they are.
    for (int pos = n; pos < channels.size();) {
        if (channels.at(pos).type == 0 && channels.at(pos).serial.isEmpty())
            channels.removeAt(pos);
        else
            ++pos;
    }
}

void UiCamera::on_comboDevice_currentIndexChanged(int index)
{
    if (virtualStreamOn && !multiStreamOn)
        return;
    const int i = listIndexOfComboItem(index);
    if (i < 0 || i >= kMaxStreams || !streams[i])
        return;
    const UVCZirDeviceInfo r = deviceList.at(i);
    qCDebug(lcHub).noquote() << "found deviePath: " << r.uniqueId << "at i: " << i;

    const auto isLink = [](const QString &name) {
        return ModelTraits::forName(name).kind == ModelTraits::Kind::LinkDongle;
    };
    if (!isLink(r.name) && isLink(currentDeviceName))
        emit switchToUnScanStatus();

    streams[i]->setDevice(r.uniqueId, i, 0);
    // The default camera object drives the camera shown in the combo.
    if (UVCZirPtr master = getUVCZirInstance(255))
        master->setDevice(r.uniqueId);
    currentDeviceIndex = i;
    if (keyBridge)
        keyBridge->setCameraIndex(i);

    // OPT49 and OPT49HI share their combo entry; the unique id tells them apart.
    currentDeviceName = ModelTraits::comboVariant(r.name, r.uniqueId);
    emit changeDevice(currentDeviceName, r.uniqueId);
    applyDeviceKind();
}

void UiCamera::onUpdateDeviceSuffix(bool suffixExisted, QString suffix)
{
    deviceSuffixExists = suffixExisted;
    deviceSuffix = suffixExisted ? suffix : QString();
    onUpdateDeviceList(true, QString());
}

void UiCamera::onDeviceAdd()
{
    printf("[%s]\n", "onDeviceAdd");
    if (!rebooting)
        onUpdateDeviceList(false, QString());
    emit updateDiagnosticForm();
    emit updateDiagnosticHaloForm();
}

void UiCamera::onDeviceChange()
{
    printf("[%s]\n", "onDeviceChange");
    qCDebug(lcHub) << "UiCamera::onDeviceChange";
    if (!rebooting)
        onUpdateDeviceList(false, QString());
}

void UiCamera::onDeviceRemove(QString devName)
{
    if (virtualStreamOn && !multiStreamOn)
        return;
    if (ModelTraits::forName(devName).has(ModelTraits::WideView) || wideStreamOn) {
        if (wideStream) {
            wideStreamOn = false;
            wideStream->stop();
        }
    }
    printf("\n[%s]devName: %s, lastDev: %s, SGmode: %d\n", "onDeviceRemove", qPrintable(devName),
           qPrintable(lastDeviceName), sgMode);
    // The gallery's camera is gone: its 33 ms feed would compose nothing.
    if (devName.contains(lastDeviceName)) {
        if (GLWidget *preview = previewWidget())
            preview->setSmartGalleryFeed(false);
    }
    if (!devName.isEmpty() && currentDeviceName.contains(devName, Qt::CaseInsensitive)) {
        if (cameraViewOn) {
            videoRunning = false;
            noVideo = true;
        }
        emit updateDiagnosticForm();
        emit updateDiagnosticHaloForm();
        if (!rebooting)
            emit removeDevice();
    }
}

void UiCamera::onCheckNotify(bool used)
{
    const bool usedByOthers = !videoRunning && used;
    if (usedByOthers)
        emit NotifyVideoUsedbyOthers();
    if (usedByOthers != videoUsedByOthers) {
        videoUsedByOthers = usedByOthers;
        emit NotifyVideoChangeEvent();
    }
}

void UiCamera::onIspReboot(bool booting)
{
    rebooting = booting;
    if (booting) {
        rebootSelection = comboDevice->currentData().toString();
        return;
    }
    onUpdateDeviceList(false, currentCamera.serialNumber);
    for (int i = 0; i < comboDevice->count(); ++i) {
        if (comboDevice->itemData(i).toString() != rebootSelection)
            continue;
        if (comboDevice->currentIndex() != i)
            comboDevice->setCurrentIndex(i);
        else
            on_comboDevice_currentIndexChanged(i);
    }
    rebootSelection.clear();
}
