// The hub's command back end by UVC id: camera selection, the two lookups,
// PTZ, diagnostics queries, and the settings road with channel and option
// commands, white balance and network settings.

#include "LogCategories.h"
#include "UiCamera.h"

#include "IfBridgeRemoteKey.h"

#include "UiSettingForm.h"
#include "UiCMSManager.h"
#include "UiOrdinaryToolBar.h"
#include "UiToolButton.h"

#include "IfCamera.h"
#include "IfStream.h"
#include "IfStreamWide.h"
#include "IniKeys.h"
#include "ModelTraits.h"
#include "UVCZir.h"
#include "system/Paths.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QPushButton>
#include <QTimer>

namespace {

// Values joined into comma-separated parameter texts further down the road
// must not carry the separator.
bool holdsSeparator(const QString &value)
{
    return value.contains(QLatin1Char(','));
}

bool isInteger(const QString &value)
{
    // The whole text must parse: "-1" passes, while "1a" and an empty text do not.
    bool ok = false;
    value.toLongLong(&ok);
    return ok;
}

// How long a camera takes after a factory default before it answers again.
constexpr int kWideViewRestartMs = 3000;

} // namespace

// ------------------------------------------------------------------ lookups

int UiCamera::findCameraIndex(const QString &id) const
{
    // An exact, case-sensitive match in list order, so the first of two equal serials wins. The
    // result is a position in deviceList, the index that the camera calls in these methods take.
    for (int i = 0; i < deviceList.size(); ++i) {
        if (deviceList.at(i).serialNumber == id)
            return i;
    }
    return -1;
}

QString UiCamera::selectedSerial() const
{
    // A combo position is not a list position, so it is mapped first; a negative result gives an
    // empty serial.
    const int i = listIndexOfComboItem(comboDevice->currentIndex());
    return i >= 0 ? deviceList.at(i).serialNumber : QString();
}

// Steps the combo until it shows the camera of the id, which makes that camera
// the current one. Answers its list index, or -1 after every item was passed once.
int UiCamera::cycleSelectorTo(const QString &id)
{
    int index = comboDevice->currentIndex();
    const int count = comboDevice->count();
    // With three items and the combo at 2, the items 2, 0 and 1 are checked, and the last step
    // puts the combo back at 2 before -1 is answered. An empty combo skips the loop, so the modulo
    // never divides by zero.
    for (int step = 0; step < count; ++step) {
        if (selectedSerial() == id)
            return listIndexOfComboItem(index);
        index = (index + 1) % count;
        comboDevice->setCurrentIndex(index);
    }
    return -1;
}

// Makes a list entry the current camera for the registry, the hub's own fields and the key bridge.
// It does not move the combo, unlike cycleSelectorTo. An index outside the list changes nothing.
void UiCamera::setCurrentCamera(int index)
{
    if (index < 0 || index >= deviceList.size())
        return;
    UVCZirRegistry::instance()->currentCameraIndex = index;
    currentCamera = deviceList.at(index);
    currentDeviceName = currentCamera.name;
    // Slots called directly from this signal already find the new registry index, camera and name,
    // but currentDeviceIndex still holds the former value until the next line.
    emit changeDevice(currentCamera.name, currentCamera.uniqueId);
    currentDeviceIndex = index;
    if (keyBridge)
        keyBridge->setCameraIndex(index);
}

// ------------------------------------------------------ diagnostics, PTZ

QString UiCamera::getDiagnosticImage(const QString &id)
{
    const int i = findCameraIndex(id);
    if (i < 0)
        return QString();
    // The signal below carries no id, so the camera has to be made current before it is emitted.
    setCurrentCamera(i);
    QString path;
    // The receiver writes through a pointer to a local, so it must run directly within the emit; a
    // queued one would write after the local is gone. With no receiver the path stays empty.
    emit getDeviceStatus(&path);
    // Both texts are put in by one call, so a "%1" inside the id or the path is not replaced in
    // turn.
    return QStringLiteral("%1,%2").arg(id, path);
}

QString UiCamera::getDiagnosticCount(const QString &id)
{
    const int i = findCameraIndex(id);
    // An unknown id gives the same text as a camera for which both counts are zero.
    if (i < 0)
        return QStringLiteral("0,0");
    setCurrentCamera(i);
    int speakerphones = 0;
    int microphones = 0;
    emit getDeviceCount(&speakerphones, &microphones);
    return QStringLiteral("%1,%2").arg(speakerphones).arg(microphones);
}

bool UiCamera::getPresetImage(const QString &id, int presetId, QByteArray &out)
{
    const int i = findCameraIndex(id);
    if (i < 0 || !camera)
        return false;
    // Success is 1 for this call, whereas the other camera calls in these methods report it as 0.
    return camera->getPresetPointImage(presetId, out, i) == 1;
}

void UiCamera::onSilentUpdate(QString zirSN, QString Url)
{
    const int i = findCameraIndex(zirSN);
    if (i < 0) {
        // The camera left before its update began: the update still ends with a result.
        if (cmsManager)
            cmsManager->onUpdateMsg(QStringLiteral("FAILED"));
        return;
    }
    // The update runs on this camera, with nothing of the hub reading it.
    setCurrentCamera(i);
    agentVideoOn = false;
    // Previews are stopped here only while the camera view is closed; videoRunning is cleared
    // along with them.
    if (!cameraViewOn) {
        if (defaultStream)
            defaultStream->stopPreview();
        if (wideStream)
            wideStream->stop();
        videoRunning = false;
    }
    // The name was set by setCurrentCamera above, so name and index belong to the same camera.
    emit silentUpdate(currentDeviceName, Url, i);
}

QString UiCamera::getZirUpdateProportion(const QString &id)
{
    const int i = findCameraIndex(id);
    if (i < 0)
        return QString();
    // The shares are picked in order: the model's own text if it has one, then the one for a Kespa
    // product, then the general one. Each text begins with a comma because it is appended to the
    // id: "A1" with the general shares gives "A1,20,40,40". Both fallbacks add up to 100, and a
    // new one needs the same leading comma.
    const char *modelParts = ModelTraits::forName(currentDeviceName).updateProportion;
    QString parts;
    if (modelParts)
        parts = QLatin1String(modelParts);
    else if (firmwareFacts->isKespaDevice(deviceList.at(i).productId))
        parts = QStringLiteral(",20,0,80");
    else
        parts = QStringLiteral(",20,40,40");
    return id + parts;
}

QString UiCamera::getPtzRange(const QString &id)
{
    // The range call below takes no index, so the selector is moved to the camera first. This
    // changes the user's selection, which getPtzValue avoids by passing the index.
    const int i = cycleSelectorTo(id);
    if (i < 0 || !camera)
        return QString();
    int panMax = 0, panMin = 0, tiltMax = 0, tiltMin = 0, zoomMax = 0, zoomMin = 0;
    // A failed read answers the numbers as they start.
    camera->getPTZRange(&panMax, &panMin, &tiltMax, &tiltMin, &zoomMax, &zoomMin);
    // Each maximum comes before its minimum: pan limits of 170 and -170 are answered as "170,-170"
    // after the serial.
    return deviceList.at(i).serialNumber
           + QStringLiteral(",%1,%2,%3,%4,%5,%6").arg(panMax).arg(panMin).arg(tiltMax).arg(tiltMin).arg(zoomMax).arg(zoomMin);
}

QString UiCamera::getPtzValue(const QString &id)
{
    const int i = findCameraIndex(id);
    if (i < 0 || !camera)
        return QString();
    int pan = 0, tilt = 0, zoom = 0;
    camera->getPTZValue(&pan, &tilt, &zoom, i);
    return deviceList.at(i).serialNumber + QStringLiteral(",%1,%2,%3").arg(pan).arg(tilt).arg(zoom);
}

// The kind picks a pair of opposite moves and their stop, and the sign of value picks among the
// three: kind 8 with -1 tilts down, with 0 it stops the tilt, with 1 or 5 it tilts up. The size of
// value is not passed on.
void UiCamera::runPtzAction(const QString &id, int kind, int value)
{
    const int i = findCameraIndex(id);
    if (i < 0 || !camera)
        return;
    using Move = int (IfCamera::*)(int);
    using Stop = void (IfCamera::*)(int);
    Move forward = nullptr;
    Move backward = nullptr;
    Stop stop = nullptr;
    switch (kind) {
    case 7: forward = &IfCamera::panRight; backward = &IfCamera::panLeft; stop = &IfCamera::stopPan; break;
    case 8: forward = &IfCamera::tiltUp; backward = &IfCamera::tiltDown; stop = &IfCamera::stopTilt; break;
    case 9: forward = &IfCamera::zoomIn; backward = &IfCamera::zoomOut; stop = &IfCamera::stopZoom; break;
    // Both diagonal kinds, 15 and 16, are ended through stopPan.
    case 15: forward = &IfCamera::moveUpLeft; backward = &IfCamera::moveDownRight; stop = &IfCamera::stopPan; break;
    case 16: forward = &IfCamera::moveUpRight; backward = &IfCamera::moveDownLeft; stop = &IfCamera::stopPan; break;
    // Leaving here for an unknown kind keeps the three pointers from being called while null.
    default: return;
    }
    if (value >= 1)
        (camera->*forward)(i);
    else if (value < 0)
        (camera->*backward)(i);
    else
        (camera->*stop)(i);
}

void UiCamera::setPtzValue(const QString &id, int pan, int tilt, int zoom)
{
    const int i = findCameraIndex(id);
    if (i >= 0 && camera)
        camera->setPTZValue(pan, tilt, zoom, i);
}

bool UiCamera::setPtzRatio(const QString &id, int a, int b, int c, int d)
{
    const int i = findCameraIndex(id);
    return i >= 0 && camera && camera->setPTZRatio(a, b, c, d, i) == 0;
}

int UiCamera::getFramingState(const QString &id)
{
    const int i = findCameraIndex(id);
    int state = 0;
    // A failed read also answers 0, so a caller cannot tell it from a state of 0.
    if (i < 0 || !camera || camera->getPTZState(&state, i) != 0)
        return 0;
    return state;
}

int UiCamera::getTrackingSpeedLevel(const QString &id)
{
    const int i = findCameraIndex(id);
    int level = 0;
    if (i < 0 || !camera || camera->getTrackingSensitivity(&level, i) != 0)
        return 0;
    // Only the low byte is the level: a word of 259 (0x103) answers 3.
    return level & 0xFF;
}

// The same search as findCameraIndex, with each serial logged as it is compared; an id that is not
// in the list answers 0.
int UiCamera::getVideoUsed(const QString &id)
{
    for (int i = 0; i < deviceList.size(); ++i) {
        qCDebug(lcHub) << id << "   getVideoUsed   " << deviceList.at(i).serialNumber;
        if (deviceList.at(i).serialNumber == id)
            return camera->isVideoUsed(i);
    }
    return 0;
}

// ---------------------------------------------------------- settings road

QString UiCamera::noFrameImagePath()
{
    return Paths::resourcesDir() + QStringLiteral("/noframe.png");
}

void UiCamera::sendNoFrameImage(int index)
{
    Q_UNUSED(index) // every stream shows the same picture
    QFile file(noFrameImagePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Read whole into a buffer of its own size: a picture of any size fits.
    noFrameImage = file.readAll();
    file.close();
    // The signal carries a bare pointer into noFrameImage. As that is a member, the bytes outlast
    // this call, but the next call replaces them, so a receiver that needs them longer must copy
    // them.
    emit sendVideoFrame(reinterpret_cast<unsigned char *>(noFrameImage.data()), noFrameImage.size(), 320, 180, -1,
                        QString());
}

void UiCamera::setVideoFps(const QString &id, int value)
{
    // Checked before the selector moves, so a rate sent while the agent's video is off does not
    // change the selected camera.
    if (!agentVideoOn)
        return;
    if (cycleSelectorTo(id) < 0)
        return;
    // The frame pacing divides by the rate: below 1 it cannot pace.
    streamFps = qMax(1, value);
}

// The two reads stand alone: when one fails, its output keeps the value the caller put in, while
// the other may still be set.
void UiCamera::getPeopleCount(const QString &id, int &count, int &interval)
{
    const int i = cycleSelectorTo(id);
    if (i < 0 || !camera)
        return;
    int c = 0;
    if (camera->getPeopleCount(&c, i) == 0)
        count = c;
    int seconds = 0;
    if (camera->getMeetingInterval(&seconds, i) == 0)
        interval = seconds;
}

// Builds the settings page's HTML in the asked language. The order matters: select the camera, let
// the form follow it, show the settings, switch the language, collect the text, then reset the
// language. It answers an empty text for an unknown id or while the settings button is disabled.
QString UiCamera::genSettingsHtml(const QString &id, const QString &languageCode)
{
    if (ordinaryToolBar && !ordinaryToolBar->settingsButton()->isEnabled())
        return QString();
    // The pair -1, -1 is also what resets the language at the end, so an unknown code leaves the
    // page in that default. TC and SC share one language number and differ only in the country.
    int language = -1;
    int country = -1;
    const QString code = languageCode.toUpper();
    if (code == QLatin1String("EN")) {
        language = 31;
    } else if (code == QLatin1String("TC")) {
        language = 25;
        country = 208;
    } else if (code == QLatin1String("SC")) {
        language = 25;
        country = 44;
    } else if (code == QLatin1String("JP")) {
        language = 59;
    }
    if (cycleSelectorTo(id) < 0)
        return QString();
    if (settingForm)
        settingForm->followDevice(currentDeviceName);
    onSwitchToSettings();
    emit changeLanguage(language, country);
    // Lets events already queued, such as those from the page and language switch, run before the
    // page is read. Other handlers of the hub may run here too.
    QCoreApplication::processEvents();
    QString html;
    // As with the path in getDiagnosticImage, html is a local filled through its address, so the
    // receiver has to be connected directly.
    emit genSettings(&html);
    emit changeLanguage(-1, -1);
    return html;
}

bool UiCamera::setSetting(const QString &id, const QString &name, const QString &value)
{
    if (cycleSelectorTo(id) < 0 || !settingForm)
        return false;
    // The form must show the selected camera's settings before a widget is looked up by name.
    settingForm->followDevice(currentDeviceName);
    return settingForm->setWidgetValue(name, value);
}

void UiCamera::runFactoryDefault(const QString &id, int keepIp, int keepPassword)
{
    const int i = findCameraIndex(id);
    if (i < 0)
        return;
    // The wide-view pulls would meet a camera that is resetting; they start
    // again once the camera is back.
    if (wideStreamOn && wideStream)
        wideStream->stop();
    emit factoryDefault(keepIp, keepPassword, i);
    if (wideStreamOn) {
        // Made once and kept, so timeout is connected a single time; connecting on each call would
        // start the wide stream several times per timeout.
        if (!wideViewRestartTimer) {
            wideViewRestartTimer = new QTimer(this);
            wideViewRestartTimer->setObjectName(QStringLiteral("wideViewRestartTimer"));
            wideViewRestartTimer->setSingleShot(true);
            wideViewRestartTimer->setInterval(kWideViewRestartMs);
            connect(wideViewRestartTimer, &QTimer::timeout, this, &UiCamera::onStart2rdStreaming);
        }
        // Starting a running timer begins its wait anew: a second reset 2000 ms after the first
        // moves the restart to 5000 ms after the first.
        wideViewRestartTimer->start();
    }
}

void UiCamera::onStart2rdStreaming()
{
    // The conditions are tested again because the wide stream may have been switched off, or its
    // index reset to -1, during the wait.
    if (wideStreamOn && wideStream && currentStreamIndex != -1)
        wideStream->start(currentStreamIndex);
}

bool UiCamera::setCameraOption(const QString &id, const QString &channel, const QString &selector,
                               const QString &value, const QString &valueType)
{
    const int i = findCameraIndex(id);
    if (i < 0 || !camera)
        return false;
    if (holdsSeparator(value) || holdsSeparator(selector)) {
        qCDebug(lcHub).noquote() << "setCameraOption refused a value with the separator for" << selector;
        return false;
    }
    return camera->setUsbCommand(channel, selector, value, valueType, i) == 0;
}

QString UiCamera::getCameraOption(const QString &id, const QString &channel, const QString &selector)
{
    const int i = findCameraIndex(id);
    if (i < 0 || !camera)
        return QString();
    // While the camera view is open, a query leaves the current camera alone; otherwise the
    // queried camera becomes the current one.
    if (!cameraViewOn)
        setCurrentCamera(i);
    int value = 0;
    // A failed read answers an empty text, which stays distinct from "0" for an option that is
    // zero.
    if (camera->getUsbCommand(channel, selector, &value, i) != 0)
        return QString();
    return QStringLiteral("%1").arg(value);
}

QString UiCamera::getOptionString(const QString &id, const QString &name)
{
    const int i = findCameraIndex(id);
    if (i < 0 || !camera)
        return QStringLiteral("ERROR");
    QString text;
    if (camera->getOptionStrCmd(name, &text, true, i) != 0)
        return QStringLiteral("ERROR");
    return stripQuotesAndSpaces(text);
}

// Removes quotes and spaces throughout the text, not just at its ends: "Room 12" in quotes becomes
// Room12.
QString UiCamera::stripQuotesAndSpaces(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char('"'));
    s.remove(QLatin1Char(' '));
    return s;
}

QString UiCamera::getWhiteBalanceRGain(const QString &id)
{
    const int i = findCameraIndex(id);
    int gain = 0;
    // Empty means no camera or a failed read; a gain of zero answers "0". The blue gain below
    // follows the same rule.
    if (i < 0 || !camera || camera->getWhiteBalanceRGain(&gain, i) != 0)
        return QString();
    return QStringLiteral("%1").arg(gain);
}

QString UiCamera::getWhiteBalanceBGain(const QString &id)
{
    const int i = findCameraIndex(id);
    int gain = 0;
    if (i < 0 || !camera || camera->getWhiteBalanceBGain(&gain, i) != 0)
        return QString();
    return QStringLiteral("%1").arg(gain);
}

bool UiCamera::setWhiteBalanceGains(const QString &id, int red, int blue)
{
    const int i = findCameraIndex(id);
    return i >= 0 && camera && camera->setWhiteBalanceGains(i, red, blue) == 0;
}

QString UiCamera::getKespaIsue1(const QString &id)
{
    const int i = findCameraIndex(id);
    int word = 0;
    // Here a failure answers "0", the same as a word that is zero.
    if (i < 0 || !camera || camera->getKespaIsue1(&word, i) != 0)
        return QStringLiteral("0");
    return QStringLiteral("%1").arg(word);
}

bool UiCamera::setNetworkSettings(const QString &id, const QString &mode, const QString &address,
                                  const QString &mask, const QString &gateway, const QString &dns)
{
    const int i = findCameraIndex(id);
    if (i < 0 || !camera)
        return false;
    // The mode goes to the camera in its bare form, so it must be a number;
    // no value may carry the parameter separator.
    if (!isInteger(mode)) {
        qCDebug(lcHub).noquote() << "setNetworkSettings refused the mode" << mode;
        return false;
    }
    // The four addresses are sent only with mode "0"; another number, such as "1", sends net_mode
    // alone.
    if (mode == QLatin1String("0")) {
        const QPair<const char *, QString> staticOptions[] = {
            {"net_ipv4", address}, {"net_mask", mask}, {"net_gateway", gateway}, {"net_dns", dns}};
        // All four values are checked before the first is sent, so a refused one leaves the
        // camera's settings as they were rather than half changed.
        for (const auto &option : staticOptions) {
            if (holdsSeparator(option.second)) {
                qCDebug(lcHub).noquote() << "setNetworkSettings refused a value with the separator for" << option.first;
                return false;
            }
        }
        for (const auto &option : staticOptions)
            camera->setOptionCmd(QString::fromLatin1(option.first), option.second, true, true, i, 200);
    }
    // The mode goes last, after the addresses it relies on, and its result alone decides the
    // answer.
    return camera->setOptionCmd(QStringLiteral("net_mode"), mode, false, true, i, 200) == 0;
}

QString UiCamera::getNetworkSettings(const QString &id)
{
    const int i = findCameraIndex(id);
    if (i < 0 || !camera)
        return QString();
    int mode = 0;
    QString texts[4];
    // Type 1 devices are asked for their address only: the mode stays 0 and the last three fields
    // stay empty.
    if (deviceList.at(i).deviceType == 1) {
        char address[32] = {};
        // The length is bounded by the buffer, so an address that fills all 32 bytes without a
        // terminator is not read past its end.
        if (camera->getIpAddress(address, i) == 0)
            texts[0] = QString::fromLatin1(address, int(qstrnlen(address, sizeof address)));
    } else {
        camera->getOptionCmd(QStringLiteral("net_mode"), &mode, true, i);
        const char *const names[] = {"net_ipv4", "net_mask", "net_gateway", "net_dns"};
        for (int k = 0; k < 4; ++k) {
            QString text;
            if (camera->getOptionStrCmd(QLatin1String(names[k]), &text, true, i) == 0)
                texts[k] = stripQuotesAndSpaces(text);
        }
    }
    // There are always six fields, and a failed text read leaves its field empty, so a reader can
    // go by position.
    return QStringLiteral("%1,%2,%3,%4,%5,%6").arg(id).arg(mode).arg(texts[0], texts[1], texts[2], texts[3]);
}

bool UiCamera::importCameraSettings(const QString &id, const QString &settings)
{
    if (cycleSelectorTo(id) < 0 || !settingForm)
        return false;
    settingForm->followDevice(currentDeviceName);
    // Direct: the page has applied what it could when the emit returns.
    emit importSettings(settings);
    // Read straight after the emit, while it still tells about this import.
    return settingForm->lastImportComplete();
}

void UiCamera::setNumericKeyControl(int value)
{
    // The switch goes to each camera in the list, not just the current one, and the choice is
    // stored even when there is no camera to send it to.
    if (camera) {
        for (int i = 0; i < deviceList.size(); ++i)
            camera->setHotKeyEnable(value, i);
    }
    ini.setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting, IniKeys::SettingInfo::NumericKeyControl,
                 QString::number(value));
}

int UiCamera::getNumericKeyControl()
{
    // Hot keys are on until the user chose otherwise.
    if (!ini.fileExists(IniKeys::SettingInfo::File))
        return 1;
    // Once the file exists, the stored number decides, and text that is not a number answers 0.
    return ini.value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting, IniKeys::SettingInfo::NumericKeyControl, 0)
        .toInt();
}
