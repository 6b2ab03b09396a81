// The hub's page switching below the tool bar, the camera-view button, the
// choice of pages by the kind of the current device and the start-up view.

#include "LogCategories.h"
#include "UiCamera.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiPtzForm.h"

#include "IfStream.h"
#include "IfStreamWide.h"
#include "ModelTraits.h"
#include "UiMsgForm.h"
#include "UiOrdinaryToolBar.h"
#include "UiScale.h"
#include "UiTestToolBar.h"
#include "UiToolButton.h"
#include "Ui_UiCamera.h"
#include "WebPage.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {
const QString kAppInfo = QStringLiteral("tevo_app_info");
const QString kPtzInfo = QStringLiteral("tevo_ptz_info");
const QString kConfig = QStringLiteral("CONFIG");
// The rule names the widget itself, so the pages inside it do not inherit the background as they
// would with a bare property.
const QString kWhitePageArea = QStringLiteral("QWidget#widgetSetting{background-color:rgb(255,255,255);}");

QString pageAreaPicture(const QString &picture)
{
    return QStringLiteral("QWidget#widgetSetting{border-image:url(:/images/bin/images/%1.png);}").arg(picture);
}

// The values checkPageButton compares with to decide which tool bar button stays pressed.
enum PageButton { PtzButton, SettingsButton, DiagnosisButton };
} // namespace

// ------------------------------------------------------------ helpers

UiCamera::DeviceKind UiCamera::currentDeviceKind() const
{
    // The kind is looked up anew from the name chosen in the combo box, so it follows the
    // selection at once. Kinds not listed here are treated as cameras.
    switch (ModelTraits::forName(comboDevice->currentText()).kind) {
    case ModelTraits::Kind::SpeakerphoneExpansion: return DeviceKind::ExpansionHalo;
    case ModelTraits::Kind::Speakerphone: return DeviceKind::Halo;
    case ModelTraits::Kind::LinkDongle: return DeviceKind::Zoltlink;
    default: return DeviceKind::Camera;
    }
}

void UiCamera::setToolBarBackground(const QString &bar)
{
    ui->widgetToolbar->setStyleSheet(
        QStringLiteral("QWidget#widgetToolbar{background-color:rgb(255,255,255);}"
                       "QWidget#widgetToolbar{border-image: url(:/ToolBar/bin/images/ToolBar/ordinary/%1.png);}")
            .arg(bar));
}

void UiCamera::setTestToolBarBackground()
{
    ui->widgetToolbar->setStyleSheet(QStringLiteral("QWidget#widgetToolbar{background-color: rgb(62, 206, 249);}"));
}

void UiCamera::setPageAreaSheet(const QString &sheet)
{
    ui->widgetSetting->setStyleSheet(sheet);
}

// The remote-control reminder; a first read writes "Yes".
QString UiCamera::readRemoteRemind()
{
    // "Yes" is written just when the whole file is missing. Callers compare with "No", so any
    // other text, an empty one included, counts as the reminder being on.
    if (!ini.fileExists(kPtzInfo))
        ini.setValue(kPtzInfo, kConfig, QStringLiteral("remoteRemind"), QStringLiteral("Yes"));
    // The member keeps the value for onRefreshRemoteControlBackground, which does not read the
    // file itself.
    remoteRemind = ini.value(kPtzInfo, kConfig, QStringLiteral("remoteRemind"), 0).toString();
    return remoteRemind;
}

bool UiCamera::pageShown(Page slot) const
{
    // isHidden is asked instead of isVisible because it tells whether the page itself was hidden.
    // A page that is chosen while its window is not yet shown still counts as shown.
    const QWidget *widget = page(slot);
    return widget && !widget->isHidden();
}

void UiCamera::showPage(Page slot, bool show)
{
    if (QWidget *widget = page(slot))
        widget->setVisible(show);
}

// Hides first and shows afterwards, so old and new pages do not take up room together, and a page
// named in both lists ends up shown. Pages in neither list keep their state, so callers must name
// each page that could be open.
void UiCamera::showOnly(std::initializer_list<Page> shown, std::initializer_list<Page> hidden)
{
    for (Page slot : hidden)
        showPage(slot, false);
    for (Page slot : shown)
        showPage(slot, true);
}

// All three buttons are set on each call, which makes the result independent of what was pressed
// before.
void UiCamera::checkPageButton(int which)
{
    ordinaryToolBar->ptzButton()->setChecked(which == PtzButton);
    ordinaryToolBar->settingsButton()->setChecked(which == SettingsButton);
    ordinaryToolBar->diagnosisButton()->setChecked(which == DiagnosisButton);
}

void UiCamera::setCameraButtonSheet(const QString &picture)
{
    ui->cameraButton->setStyleSheet(
        QStringLiteral("QPushButton#cameraButton{border-image:url(:/images/bin/images/%1.png);}").arg(picture));
}

void UiCamera::disableCameraControls()
{
    // Undone in the camera case of applyDeviceKind, which enables both buttons and puts the
    // picture back.
    ordinaryToolBar->ptzButton()->setEnabled(false);
    ui->cameraButton->setEnabled(false);
    setCameraButtonSheet(QStringLiteral("cameraDisabled"));
}

// ------------------------------------------------------------- panels

void UiCamera::openPtzPanel()
{
    setToolBarBackground(QStringLiteral("PTZ_bar"));
    const ModelTraits &model = ModelTraits::forName(comboDevice->currentText());
    // Reading the reminder also refreshes remoteRemind. With the reminder on, the open picture is
    // left to a timer; with "No" the closed picture is set at once, unless the model has no remote
    // background.
    if (readRemoteRemind() != QLatin1String("No")) {
        if (!model.has(ModelTraits::NoRemoteOffer))
            QTimer::singleShot(10, this, &UiCamera::onOpenRemoteControl);
    } else if (!model.has(ModelTraits::NoRemoteBackground)) {
        setPageAreaSheet(pageAreaPicture(QStringLiteral("rcCloseBackground")));
    }
    if (ptzForm)
        ptzForm->refreshRemoteRemind();
    showOnly({Page::Ptz}, {Page::Setting, Page::SettingHalo, Page::SettingDongle, Page::SettingList,
                           Page::Diagnostic, Page::DiagnosticHalo});
    checkPageButton(PtzButton);
}

void UiCamera::openSettingPanel()
{
    setToolBarBackground(QStringLiteral("Settings_bar"));
    setPageAreaSheet(kWhitePageArea);
    showPage(Page::Ptz, false);
    // The kind of the current device picks one settings page, both halo kinds sharing one. The
    // device list is among the pages hidden below, so a dongle returns to its own page from there.
    Page shown = Page::Setting;
    switch (currentDeviceKind()) {
    case DeviceKind::Halo:
    case DeviceKind::ExpansionHalo: shown = Page::SettingHalo; break;
    case DeviceKind::Zoltlink: shown = Page::SettingDongle; break;
    case DeviceKind::Camera: shown = Page::Setting; break;
    }
    for (Page slot : {Page::Setting, Page::SettingHalo, Page::SettingDongle, Page::SettingList, Page::Diagnostic,
                      Page::DiagnosticHalo}) {
        // The chosen page is skipped here so that it does not flicker when it is already open.
        if (slot != shown)
            showPage(slot, false);
    }
    showPage(shown, true);
    checkPageButton(SettingsButton);
}

void UiCamera::openDiagnosisPanel()
{
    setToolBarBackground(QStringLiteral("Diagnostic Utility_bar"));
    setPageAreaSheet(kWhitePageArea);
    // The two diagnostic pages are missing from this list because the choice by kind below always
    // shows one and hides the other.
    showOnly({}, {Page::Setting, Page::SettingHalo, Page::SettingDongle, Page::SettingList, Page::Ptz});
    const DeviceKind kind = currentDeviceKind();
    const bool halo = kind == DeviceKind::Halo || kind == DeviceKind::ExpansionHalo;
    // An expansion halo gets this signal before its page is shown and updateDiagnosticHaloForm as
    // well afterwards.
    if (kind == DeviceKind::ExpansionHalo)
        emit updateExpansionHaloDiagnostic();
    if (halo)
        showOnly({Page::DiagnosticHalo}, {Page::Diagnostic});
    else
        showOnly({Page::Diagnostic}, {Page::DiagnosticHalo});
    // The update signals follow once the page and its button are in place, so the forms refresh
    // while they are the current page.
    checkPageButton(DiagnosisButton);
    if (halo)
        emit updateDiagnosticHaloForm();
    else
        emit updateDiagnosticForm();
}

void UiCamera::onTestCamera()
{
    // Lets applyDeviceKind see that a test is under way, so that it can emit abortDiagnostic when
    // a halo is selected in the middle of it.
    testingCamera = true;
    setTestToolBarBackground();
    setPageAreaSheet(pageAreaPicture(readRemoteRemind() != QLatin1String("No") ? QStringLiteral("rcOpenBackground")
                                                                                 : QStringLiteral("rcCloseBackground")));
    ordinaryToolBar->hide();
    testToolBar->show();
    showOnly({Page::Ptz}, {Page::Diagnostic});
}

void UiCamera::onFinishDiagnostic()
{
    // Undoes the tool bar swap of onTestCamera; openDiagnosisPanel then replaces the camera page
    // with the diagnostic one.
    testToolBar->hide();
    ordinaryToolBar->show();
    openDiagnosisPanel();
}

void UiCamera::onSwitchToSettings()
{
    // Opening the panel paints the ordinary tool bar picture, so the test background has to be set
    // after it. onSwitchToPtz keeps the same order.
    openSettingPanel();
    setTestToolBarBackground();
}

void UiCamera::onSwitchToPtz()
{
    openPtzPanel();
    setTestToolBarBackground();
}

void UiCamera::onSwitchToDiagnostic()
{
    openDiagnosisPanel();
}

void UiCamera::onSwitchToDeviceList()
{
    // Swaps just the dongle page and the device list, as onSwitchToDongleForm does the other way;
    // tool bar and background stay as they are.
    showOnly({Page::SettingList}, {Page::SettingDongle});
}

void UiCamera::onSwitchToDongleForm()
{
    showOnly({Page::SettingDongle}, {Page::SettingList});
}

// ---------------------------------------------------------- camera view

// The stream the preview shows: the default camera's while none is chosen.
static IfStream *shownStream(IfStream *const streams[8], IfStream *defaultStream, int index)
{
    // An index out of range, such as -1, or an empty slot falls back to the default stream. Both
    // callers test defaultStream first, so they get no null pointer.
    if (index >= 0 && index < 8 && streams[index])
        return streams[index];
    return defaultStream;
}

// Toggles the camera view by the present value of cameraViewOn. Other methods call it too, and
// pick the direction by checking or setting that flag beforehand.
void UiCamera::on_cameraButton_clicked()
{
    if (cameraViewOn) {
        cameraViewOn = false;
        ui->cameraButton->setToolTip(tr("Camera View : off"));
        // The wide stream is stopped on closing, whichever stream the preview was showing.
        if (wideStream)
            wideStream->stop();
        if (defaultStream) {
            shownStream(streams, defaultStream, currentStreamIndex)->stopPreview();
            videoRunning = false;
        }
        msgForm->hide();
        // The flag is cleared before the signal goes out, so a slot that runs during the emit
        // already sees the agent's video as off.
        if (agentVideoOn) {
            agentVideoOn = false;
            emit sendVideoStop();
        }
        ui->widgetLive->hide();
        setCameraButtonSheet(QStringLiteral("cameraClose"));
    } else {
        ui->widgetLive->show();
        // While the virtual stream is on no preview is started here, and videoRunning and noVideo
        // keep their former values; the view itself still opens.
        if (defaultStream && !virtualStreamOn) {
            const int result =
                shownStream(streams, defaultStream, currentStreamIndex)->startPreview(streamWidth, streamHeight);
            // 0 means the preview runs and -1 that there is no video. Any other result sets both
            // flags to false.
            videoRunning = result == 0;
            noVideo = result == -1;
        }
        setCameraButtonSheet(QStringLiteral("cameraOpen"));
        cameraViewOn = true;
        ui->cameraButton->setToolTip(tr("Camera View : on"));
        if (msgForm && agentVideoOn)
            showRemoteAccessNote();
    }
    // Sent in both directions and after all state has changed, so receivers get the new value of
    // cameraViewOn.
    emit openLiveCamera(cameraViewOn, ui->widgetLive->height());
}

void UiCamera::showRemoteAccessNote()
{
    msgForm->setMessage(tr("Remote access now!"));
    msgForm->resize(200, 30);
    msgForm->raise();
    msgForm->show();
}

// Opens the view on request and remembers that in openedByStateChange. Without that mark a later
// disable leaves the view open.
void UiCamera::onChangeCameraState(bool enable)
{
    if (enable) {
        if (!cameraViewOn && !videoRunning) {
            openedByStateChange = true;
            on_cameraButton_clicked();
        }
    } else if (cameraViewOn && openedByStateChange) {
        on_cameraButton_clicked();
    }
}

// ------------------------------------------------------- device kinds

void UiCamera::applyDeviceKind()
{
    // An empty name means no device is selected; receivers are told so with two empty strings, and
    // the switch below still runs.
    if (comboDevice->currentText().isEmpty())
        emit changeDevice(QString(), QString());
    // Closing goes through the button's own handler so that streams, pictures and signals are all
    // dealt with. The check matters because the handler toggles: without it a closed view would be
    // opened.
    const auto closeView = [this] {
        leaveFullScreen();
        if (cameraViewOn)
            on_cameraButton_clicked();
    };
    const DeviceKind kind = currentDeviceKind();
    switch (kind) {
    case DeviceKind::ExpansionHalo:
        closeView();
        // An expansion halo is always taken to its diagnostic page. If the plain diagnostic page
        // is open, swapping the two is enough; from elsewhere a running camera test is aborted
        // first and the whole panel is opened.
        if (!pageShown(Page::Diagnostic)) {
            if (testingCamera) {
                emit abortDiagnostic();
                testingCamera = false;
            }
            showOnly({}, {Page::SettingHalo, Page::Setting, Page::SettingDongle, Page::SettingList});
            openDiagnosisPanel();
        } else {
            showOnly({Page::DiagnosticHalo}, {Page::Diagnostic});
        }
        disableCameraControls();
        break;
    case DeviceKind::Zoltlink:
        // A dongle uses the plain diagnostic page, so the halo's page is swapped for it. From a
        // camera or halo page it goes to settings, while an open device list is left alone.
        if (pageShown(Page::Setting) || pageShown(Page::SettingHalo) || pageShown(Page::Ptz))
            openSettingPanel();
        else if (pageShown(Page::DiagnosticHalo))
            showOnly({Page::Diagnostic}, {Page::DiagnosticHalo});
        closeView();
        disableCameraControls();
        break;
    case DeviceKind::Halo:
        closeView();
        if (!pageShown(Page::Diagnostic)) {
            if (testingCamera) {
                testToolBar->showPtzPage();
                emit abortDiagnostic();
                testingCamera = false;
            }
            // With no foreign settings page open, just the camera page has to give way to the
            // settings; a halo page already on screen stays. In the other branch an open settings
            // page of another kind is exchanged for the halo's.
            if (!pageShown(Page::Setting) && !pageShown(Page::SettingDongle) && !pageShown(Page::SettingList)) {
                if (pageShown(Page::Ptz))
                    openSettingPanel();
            } else {
                showOnly({Page::SettingHalo}, {Page::Setting, Page::SettingDongle, Page::SettingList});
            }
        } else {
            showOnly({Page::DiagnosticHalo}, {Page::Diagnostic});
        }
        disableCameraControls();
        break;
    case DeviceKind::Camera:
        // A page belonging to another kind is exchanged for the camera's page of the same sort, so
        // the user stays in diagnosis or settings.
        if (pageShown(Page::DiagnosticHalo))
            showOnly({Page::Diagnostic}, {Page::DiagnosticHalo});
        else if (pageShown(Page::SettingHalo) || pageShown(Page::SettingDongle) || pageShown(Page::SettingList))
            showOnly({Page::Setting}, {Page::SettingHalo, Page::SettingDongle, Page::SettingList});
        ordinaryToolBar->ptzButton()->setEnabled(true);
        ui->cameraButton->setEnabled(true);
        // The disabled picture may still be on the button, so it is chosen anew from the view's
        // state. The view is not opened here.
        setCameraButtonSheet(cameraViewOn ? QStringLiteral("cameraOpen") : QStringLiteral("cameraClose"));
        break;
    }
    // Applies to all kinds, so the button comes back when another device is selected after an
    // expansion halo.
    ordinaryToolBar->settingsButton()->setEnabled(kind != DeviceKind::ExpansionHalo);
}

// ------------------------------------------------------------ start-up

void UiCamera::initStartupView()
{
    const DeviceKind kind = currentDeviceKind();
    // A missing file marks the first start, which opens diagnosis for any device. Writing the
    // value creates the file, so the next start goes by the kind of device.
    if (!ini.fileExists(kAppInfo)) {
        openDiagnosisPanel();
        ini.setValue(kAppInfo, kConfig, QStringLiteral("initialActivation"), QStringLiteral("No"));
    } else if (kind == DeviceKind::ExpansionHalo) {
        openDiagnosisPanel();
    } else if (kind == DeviceKind::Halo || kind == DeviceKind::Zoltlink) {
        openSettingPanel();
    } else {
        openPtzPanel();
    }

    if (kind == DeviceKind::Camera) {
        // Set to true so that the click below takes its closing branch: start-up ends with the
        // live area hidden and cameraViewOn false. The two openLiveStartup signals let receivers
        // tell this from a user's click.
        cameraViewOn = true;
        emit openLiveStartup(true);
        on_cameraButton_clicked();
        emit openLiveStartup(false);
    } else {
        emit openLiveStartup(true);
        emit openLiveCamera(false, ui->widgetLive->height());
        cameraViewOn = true;
        on_cameraButton_clicked();
        emit openLiveStartup(false);
        // Must come after the click, which puts the "cameraClose" picture on the button; this
        // replaces it with the disabled one.
        disableCameraControls();
        ordinaryToolBar->settingsButton()->setEnabled(kind != DeviceKind::ExpansionHalo);
    }
    // The first RTSP channel's address, kept from before, is set again.
    if (!streamUrls[0].isEmpty() && remoteStreams[0])
        onSetStreamURL(streamUrls[0], false);
}

// ----------------------------------------------------- language, style

void UiCamera::onResetStyleSheet(int language)
{
    if (language == 0 || language == 1) {
        ui->labelNoVideoText->setStyleSheet(
            QStringLiteral("QWidget#labelNoVideoText{background-color: rgb(0, 0, 0); color : white;}"));
        ui->labelMessage->setStyleSheet(QStringLiteral("QWidget{background-color: rgb(0, 0, 0); color : white;}"));
        // The font shrinks just when the interface is scaled: 12 points times 0.9 is 10.8, cut to
        // 10.
        if (getUiScaleFactor() != 1.0f) {
            QFont font = ui->labelMessage->font();
            font.setPointSize(int(font.pointSize() * 0.9));
            ui->labelMessage->setFont(font);
        }
    }
    if (ini.value(kAppInfo, kConfig, QStringLiteral("remind"), 0).toString() == QLatin1String("Yes")) {
        // The cast gives null when there is no dialog or it is of another type, and the step is
        // then skipped.
        if (auto *dialog = qobject_cast<UiFirmwareUpdateDialog *>(firmwareDialog.data())) {
            dialog->onResetStyleSheet();
            dialog->applyResetGeometry();
        }
    }
    emit resetStyleSheet();
    emit signalLanguage(language);
}

void UiCamera::onSignalLanguage(int language)
{
    emit signalLanguage(language);
}

// ------------------------------------------------------------- window

void UiCamera::onWindowClose()
{
    // Full screen is left before the view is closed, in the same order as in applyDeviceKind.
    leaveFullScreen();
    if (cameraViewOn)
        on_cameraButton_clicked();
}

void UiCamera::showAutoUpdateDialog()
{
    if (firmwareDialog)
        firmwareDialog->show();
}

void UiCamera::onCloseOtherWindow()
{
    // Closes modal dialogs one after another, asking for the active one again each time because
    // closing one can bring up the next. A file dialog, or a modal widget that is no QDialog, ends
    // the loop and stays open.
    while (QWidget *modal = QApplication::activeModalWidget()) {
        if (qobject_cast<QFileDialog *>(modal)) {
            qCDebug(lcHub) << "activeModalWidget is QFileDialog";
            return;
        }
        auto *dialog = qobject_cast<QDialog *>(modal);
        if (!dialog)
            return;
        qCDebug(lcHub) << "activeModalWidget is QDialog, so close it.";
        dialog->close();
        // A dialog may refuse to close. It is then still the active one, and without this check
        // the loop would never end.
        if (QApplication::activeModalWidget() == modal)
            return;
    }
}

void UiCamera::on_questionButton_clicked()
{
    // The product information lives on the application's own page here,
    // opened the way the shell opens it.
    openWebPage();
}

// ------------------------------------------------ remote-control picture

void UiCamera::onOpenRemoteControl()
{
    // Often reached through a 10 ms timer, so the page is judged when the timer fires and not when
    // it was set. With the camera page shown the background is left unchanged.
    if (!pageShown(Page::Ptz))
        setPageAreaSheet(pageAreaPicture(QStringLiteral("rcOpenBackground")));
}

void UiCamera::onCloseRemoteControl()
{
    setPageAreaSheet(pageAreaPicture(QStringLiteral("rcCloseBackground")));
}

void UiCamera::onPressRemoteControl(QString remind)
{
    // The pressed look uses the "-dn" pictures; any text other than "No" gives the open one.
    setPageAreaSheet(pageAreaPicture(remind == QLatin1String("No") ? QStringLiteral("rcCloseBackground-dn")
                                                                   : QStringLiteral("rcOpenBackground-dn")));
}

void UiCamera::onRefreshRemoteControlBackground()
{
    const ModelTraits &model = ModelTraits::forName(comboDevice->currentText());
    // Works from the value last read by readRemoteRemind. The closed picture is set at once, the
    // open one 10 ms later through onOpenRemoteControl, and the model can rule out either.
    if (remoteRemind == QLatin1String("No")) {
        if (!model.has(ModelTraits::NoRemoteBackground))
            onCloseRemoteControl();
    } else if (!model.has(ModelTraits::NoRemoteOffer)) {
        QTimer::singleShot(10, this, &UiCamera::onOpenRemoteControl);
    }
}
