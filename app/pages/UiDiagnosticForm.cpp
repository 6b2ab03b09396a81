/*
 * Shows the diagnostics page for the current device, polls the device's state, opens the test and
 * firmware dialogs, and makes the zipped troubleshooting bundle. A device change stores the name
 * and path, then refreshes the versions, the button row and the connection picture; a two-second
 * timer repeats the picture and battery parts. The poll also leaves unit counts in members, which
 * the status queries read after forcing a poll. Bundles may run on a worker thread, which hands
 * its GUI steps to the page's thread and waits for them. The destructor sets the closing flag to
 * end those waits before it deletes the device objects.
 */
#include "UiDiagnosticForm.h"

#include "DiagnosticModels.h"
#include "IfBluetooth.h"
#include "UiBluetoothDialog.h"
#include "UiBluetoothPlusDialog.h"
#include "UiBluetoothThirtyEightDialog.h"
#include "IfCamera.h"
#include "IfDiagnostic.h"
#include "IfPhone.h"
#include "IfPresent.h"
#include "IfSpeakerPhone.h"
#include "IfUSBTransferMode.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "LogCategories.h"
#include "MacAppService.h"
#include "UVCZirRegistry.h"
#include "UiCMSManager.h"
#include "TroubleshootingBundle.h"
#include "UiDeviceStatusForm.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiPresentDialog.h"
#include "UiPtzForm.h"
#include "UiResetPasswordDialog.h"
#include "UiSpeakerphoneDialog.h"
#include "UiScale.h"
#include "UserQuestions.h"
#include "Ui_UiDiagnosticForm.h"

#include "system/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaMethod>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUrl>
#include <QtConcurrent>

#include <cstring>

namespace {

constexpr double kLargeScale = 1.35;
constexpr int kPollMs = 2000;
// How long the bundle waits for the camera's first picture.
constexpr int kBundlePictureWaitMs = 10000;
// The highest level that still warns: 33 warns, 34 does not.
constexpr int kLowBattery = 33;
constexpr int kCharging = 2;
// The one transfer mode that selects a USB 3 picture. Other values, including the 0 used for a
// failed read, select the USB 2 one.
constexpr int kUsb3 = 3;

// Cuts the fraction off rather than rounding: 15 gives 20 (20.25) and 273 gives 368 (368.55).
int scaled(int v) { return int(v * kLargeScale); }

// An empty name gives an empty sheet, which takes the current picture off the label. Callers use
// that for states that have no artwork.
QString pictureSheet(const QString &file)
{
    return file.isEmpty() ? QString()
                          : QStringLiteral("QLabel#connectionLabel{border-image:url(:/images/bin/images/%1);}").arg(file);
}

QString wideArtwork(const QString &name)
{
    return QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth212.png);}")
        .arg(name);
}

QString swapSheet(QObject *button, const char *picture)
{
    return QStringLiteral("QPushButton#%1{border-image:url(:/images/bin/images/%2);}")
        .arg(button->objectName(), QLatin1String(picture));
}

// A text of at most n bytes up to its first zero byte.
QString shortText(const char *bytes, int n)
{
    // The length is bounded first because a device may fill the whole buffer and leave no zero
    // byte at its end.
    return QString::fromLatin1(bytes, int(qstrnlen(bytes, size_t(n))));
}

} // namespace

UiDiagnosticForm::UiDiagnosticForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::UiDiagnosticForm)
{
    ui->setupUi(this);
    const QString updatePath = IniSettings()
                                   .value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                                          IniKeys::SettingInfo::UpdateConfigPath, IniKeys::SettingInfo::UpdateConfigPathDefault)
                                   .toString();
    // The label's text from the form holds a placeholder for the address. It is filled once here,
    // and updateConfigAddress later reads the address back out of the label, so the label is where
    // the page keeps it. Escaping stops characters of the path from ending the link's markup
    // early.
    ui->updateLabel->setText(ui->updateLabel->text().arg((IfFirmwareDownloader::downloadHost() + updatePath).toHtmlEscaped()));
    speakerPhone = new IfSpeakerPhone(QString(), QString(), 255);
    diagnostic = new IfDiagnostic;
    usbTransferMode = new IfUSBTransferMode;
    phone = new IfPhone(nullptr, 255);
    camera = new IfCamera;
    // The page is the parent, so this object goes with the page's children and the destructor has
    // no delete for it.
    bluetooth = new IfBluetooth(this);
    present = new IfPresent;
    ui->infoButton->installEventFilter(this);
    ui->infoThirtyEightButton->installEventFilter(this);
    for (QWidget *w : std::initializer_list<QWidget *>{ui->infoButton, ui->infoThirtyEightButton, ui->updateButton,
                                                       ui->displayLinkButton, ui->resetPasswordButton, ui->getProcessButton,
                                                       ui->testCameraButton, ui->testSpeakerphoneButton,
                                                       ui->testBluetoothButton, ui->testPresentButton})
        w->setCursor(Qt::PointingHandCursor);
    onUpdateUiContent();
    connect(&timer, &QTimer::timeout, this, &UiDiagnosticForm::onUpdateAudioUi);
    connect(&timer, &QTimer::timeout, this, &UiDiagnosticForm::onCheckBatteryStatus);
    timer.start(kPollMs);
    ui->infoButton->hide();
    ui->infoThirtyEightButton->hide();
    ui->updateLabel->hide();
    ui->ipAddressLabel->hide();
    // Runs once, before any dialog is a child of the page. A second call would multiply the sizes
    // by 1.35 again, and dialogs present by then would be scaled along with the page.
    scaleUpdateWidgets();
}

UiDiagnosticForm::~UiDiagnosticForm()
{
    // Must come before the wait below. A worker may be waiting for a step queued to this thread,
    // which can no longer run it; the flag ends that wait at its next 100 ms check, where
    // otherwise both threads would wait for each other.
    closing = true;
    // The workers use the page and its device objects, so nothing is deleted until the bundles
    // started from the button have ended.
    buttonBundles.waitForFinished();
    timer.stop();
    // Before the downloader it listens to goes.
    delete firmwareDialog;
    firmwareDialog = nullptr;
    statusForm.reset();
    // The test dialog's audio test uses the page's device objects no longer.
    delete speakerphoneDialog.data();
    delete testPresentDialog;
    delete present;
    delete speakerPhone;
    delete diagnostic;
    delete usbTransferMode;
    delete phone;
    delete camera;
    delete ui;
}

// ---------------------------------------------------------------- layout

QRect UiDiagnosticForm::placeRect(Place p, bool large)
{
    // Rectangles for the normal layout as x, y, width and height: the R places form the right
    // column, the L and S places the left one. The large layout scales all four numbers, so R1
    // (273, 159, 212, 35) becomes (368, 214, 286, 47).
    QRect r;
    switch (p) {
    case Place::R1: r = {273, 159, 212, 35}; break;
    case Place::R2: r = {273, 202, 212, 35}; break;
    case Place::R3: r = {273, 245, 212, 35}; break;
    case Place::R4: r = {273, 288, 212, 35}; break;
    case Place::L3: r = {15, 245, 212, 35}; break;
    case Place::L4: r = {15, 288, 212, 35}; break;
    case Place::S1: r = {15, 250, 83, 23}; break;
    case Place::S2: r = {108, 250, 119, 23}; break;
    case Place::Picture: r = {113, 25, 275, 101}; break;
    case Place::Banner: r = {0, 0, 500, 150}; break;
    }
    if (!large)
        return r;
    return {scaled(r.x()), scaled(r.y()), scaled(r.width()), scaled(r.height())};
}

QRect UiDiagnosticForm::serialRect(int lines, bool large)
{
    // The serial number sits below the optional version lines, 16 pixels lower for each: y is 196
    // with none and 228 with two. In the large layout the 228 becomes 307, while the label keeps
    // its size of 200 by 16.
    const int y = 196 + 16 * lines;
    return large ? QRect(20, scaled(y), 200, 16) : QRect(15, y, 200, 16);
}

void UiDiagnosticForm::place(QWidget *w, Place where)
{
    // The choice follows largeLayout, which onResetStyleSheet sets, and not the registry's
    // largeScreen flag that the scaling functions test.
    w->setGeometry(placeRect(where, largeLayout));
}

void UiDiagnosticForm::showAt(QPushButton *b, Place where)
{
    place(b, where);
    b->show();
}

void UiDiagnosticForm::setPicture(const QString &file)
{
    ui->connectionLabel->setStyleSheet(pictureSheet(file));
}

DeviceStatusInfo UiDiagnosticForm::statusRecord() const
{
    // Copies what the last full run of onUpdateAudioUi left in the members and reads no device
    // itself. A caller that needs current counts has to force a poll first, as onGetDeviceStatus
    // does.
    DeviceStatusInfo info;
    info.model = statusDeviceName;
    info.speakerSlots = speakerphoneSlots;
    info.micSlots = microphoneSlots;
    info.speakersConnected = speakerphoneCount;
    info.micsConnected = microphoneCount;
    return info;
}

// --------------------------------------------------------------- content

void UiDiagnosticForm::onUpdateUiContent()
{
    QSettings version(Paths::resourcesDir() + QStringLiteral("/Version.ini"), QSettings::IniFormat);
    const int index = UVCZirRegistry::instance()->currentCameraIndex;
    // The downloader is pointed at the current camera before it is asked for versions and the
    // serial number.
    downloader.cameraIndex = index;
    ui->swVersionLabel->setText(QStringLiteral("SW ") + version.value(QStringLiteral("VERSION/UI_TAG_STRING"), QStringLiteral("NULL")).toString());
    qCDebug(lcHub).noquote() << "SW Version: " << ui->swVersionLabel->text();

    char buffer[32] = {};
    // A failed read may leave part of an answer in the buffer. Clearing it gives an empty version,
    // which also turns firmwareVersionRead off, and statusRow takes that flag into account when it
    // picks the row for the poll.
    if (downloader.getFirmwareVersion(buffer, index) != 0)
        std::memset(buffer, 0, sizeof buffer);
    const QString firmware = shortText(buffer, sizeof buffer);
    ui->fwVersionLabel->setText(QStringLiteral("FW ") + firmware);
    firmwareVersionRead = !firmware.isEmpty();

    // Shows one optional version line and returns 1, or hides it and returns 0 when the read
    // failed, the text is empty or the version is "00.00". The results add up to the number of
    // lines above the serial number, so the return value has to match what is visible.
    const auto partLine = [](QLabel *line, int result, const char *text, const QString &prefix) {
        const QString t = result == 0 ? shortText(text, 6) : QString();
        if (t.isEmpty() || t == QLatin1String("00.00")) {
            line->hide();
            return 0;
        }
        line->setText(prefix + t);
        line->show();
        return 1;
    };
    char part[6] = {};
    int result = downloader.getCameraVersion(part);
    extraVersionLines = partLine(ui->zirVersionLabel, result, part, QStringLiteral("Camera "));
    // The buffer is shared by both reads. Without the clearing, a shorter speaker answer could end
    // in characters of the camera version.
    std::memset(part, 0, sizeof part);
    result = downloader.getSpeakerVersion(part);
    extraVersionLines += partLine(ui->speakerVersionLabel, result, part, QStringLiteral("Speaker "));
    ui->serialNumberLabel->setText(QStringLiteral("S/N ") + downloader.getSerialNumber());
    // Placed after both lines are settled, because its height on the page depends on how many of
    // them are shown.
    ui->serialNumberLabel->setGeometry(serialRect(extraVersionLines, largeLayout));

    ui->connectionMessageLabel->hide();
    ui->updateLabel->setTextFormat(Qt::RichText);
    ui->updateLabel->setTextInteractionFlags(Qt::TextInteractionFlags(13));
    // A click on the link is then reported by linkActivated instead of opening a browser, and the
    // slot for it opens nothing.
    ui->updateLabel->setOpenExternalLinks(false);

    // The order matters: the button row is the starting point, and the poll that ends this method
    // may move or show buttons again, as its Other row does with the camera and speakerphone
    // tests.
    applyButtonRow();
    ui->updateButton->setVisible(!DiagnosticModels::hidesUpdateButton(deviceName));
    onUpdateAudioUi();
}

void UiDiagnosticForm::applyButtonRow()
{
    using Row = DiagnosticModels::ButtonRow;
    Ui::UiDiagnosticForm &f = *ui;
    const auto hide = [](std::initializer_list<QWidget *> widgets) {
        for (QWidget *w : widgets)
            w->hide();
    };
    // Each row that names buttons both shows its own and hides the rest, since the widgets still
    // carry the state of the previous device. The None row changes nothing, so the earlier buttons
    // stay.
    switch (DiagnosticModels::buttonRow(deviceName)) {
    case Row::Dongle:
        showAt(f.testSpeakerphoneButton, Place::R4);
        hide({f.testCameraButton, f.testBluetoothButton, f.testPresentButton, f.infoButton, f.infoThirtyEightButton});
        break;
    case Row::AudioBar:
        showAt(f.testCameraButton, Place::R3);
        showAt(f.testSpeakerphoneButton, Place::R4);
        hide({f.testBluetoothButton, f.testPresentButton, f.infoButton, f.infoThirtyEightButton});
        applyBarBluetooth();
        break;
    case Row::Tx38:
        showAt(f.testSpeakerphoneButton, Place::R4);
        showAt(f.testBluetoothButton, Place::R1);
        f.infoThirtyEightButton->show();
        hide({f.testCameraButton, f.testPresentButton, f.infoButton});
        break;
    case Row::Opt47Pro:
    case Row::Opt47:
    case Row::UsbCamera:
        showAt(f.testCameraButton, Place::R4);
        hide({f.testSpeakerphoneButton, f.testBluetoothButton, f.testPresentButton, f.infoButton, f.infoThirtyEightButton});
        break;
    case Row::Rl21:
        showAt(f.testCameraButton, Place::R1);
        showAt(f.testSpeakerphoneButton, Place::R2);
        showAt(f.testBluetoothButton, Place::R3);
        f.testPresentButton->show();
        f.infoButton->show();
        f.infoThirtyEightButton->hide();
        break;
    case Row::None:
        break;
    }
}

void UiDiagnosticForm::onChangeDevice(QString name, QString path)
{
    // Both members are set before the refresh, which reads deviceName to choose the buttons and
    // the status row.
    deviceName = name;
    devicePath = path;
    onUpdateUiContent();
}

// --------------------------------------------------------------- the poll

QString UiDiagnosticForm::ipLine()
{
    char address[32] = {};
    // On failure the line keeps its caption with no address behind it.
    if (camera->getIpAddress(address, 255) != 0)
        std::memset(address, 0, sizeof address);
    return QStringLiteral("IP address ") + shortText(address, sizeof address);
}

QString UiDiagnosticForm::tx35Picture(int s, int m, int o, int p, int d, int transferMode) const
{
    // The name is put together from the states in the fixed order of the picture files' names.
    // With s 2, m 1, o 0, p 1, d 1 and mode 3, the stem is followed by
    // "Usb3PhoneEnabledSpeakerphoneMuteDPLinkPlugHaloOn.png". Any s other than 1 or 2, such as the
    // -1 of an unread count, returns an empty name and so clears the picture.
    if (s != 1 && s != 2)
        return QString();
    QString name = DiagnosticModels::pictureName(DiagnosticModels::Picture::Tx35Stem);
    name += transferMode == kUsb3 ? QStringLiteral("Usb3") : QStringLiteral("Usb2");
    if (p == 1)
        name += QStringLiteral("PhoneEnabled");
    if (s == 2) {
        // Compares whether each value equals 1, not the values themselves: 0 and -1 count as the
        // same state. The two branches below are for the cases in which exactly one of them is 1.
        if ((m == 1) == (o == 1))
            name += QStringLiteral("Speakerphone");
        else if (m == 1)
            name += QStringLiteral("SpeakerphoneMute");
        else
            name += QStringLiteral("SpeakerphoneOn");
    }
    name += QStringLiteral("DPLink");
    name += d == 1 ? QStringLiteral("Plug") : QStringLiteral("None");
    name += QStringLiteral("Halo");
    name += m == 1 ? QStringLiteral("On") : QStringLiteral("Mute");
    return name + QStringLiteral(".png");
}

void UiDiagnosticForm::onUpdateAudioUi()
{
    const int cameraIndex = UVCZirRegistry::instance()->currentCameraIndex;
    downloader.cameraIndex = cameraIndex;
    // The test and firmware dialogs talk to the device themselves while shown.
    const bool testing = (speakerphoneDialog && speakerphoneDialog->isVisible())
                         || (firmwareDialog && firmwareDialog->isVisible());
    // A poll is skipped while nobody sees the page or something else is busy with the device: a
    // reboot, a remote update, or a visible test or firmware dialog. The status queries set
    // forceAudioUpdate to pass all of these tests, so they get counts even from a hidden page.
    if (!forceAudioUpdate && (!isVisible() || rebooting || remoteIspRunning || testing))
        return;
    statusDeviceName = deviceName;
    // Cleared on each run, because many rows below set only some of the counts or none. Otherwise
    // the numbers of the previous device would be reported for the new one.
    speakerphoneSlots = microphoneSlots = speakerphoneCount = microphoneCount = 0;
    QString picture;
    Ui::UiDiagnosticForm &f = *ui;
    // Puts the shared buttons back to their usual places and texts before the row is applied. The
    // Tx12 row moves several of them and the Dongle row hides some, and neither undoes this when
    // the device changes.
    place(f.updateButton, Place::S1);
    place(f.displayLinkButton, Place::S2);
    place(f.resetPasswordButton, Place::S2);
    place(f.getProcessButton, Place::L4);
    f.fwVersionLabel->show();
    f.serialNumberLabel->show();
    f.getProcessButton->show();
    f.displayLinkButton->hide();
    f.resetPasswordButton->setText(tr("Reset Password"));
    f.resetPasswordButton->hide();

    // A failed read becomes mode 0, which the rows treat like USB 2.
    const auto transferMode = [this] {
        int mode = 0;
        return usbTransferMode->getTransferMode(&mode) == 0 ? mode : 0;
    };
    const auto showIp = [this, &f] {
        f.ipAddressLabel->setText(ipLine());
        f.ipAddressLabel->show();
    };
    // Counts of units on the status word less the main unit; an unreadable
    // word (-1) counts none rather than a negative number of units.
    const auto others = [](int units) { return units > 0 ? units - 1 : 0; };
    using Row = DiagnosticModels::StatusRow;
    switch (DiagnosticModels::statusRow(deviceName, firmwareVersionRead)) {
    case Row::Dongle: {
        f.fwVersionLabel->hide();
        f.serialNumberLabel->hide();
        f.ipAddressLabel->hide();
        f.getProcessButton->hide();
        place(f.connectionLabel, Place::Banner);
        // A slash marks a paired dongle. The suffix, when there is one, stands in for the name and
        // gets a slash in front, so it counts as paired; otherwise the slash has to be in the
        // device name. A paired speakerphone without the known digits leaves the picture empty.
        const QString t = deviceSuffix.isEmpty() ? deviceName : QStringLiteral("/") + deviceSuffix;
        if (!t.contains(QLatin1Char('/'))) {
            picture = DiagnosticModels::pictureName(DiagnosticModels::Picture::DongleUnpaired);
            speakerphoneConnected = false;
        } else {
            speakerphoneConnected = true;
            if (t.contains(DiagnosticModels::pairedSpeakerphoneDigits()))
                picture = DiagnosticModels::pictureName(DiagnosticModels::Picture::DonglePairedHalo63);
        }
        break;
    }
    case Row::ProBar:
        speakerphoneSlots = 3;
        microphoneSlots = 4;
        f.resetPasswordButton->show();
        showIp();
        place(f.connectionLabel, Place::Banner);
        downloader.reOpenHid(1);
        {
            // The count covers the attached units and kind tells what they are. With kind 0, a
            // count of 3 means one speakerphone and two microphones; with another kind it means
            // three speakerphones. A count below 1, which includes a failed read, shows the
            // picture for none and leaves the switch at once.
            int kind = 0;
            const int n = phone->getExpansionCount(&kind, cameraIndex);
            if (n < 1) {
                picture = DiagnosticModels::pictureName(DiagnosticModels::Picture::ProBarSpeakerphones, 0);
                speakerphoneConnected = false;
                break;
            }
            if (kind == 0) {
                speakerphoneCount = 1;
                microphoneCount = n - 1;
                picture = DiagnosticModels::pictureName(DiagnosticModels::Picture::ProBarMicrophones, n - 1);
            } else {
                speakerphoneCount = n;
                picture = DiagnosticModels::pictureName(DiagnosticModels::Picture::ProBarSpeakerphones, n);
            }
            speakerphoneConnected = true;
        }
        break;
    case Row::Rl46: {
        f.ipAddressLabel->hide();
        place(f.connectionLabel, Place::Picture);
        const int c = speakerPhone->getSpeakerphoneCount(cameraIndex);
        // The count the picture shows is the count the web asks for (-1: unread).
        speakerphoneCount = qMax(0, c);
        // The flag selects one of two picture series: with two units, flag 1 gives
        // "connectionAudio2.png" and flag 0 gives "connectionAudioVerTwo2.png". An unread count
        // has a picture of its own, since -1 must not get into a file name. Any other flag leaves
        // the picture empty.
        const int flag = speakerPhone->getAudioVersionFlag();
        if ((flag == 0 || flag == 1) && c == -1)
            picture = QStringLiteral("connectionNone.png");
        else if (flag == 1)
            picture = QStringLiteral("connectionAudio%1.png").arg(c);
        else if (flag == 0)
            picture = QStringLiteral("connectionAudioVerTwo%1.png").arg(c);
        break;
    }
    case Row::Opt47Pro:
        f.resetPasswordButton->show();
        showIp();
        place(f.connectionLabel, Place::Picture);
        picture = QStringLiteral("connectionOpt47Pro.png");
        break;
    case Row::Opt47:
        f.ipAddressLabel->hide();
        place(f.connectionLabel, Place::Picture);
        picture = QStringLiteral("connectionZir.png");
        break;
    case Row::Rl21:
        f.ipAddressLabel->hide();
        place(f.connectionLabel, Place::Picture);
        picture = QStringLiteral("connectionBT.png");
        break;
    case Row::UsbCamera:
        f.ipAddressLabel->hide();
        place(f.connectionLabel, Place::Picture);
        picture = transferMode() == kUsb3 ? QStringLiteral("connectionZirUsb3.png") : QStringLiteral("connectionZirUsb2.png");
        break;
    case Row::Rl23: {
        f.ipAddressLabel->hide();
        place(f.connectionLabel, Place::Picture);
        downloader.reOpenHid(1);
        const int units = phone->getSpeakerphoneCount(cameraIndex);
        speakerphoneCount = qMax(0, units);
        // An unread count is drawn as no units, in line with the zero stored just above.
        picture = DiagnosticModels::pictureName(DiagnosticModels::Picture::Rl23Audio, units == -1 ? 0 : units,
                                                transferMode() == kUsb3);
        break;
    }
    case Row::Tx35Pro: {
        speakerphoneSlots = 1;
        microphoneSlots = 1;
        int kind = 0;
        const int n = phone->getExpansionCount(&kind, cameraIndex);
        // One read serves both kinds: a count of 2 with kind 1 is one speakerphone besides the
        // main unit, and with any other kind one microphone. The other counter keeps its zero.
        if (kind == 1)
            speakerphoneCount = others(n);
        else
            microphoneCount = others(n);
        break;
    }
    case Row::Tx35:
        f.ipAddressLabel->hide();
        speakerphoneSlots = 0;
        microphoneSlots = 1;
        place(f.connectionLabel, Place::Banner);
        {
            const int mode = transferMode();
            downloader.reOpenHid(1);
            const int displayLink = diagnostic->isDisplayLinkConnected();
            // This button and the password button share place S2, so only one of them may be
            // visible there. The password button was hidden above and stays hidden in this row.
            f.displayLinkButton->show();
            // Read once into a variable, as the value is needed both for the count and for the
            // picture.
            const int units = phone->getSpeakerphoneCount(cameraIndex);
            microphoneCount = others(units);
            picture = tx35Picture(units, phone->getMicStatus(), phone->getMicOneStatus(), phone->getPhoneInEnabled(),
                                  displayLink, mode);
        }
        break;
    case Row::Tx12:
        speakerphoneSlots = 0;
        microphoneSlots = 1;
        microphoneCount = others(phone->getSpeakerphoneCount(cameraIndex));
        showIp();
        place(f.connectionLabel, Place::Banner);
        // This row shows the DisplayLink and password buttons together, so they cannot share S2.
        // The password button takes L4, which in turn moves the process button from there to R3.
        place(f.updateButton, Place::L3);
        showAt(f.displayLinkButton, Place::R2);
        f.resetPasswordButton->setText(tr("Reset Webpage Password"));
        showAt(f.resetPasswordButton, Place::L4);
        place(f.getProcessButton, Place::R3);
        picture = DiagnosticModels::pictureName(DiagnosticModels::Picture::Tx12);
        if (bluetooth) {
            // The picture shows the Bluetooth link when the module reports a connected device.
            bluetooth->reOpenHid(1, 0);
            bluetooth->setTransport(IfBluetooth::AudioHid);
            int state = -1;
            bluetooth->getLinkState(&state, 0);
            // Only the state read after a successful enableLink decides. The earlier read has no
            // influence on the picture, and a failure of either call here keeps the picture
            // without Bluetooth.
            if (bluetooth->enableLink(0) == 0 && bluetooth->getLinkState(&state, 0) == 0
                && state == IfBluetooth::LinkConnected)
                picture = DiagnosticModels::pictureName(DiagnosticModels::Picture::Tx12Bluetooth);
        }
        break;
    case Row::Opt49:
        f.ipAddressLabel->hide();
        place(f.connectionLabel, Place::Picture);
        picture = transferMode() == kUsb3 ? QStringLiteral("connectionOpt49Usb3.png") : QStringLiteral("connectionOpt49Usb2.png");
        break;
    case Row::Other:
        f.ipAddressLabel->hide();
        place(f.connectionLabel, Place::Picture);
        picture = QStringLiteral("connectionNone.png");
        // Set again on every full poll, so for these devices the poll has the last word over
        // applyButtonRow.
        showAt(f.testCameraButton, Place::R1);
        showAt(f.testSpeakerphoneButton, Place::R2);
        for (QWidget *w : std::initializer_list<QWidget *>{f.testBluetoothButton, f.testPresentButton, f.infoButton,
                                                           f.infoThirtyEightButton})
            w->hide();
        break;
    }
    // Reached from every row; one that chose no picture passes an empty name and clears the label.
    setPicture(picture);
}

void UiDiagnosticForm::onCheckBatteryStatus()
{
    // There is no visibility test here, unlike in onUpdateAudioUi, so the warning can appear while
    // another page is shown. During a firmware update the device is left alone.
    if (!DiagnosticModels::watchesBattery(deviceName) || UVCZirRegistry::instance()->firmwareUpdating)
        return;
    int level = 0;
    if (diagnostic->getBatteryLevel(&level) < 0) {
        qCDebug(lcHub, "get battery status Error");
        return;
    }
    // Level 0 stands for no battery, not for an empty one, so it must not reach the comparison
    // with the limit.
    if (level == 0)
        return;
    int charging = 0;
    if (diagnostic->getChargingStatus(&charging) < 0) {
        qCDebug(lcHub, "get charging status Error");
        return;
    }
    // Charging arms the warning again. A battery at 30 warns once and stays quiet at 25; after a
    // spell on the charger, the next reading at or below 33 warns anew. A higher level without
    // charging does not reset it.
    if (charging == kCharging) {
        batteryWarned = false;
        return;
    }
    if (level > kLowBattery || batteryWarned)
        return;
    // Set before the box opens: its event loop lets the timer tick again.
    batteryWarned = true;
    QMessageBox::warning(this, tr("Warning"),
                         tr("battery power running low, please charge it with provided power supply as soon as possible"),
                         QMessageBox::Ok);
}

// ----------------------------------------------------------------- styles

void UiDiagnosticForm::onResetStyleSheet()
{
    Ui::UiDiagnosticForm &f = *ui;
    for (QLabel *l : {f.swVersionLabel, f.fwVersionLabel, f.zirVersionLabel, f.speakerVersionLabel, f.serialNumberLabel,
                      f.ipAddressLabel, f.updateLabel})
        l->setStyleSheet(QStringLiteral("QLabel#%1{color:rgb(33, 33, 33);}").arg(l->objectName()));
    f.updateButton->setStyleSheet(QStringLiteral("QPushButton#updateButton{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth212.png); font-size: 8pt;}"));
    for (QPushButton *b : {f.testCameraButton, f.testSpeakerphoneButton, f.testBluetoothButton, f.testPresentButton,
                           f.getProcessButton})
        b->setStyleSheet(wideArtwork(b->objectName()));
    // These flags outlast the call. styleReset makes test dialogs opened later get scaled and
    // styled, updateDialogStyleReset does the same once for the firmware dialog, and largeLayout
    // makes place use the enlarged rectangles from the next placement on.
    styleReset = true;
    updateDialogStyleReset = true;
    largeLayout = true;
}

void UiDiagnosticForm::onSignalLanguage(int index)
{
    if (index == 1) {
        Ui::UiDiagnosticForm &f = *ui;
        for (QPushButton *b : {f.getProcessButton, f.testCameraButton, f.testSpeakerphoneButton, f.testBluetoothButton,
                               f.testPresentButton})
            b->setStyleSheet(wideArtwork(b->objectName()));
    }
    // Remembered for dialogs that do not exist yet: they are given this index when they are
    // opened.
    language = index;
}

void UiDiagnosticForm::scaleUpdateWidgets()
{
    if (!UVCZirRegistry::instance()->largeScreen)
        return;
    resize(scaled(width()), scaled(height()));
    // The search goes through all levels of children. Geometry is relative to the parent, so
    // scaling each widget once by the same factor keeps nested layouts in proportion.
    for (QWidget *w : findChildren<QWidget *>()) {
        const QRect g = w->geometry();
        w->setGeometry(scaled(g.x()), scaled(g.y()), scaled(g.width()), scaled(g.height()));
        w->setMinimumSize(int(w->minimumWidth() * kLargeScale), int(w->minimumHeight() * kLargeScale));
        // QWIDGETSIZE_MAX means that there is no limit. Multiplying it would ask for a size above
        // the largest one Qt accepts, so an unlimited widget stays unlimited.
        if (w->maximumWidth() < QWIDGETSIZE_MAX)
            w->setMaximumWidth(int(w->maximumWidth() * kLargeScale));
        if (w->maximumHeight() < QWIDGETSIZE_MAX)
            w->setMaximumHeight(int(w->maximumHeight() * kLargeScale));
    }
}

// ---------------------------------------------------------------- buttons

void UiDiagnosticForm::on_testCameraButton_pressed() { ui->testCameraButton->setStyleSheet(swapSheet(ui->testCameraButton, "buttonWidth212-dn.png")); }
// The press and release slots are a pair: the release has to restore the normal picture, since the
// sheet set by the press would otherwise stay. Qt connects them by their names, so renaming a
// button in the form means renaming its slots too.
void UiDiagnosticForm::on_testCameraButton_released() { ui->testCameraButton->setStyleSheet(swapSheet(ui->testCameraButton, "buttonWidth212.png")); }
void UiDiagnosticForm::on_testSpeakerphoneButton_pressed() { ui->testSpeakerphoneButton->setStyleSheet(swapSheet(ui->testSpeakerphoneButton, "buttonWidth212-dn.png")); }
void UiDiagnosticForm::on_testSpeakerphoneButton_released() { ui->testSpeakerphoneButton->setStyleSheet(swapSheet(ui->testSpeakerphoneButton, "buttonWidth212.png")); }
void UiDiagnosticForm::on_testBluetoothButton_pressed() { ui->testBluetoothButton->setStyleSheet(swapSheet(ui->testBluetoothButton, "buttonWidth212-dn.png")); }
void UiDiagnosticForm::on_testBluetoothButton_released() { ui->testBluetoothButton->setStyleSheet(swapSheet(ui->testBluetoothButton, "buttonWidth212.png")); }
void UiDiagnosticForm::on_testPresentButton_pressed() { ui->testPresentButton->setStyleSheet(swapSheet(ui->testPresentButton, "buttonWidth212-dn.png")); }
void UiDiagnosticForm::on_testPresentButton_released() { ui->testPresentButton->setStyleSheet(swapSheet(ui->testPresentButton, "buttonWidth212.png")); }
void UiDiagnosticForm::on_updateButton_pressed() { ui->updateButton->setStyleSheet(swapSheet(ui->updateButton, "fwUpdate-dn.png")); }
void UiDiagnosticForm::on_updateButton_released() { ui->updateButton->setStyleSheet(swapSheet(ui->updateButton, "fwUpdate.png")); }
void UiDiagnosticForm::on_displayLinkButton_pressed() { ui->displayLinkButton->setStyleSheet(swapSheet(ui->displayLinkButton, "displayLink-dn.png")); }
void UiDiagnosticForm::on_displayLinkButton_released() { ui->displayLinkButton->setStyleSheet(swapSheet(ui->displayLinkButton, "displayLink.png")); }
// Uses the DisplayLink button's artwork, as both buttons have the same size of 119 by 23 at S2.
void UiDiagnosticForm::on_resetPasswordButton_pressed() { ui->resetPasswordButton->setStyleSheet(swapSheet(ui->resetPasswordButton, "displayLink-dn.png")); }
void UiDiagnosticForm::on_resetPasswordButton_released() { ui->resetPasswordButton->setStyleSheet(swapSheet(ui->resetPasswordButton, "displayLink.png")); }

void UiDiagnosticForm::on_testCameraButton_clicked()
{
    emit testCamera();
}

UiSpeakerphoneDialog *UiDiagnosticForm::speakerphoneTestDialog() const
{
    return speakerphoneDialog.data();
}

UiResetPasswordDialog *UiDiagnosticForm::passwordResetDialog() const
{
    return resetPasswordDialog.data();
}

// Every click replaces the dialog.
void UiDiagnosticForm::on_testSpeakerphoneButton_clicked()
{
    delete speakerphoneDialog.data();
    // The dialog receives the path and name of this moment; replacing it on each click is what
    // makes it follow a device change.
    speakerphoneDialog = new UiSpeakerphoneDialog(this, devicePath, deviceName);
    connect(this, &UiDiagnosticForm::resetStyleSheet, speakerphoneDialog, &UiSpeakerphoneDialog::onResetStyleSheet);
    connect(this, &UiDiagnosticForm::signalLanguage, speakerphoneDialog, &UiSpeakerphoneDialog::onSignalLanguage);
    connect(this, &UiDiagnosticForm::setSpeakerphoneStatus, speakerphoneDialog, &UiSpeakerphoneDialog::onSetSpeakerphoneStatus);
    // The dialog was just built at its normal size, so it is scaled each time. The two signals
    // come after the connects above, or the new dialog would miss them; they also reach other
    // living dialogs that are connected to them.
    if (styleReset) {
        scaleTestSpeakerphoneDialogWidgets();
        emit resetStyleSheet();
        emit signalLanguage(language);
    }
    // Hands over what the last Dongle or ProBar poll found, because the dialog was not there to
    // hear about it.
    emit setSpeakerphoneStatus(speakerphoneConnected);
    // Fixed only after the scaling, so that the enlarged size is the one that is kept.
    speakerphoneDialog->setFixedSize(speakerphoneDialog->width(), speakerphoneDialog->height());
    speakerphoneDialog->show();
}

void UiDiagnosticForm::on_testPresentButton_clicked()
{
    delete testPresentDialog;
    auto *d = new UiPresentDialog(this);
    testPresentDialog = d;
    connect(this, &UiDiagnosticForm::setPresentState, d, &UiPresentDialog::onSetPresentState);
    connect(this, &UiDiagnosticForm::resetStyleSheet, d, &UiPresentDialog::onResetStyleSheet);
    connect(this, &UiDiagnosticForm::signalLanguage, d, &UiPresentDialog::onSignalLanguage);
    // The source is asked for only once present mode is on. If entering it fails, the dialog still
    // opens but is sent no source.
    if (present->enterPresentMode() == 0) {
        // A failed read keeps the dialog's first source; its refresh reads again.
        int source = IfPresent::HdmiInput;
        present->getSource(source);
        emit setPresentState(source);
    }
    if (styleReset) {
        scaleTestPresentDialogWidgets();
        emit resetStyleSheet();
        emit signalLanguage(language);
        d->updateInputInfo();
    }
    d->setFixedSize(d->size());
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The place is worked out from the position last given to onChangePosition and the dialog's
    // final size, hence after the scaling. Without a primary screen an empty size is passed.
    d->move(UiPtzForm::bindingDialogPlace(QPoint(posX, posY), d->size(), screen ? screen->size() : QSize()));
    d->show();
}

void UiDiagnosticForm::scaleTestSpeakerphoneDialogWidgets()
{
    scaleDialogWidgets(speakerphoneDialog, 0.9, false);
}

void UiDiagnosticForm::scaleTestPresentDialogWidgets()
{
    scaleDialogWidgets(testPresentDialog, 0.9, false);
}

void UiDiagnosticForm::scaleTestBluetoothDialogWidgets()
{
    scaleDialogWidgets(testBluetoothDialog, 0.8, false);
}

void UiDiagnosticForm::scaleTestBluetoothPlusDialogWidgets()
{
    scaleDialogWidgets(testBluetoothPlusDialog, 0.8, false);
}

void UiDiagnosticForm::scaleTestBluetoothThirtyEightDialogWidgets()
{
    scaleDialogWidgets(testBluetoothThirtyEightDialog, 0.8, false);
}

void UiDiagnosticForm::on_resetPasswordButton_clicked()
{
    delete resetPasswordDialog.data();
    resetPasswordDialog = new UiResetPasswordDialog(this);
    resetPasswordDialog->show();
}

// ------------------------------------------------------- firmware update

void UiDiagnosticForm::scaleDialogWidgets(QWidget *dialog, double fontFactor, bool move)
{
    // Does nothing on a normal screen, so callers need no test of their own. Each call enlarges
    // the dialog from its present size, so a dialog that is kept must go through here just once.
    if (!dialog || !UVCZirRegistry::instance()->largeScreen)
        return;
    // A dialog fixed at its size earlier takes the new one; the caller fixes it again.
    dialog->setMinimumSize(0, 0);
    dialog->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    dialog->resize(scaled(dialog->width()), scaled(dialog->height()));
    if (move)
        dialog->move(scaled(dialog->x()), scaled(dialog->y()));
    const double factor = getUiScaleFactor();
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        QFont font = w->font();
        const int points = font.pointSize();
        // An upper limit for the font, which is lowered to it but never raised. A 10 point font
        // with factor 0.9 has the limit 17 at a UI scale of 1 and stays as it is; at a scale of 2
        // the limit is 8 and the font shrinks to 8. Fonts sized in pixels report -1 points and are
        // skipped.
        const int limit = int(points * fontFactor * 1.45 * kLargeScale * (1.0 / factor));
        if (points > 0 && points > limit) {
            font.setPointSize(limit);
            w->setFont(font);
        }
        const QRect g = w->geometry();
        w->setGeometry(scaled(g.x()), scaled(g.y()), scaled(g.width()), scaled(g.height()));
        w->setMinimumSize(int(w->minimumWidth() * kLargeScale), int(w->minimumHeight() * kLargeScale));
        if (w->maximumWidth() < QWIDGETSIZE_MAX)
            w->setMaximumWidth(int(w->maximumWidth() * kLargeScale));
        if (w->maximumHeight() < QWIDGETSIZE_MAX)
            w->setMaximumHeight(int(w->maximumHeight() * kLargeScale));
    }
}

void UiDiagnosticForm::scaleUpdateDialogWidgets()
{
    scaleDialogWidgets(firmwareDialog, 0.9, false);
}

QString UiDiagnosticForm::updateConfigAddress() const
{
    const QString text = ui->updateLabel->text();
    // Takes the text between the first equals sign and the next closing bracket as the link's
    // target. This relies on the target being the first attribute in the label; a bracket inside
    // the address is no problem, as it is stored escaped. With no bracket at all, left(-1) keeps
    // the whole rest.
    const int equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return QString();
    QString target = text.mid(equals + 1);
    target = target.left(target.indexOf(QLatin1Char('>')));
    // The link's target is quoted and HTML-escaped where the page writes it.
    if (target.size() >= 2 && target.startsWith(QLatin1Char('"')) && target.endsWith(QLatin1Char('"')))
        target = target.mid(1, target.size() - 2);
    // The ampersand has to be restored last. Done first, an address holding the literal text of an
    // escaped bracket would be unescaped twice and come out changed.
    return target.replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

void UiDiagnosticForm::on_updateButton_clicked()
{
    // Unlike the test dialogs, this one is made once and kept. The connects belong inside this
    // block, since repeating them on each click would deliver every signal several times. The
    // manager is connected only if it is already set at the first click.
    if (!firmwareDialog) {
        firmwareDialog = new UiFirmwareUpdateDialog(this);
        connect(&downloader, &IfFirmwareDownloader::saveFileToDisk, firmwareDialog,
                &UiFirmwareUpdateDialog::onSaveFileToDisk);
        connect(&downloader, &IfFirmwareDownloader::networkNoResponding, firmwareDialog,
                &UiFirmwareUpdateDialog::onNetworkNoResponding);
        connect(firmwareDialog, &UiFirmwareUpdateDialog::updateFirmwareVersion, this, &UiDiagnosticForm::onUpdateUiContent);
        connect(firmwareDialog, &UiFirmwareUpdateDialog::ispReboot, this, &UiDiagnosticForm::ispReboot);
        connect(this, &UiDiagnosticForm::resetStyleSheet, firmwareDialog, &UiFirmwareUpdateDialog::onResetStyleSheet);
        if (cmsManager) {
            connect(firmwareDialog, &UiFirmwareUpdateDialog::updateMsg, cmsManager, &UiCMSManager::onUpdateMsg);
            connect(firmwareDialog, &UiFirmwareUpdateDialog::updateFWing, cmsManager, &UiCMSManager::onUpdateFWing);
        }
        connect(firmwareDialog, &UiFirmwareUpdateDialog::ispCompleted, this, &UiDiagnosticForm::ispCompleted);
    }
    // Clearing the flag keeps the dialog from growing by 1.35 again with each click.
    if (updateDialogStyleReset) {
        emit resetStyleSheet();
        scaleUpdateDialogWidgets();
        updateDialogStyleReset = false;
    }
    firmwareDialog->setFixedSize(firmwareDialog->size());
    emit changeCameraState(false);
    const QString address = updateConfigAddress();
    // Without a device nothing is downloaded and the dialog just says so. With a device but no
    // network, the dialog is told about the network and the download is not started. The dialog is
    // prepared before startDownload, whose signals it receives.
    if (downloader.isDeviceConnected()) {
        const bool network = IfFirmwareDownloader::isNetworkConnected();
        firmwareDialog->prepareCheck();
        if (!network)
            firmwareDialog->setNetworkConnected(false);
        firmwareDialog->showCheckingMessage();
        firmwareDialog->deviceName = deviceName;
        downloader.setPackageDownload(false);
        if (network)
            downloader.startDownload(QUrl(address), false, false);
    } else {
        firmwareDialog->prepareCheck();
        firmwareDialog->showDeviceNotFound();
    }
    firmwareDialog->show();
}

void UiDiagnosticForm::on_updateLabel_linkActivated(QString link)
{
    Q_UNUSED(link)
}

void UiDiagnosticForm::on_displayLinkButton_clicked()
{
    const QString page = IniSettings()
                             .value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                                    IniKeys::SettingInfo::DisplayLinkPage, IniKeys::SettingInfo::DisplayLinkPageDefault)
                             .toString()
                             .trimmed();
    const QUrl url(page);
    // Only a web page: the address comes from a file the user can edit.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url);
}

void UiDiagnosticForm::on_getProcessButton_clicked()
{
    const QString folder = UserQuestions::existingDirectory(this, tr("Open Directory"));
    if (folder.isEmpty())
        return;
    // The device's log and the picture are waited for on a worker: the page stays live.
    buttonBundles.addFuture(QtConcurrent::run([this, folder] { onSaveLog(folder, true); }));
}

// ------------------------------------------------------------ state slots

void UiDiagnosticForm::onChangePosition(int x, int y)
{
    posX = x;
    posY = y;
}

void UiDiagnosticForm::onSetRebooting(bool booting)
{
    // Read by onUpdateAudioUi, which leaves the device alone while this is set, except for a
    // forced run.
    rebooting = booting;
}

void UiDiagnosticForm::onRemoteISP(int running)
{
    remoteIspRunning = running != 0;
}

void UiDiagnosticForm::onUpdateDeviceSuffix(bool suffixExisted, QString suffix)
{
    // A new suffix is only stored here and shows at the next poll.
    if (suffixExisted) {
        deviceSuffix = suffix;
        return;
    }
    deviceSuffix.clear();
    // When the suffix goes, the name loses its part from the slash on, so "X/Y" becomes "X" and
    // the Dongle row finds it unpaired. The page is refreshed at once in that case; a name without
    // a slash needs no change.
    const int cut = deviceName.indexOf(QLatin1Char('/'));
    if (cut < 0)
        return;
    deviceName = deviceName.left(cut);
    onUpdateAudioUi();
}

void UiDiagnosticForm::onGetDeviceStatus(QString *imagePath)
{
    statusForm = std::make_unique<UiDeviceStatusForm>();
    // The forced poll fills the counters that statusRecord copies, even when the page is hidden.
    // The flag is taken back right after it, or the timer's polls would go on ignoring reboots,
    // updates and open dialogs. This touches widgets and so belongs on the GUI thread.
    forceAudioUpdate = true;
    onUpdateAudioUi();
    forceAudioUpdate = false;
    const QString path = statusForm->renderStatusSvg(statusRecord());
    if (imagePath)
        *imagePath = path;
    statusForm.reset();
}

void UiDiagnosticForm::onGetDeviceCount(int *speakerphones, int *microphones)
{
    statusForm = std::make_unique<UiDeviceStatusForm>();
    // Same forced poll as in onGetDeviceStatus. The counts are read after it, and either pointer
    // may be null when the caller wants just one number.
    forceAudioUpdate = true;
    onUpdateAudioUi();
    forceAudioUpdate = false;
    if (speakerphones)
        *speakerphones = speakerphoneCount;
    if (microphones)
        *microphones = microphoneCount;
    qCDebug(lcHub).nospace() << "SpeakerphoneCount : " << speakerphoneCount << " , MicrophoneCount : " << microphoneCount;
    statusForm.reset();
}

// ----------------------------------------------------------------- bundle

void UiDiagnosticForm::onGuiThread(const std::function<void()> &f)
{
    // On the GUI thread the step runs directly. Queued and waited for there, it could not start,
    // as the waiting thread is the one that has to run it.
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    // Shared between the waiting worker and the queued step, because the worker may give up and
    // return while the step is still in the queue. On such a return the step may not have run, so
    // what it was to fill in keeps its initial value.
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        this,
        [f, done] {
            f();
            done->release();
        },
        Qt::QueuedConnection);
    // A page that goes runs no more steps: its worker stops waiting.
    while (!done->tryAcquire(1, 100)) {
        if (closing)
            return;
    }
}

void UiDiagnosticForm::takePicture(const QString &workDir)
{
    struct Wait
    {
        QSemaphore taken;
        QEventLoop *loop = nullptr;
    };
    // Shared ownership lets the callback be called late, after this function has returned. For the
    // same reason the callback checks the page through a guarded pointer before it emits anything.
    auto wait = std::make_shared<Wait>();
    QPointer<UiDiagnosticForm> self(this);
    const auto take = [self, workDir, wait] {
        if (self) {
            emit self->captureCamera(workDir);
            emit self->changeCameraState(false);
        }
        // Released even when the page is gone, so a waiting thread is freed in either case.
        wait->taken.release();
        if (wait->loop)
            wait->loop->quit();
    };
    const auto ask = [this, take] {
        // A connected receiver decides when the picture is taken and has to call the callback even
        // if no picture comes within the time it is given. The waits below have no time limit of
        // their own. With no receiver the picture is taken right away.
        if (isSignalConnected(QMetaMethod::fromSignal(&UiDiagnosticForm::pictureWanted)))
            emit pictureWanted(kBundlePictureWaitMs, take);
        else
            take();
    };
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, ask, Qt::QueuedConnection);
        while (!wait->taken.tryAcquire(1, 100)) {
            if (closing)
                return;
        }
        return;
    }
    // Only a caller on the GUI thread itself waits in a loop of its own.
    ask();
    // The callback may already have run inside ask. Entering the loop then would wait for a quit
    // that has already gone by.
    if (wait->taken.tryAcquire())
        return;
    QEventLoop loop;
    wait->loop = &loop;
    loop.exec();
    // The loop object ends with this function, so a later call of the callback must not find its
    // address.
    wait->loop = nullptr;
}

void UiDiagnosticForm::pauseBeforePicture()
{
    if (previewSettleMs <= 0)
        return;
    if (QThread::currentThread() == thread()) {
        // The preview keeps running while the GUI thread waits.
        QEventLoop loop;
        // The loop is the timer's context, so the timer cannot fire into a loop that no longer
        // exists.
        QTimer::singleShot(previewSettleMs, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        QThread::msleep(ulong(previewSettleMs));
    }
}

void UiDiagnosticForm::onSaveLog(QString fileDir, bool savePic)
{
    // The cleaned absolute path is the key for runs under way, so that "/a/b/" and "/a/b" count as
    // the same folder.
    const QString folder = QDir::cleanPath(QDir(fileDir).absolutePath());
    const bool onGui = QThread::currentThread() == thread();
    {
        // The test and the insert happen under one lock, so two requests for a folder cannot both
        // start a run.
        QMutexLocker locker(&runLock);
        if (runningFolders.contains(folder)) {
            // The run under way makes the archive this request asks for.
            while (runningFolders.contains(folder)) {
                if (onGui) {
                    // The run under way may need this thread for its GUI steps, so events are
                    // handled while waiting; blocking here would stop both. The lock is given up
                    // meanwhile, as the run needs it to report its end.
                    locker.unlock();
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                    QThread::msleep(10);
                    locker.relock();
                } else {
                    // Gives up the lock while asleep. The surrounding loop tests again because the
                    // wake-up goes to the waiters of all folders.
                    runEnded.wait(&runLock);
                }
            }
            return;
        }
        // From here on the folder must be taken out again on every path. A return in between would
        // leave later requests for it waiting without end.
        runningFolders.insert(folder);
    }
    // The page's members change on the GUI thread: read them there.
    QString name;
    onGuiThread([this, &name] { name = deviceName; });
    qCDebug(lcHub, "[%s] currentDevice: %s curZirID: %d", "onSaveLog", qPrintable(name),
            int(UVCZirRegistry::instance()->currentCameraIndex));
    const bool picture = savePic && !DiagnosticModels::isSpeakerphone(name);
    // Asked for before the logs are collected, so the camera has that time to start; takePicture
    // switches it off again afterwards.
    if (picture)
        onGuiThread([this] { emit changeCameraState(true); });
    QDir().mkpath(folder);
    // A private folder of our own: a "debug" folder of the user's is never touched.
    QTemporaryDir work(folder + QStringLiteral("/debug-XXXXXX"));
    if (work.isValid())
        buildBundle(folder, work.path(), picture);
    else
        qCWarning(lcHub, "onSaveLog: cannot make a work folder in %s", qPrintable(folder));
    // Removed by hand rather than by the destructor, so the work folder is gone before waiting
    // requests learn that the run has ended.
    work.remove();
    QMutexLocker locker(&runLock);
    runningFolders.remove(folder);
    runEnded.wakeAll();
}

void UiDiagnosticForm::buildBundle(const QString &fileDir, const QString &workDir, bool picture)
{
    {
        // Makes an empty report first, so the file is already in the folder when the receivers of
        // saveSettings are given it.
        QFile result(QStringLiteral("%1/result.txt").arg(workDir));
        result.open(QIODevice::WriteOnly | QIODevice::Truncate);
        result.close();
    }
    // Both signals go out on the GUI thread and in this order, and the worker continues after they
    // have been sent.
    onGuiThread([this, workDir] {
        emit switchToSettings();
        emit saveSettings(workDir);
    });
    diagnostic->pullFirmwareLog(workDir, UVCZirRegistry::instance()->currentCameraIndex);
    writeResult(workDir);
    writePeopleCounting(workDir);
    if (picture) {
        // The picture comes after the slow device reads, which count as extra time for the preview
        // to settle.
        pauseBeforePicture();
        takePicture(workDir);
    }
    diagnostic->copyLogFiles(workDir);
    const QString archive = QStringLiteral("%1/info.zip").arg(fileDir);
    // The zip tool adds to an archive that exists, so files of an earlier bundle would stay in it.
    // Removing it also means that the exists test below can only find the new one.
    QFile::remove(archive);
    if (runArchiver(archive, workDir) && QFile::exists(archive)) {
        qCDebug(lcHub, "zip OK");
    } else {
        // No half-written archive for the web page to hand out.
        QFile::remove(archive);
        qCWarning(lcHub, "onSaveLog: no archive made in %s", qPrintable(fileDir));
    }
}

void UiDiagnosticForm::writeResult(const QString &workDir)
{
    // The result is not passed on: when the report cannot be written, the bundle still gets its
    // other files.
    TroubleshootingBundle::writeReport(diagnostic, workDir);
}

void UiDiagnosticForm::writePeopleCounting(const QString &workDir)
{
    if (!camera)
        return;
    int count = 0;
    // Without a count there is no file at all, so devices that do not count people add nothing to
    // the bundle. A failed interval read, in contrast, leaves the 0 set before it in the text.
    if (camera->getPeopleCount(&count, 255) != 0)
        return;
    // Taken right after the count, so the time written belongs to that reading and not to the
    // moment the file is opened.
    const QDateTime now = QDateTime::currentDateTime();
    int interval = 0;
    camera->getMeetingInterval(&interval, 255);
    QFile file(QStringLiteral("%1/PeopleCounting.txt").arg(workDir));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    TroubleshootingBundle::CrLfWriter out(&file);
    out.line(QStringLiteral("<Time:%1 %2> ").arg(now.toString(QStringLiteral("yy.MM.dd")), now.toString(QStringLiteral("HH:mm:ss"))));
    out.line(QStringLiteral("People Counting: %1 ").arg(count));
    out.line(QStringLiteral("Meeting Interval: %1(Seconds) ").arg(interval));
    out.flush();
}

bool UiDiagnosticForm::runArchiver(const QString &archive, const QString &workDir)
{
    return TroubleshootingBundle::runArchiver(archiver, archive, workDir);
}
