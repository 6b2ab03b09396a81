/*
 * Lets the user pick one of three camera buttons and writes the choice to the device. A click ends
 * in chooseButton, which redraws the three pictures and keeps the index in selectedButton; nothing
 * is sent until on_saveButton_clicked. Saving checks the remote type and the device name, so
 * onSetCurrentDevice has to be called before the first save for the model rules to apply. Indexes
 * are 0 to 2 inside the dialog and camera numbers 1 to 3 in its signals and texts.
 */
#include "UiCameraSelectDialog.h"

#include "AppCursor.h"
#include "IfCamera.h"
#include "IfPhone.h"
#include "RemoteModels.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// Also the value the type starts with in on_saveButton_clicked, so a type that was not read counts
// as the old remote.
constexpr int kOldRemote = 0;
constexpr int kAudioHid = 1;
const char *const kButtonNames[3] = {"cameraOneButton", "cameraTwoButton", "cameraThreeButton"};

// The chosen button shows its pressed picture all the time: button 1 gives camera2-dn.png when
// chosen and camera2.png otherwise. The rule selects by object name, so the widget must carry the
// name from kButtonNames.
QString cameraButtonSheet(int button, bool chosen)
{
    const QString name = QLatin1String(kButtonNames[button]);
    const QString picture = QStringLiteral("camera%1").arg(button + 1);
    return QStringLiteral("QPushButton#%1{border-image:url(:/images/bin/images/%2%3.png);}"
                          "QPushButton#%1:pressed{border-image:url(:/images/bin/images/%2-dn.png);}")
        .arg(name, picture, chosen ? QStringLiteral("-dn") : QString());
}

} // namespace

UiCameraSelectDialog::UiCameraSelectDialog(QWidget *parent)
    : QDialog(parent)
{
    buildForm();
    setWindowTitle(tr("Change Binding"));
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::WindowModal);
    camera = new IfCamera(nullptr);
    phone = new IfPhone(nullptr, 255);
}

UiCameraSelectDialog::~UiCameraSelectDialog()
{
    delete camera;
    delete phone;
}

void UiCameraSelectDialog::buildForm()
{
    setObjectName(QStringLiteral("UiCameraSelectDialog"));
    resize(495, 300);
    setStyleSheet(QStringLiteral("QDialog#UiCameraSelectDialog{background-color:rgb(255,255,255);}"));
    cameraSelectLabel = new QLabel(this);
    cameraSelectLabel->setObjectName(QStringLiteral("cameraSelectLabel"));
    cameraSelectLabel->setFont(QFont(QStringLiteral("Arial"), 9));
    cameraSelectLabel->setGeometry(30, 20, 435, 40);
    cameraSelectLabel->setText(
        tr("Camera is binding to camera 1 on remote control,\nyou can choose the camera button to change binding."));
    pictureLabel = new QLabel(this);
    pictureLabel->setObjectName(QStringLiteral("label"));
    pictureLabel->setGeometry(60, 70, 170, 160);
    pictureLabel->setStyleSheet(QStringLiteral("QLabel#label{border-image:url(:/images/bin/images/remoteControl.png);}"));
    // The buttons stand 64 pixels apart, at x = 270, 334 and 398.
    for (int i = 0; i < 3; ++i) {
        auto *b = new QPushButton(this);
        b->setObjectName(QLatin1String(kButtonNames[i]));
        b->setFlat(true);
        b->setAutoDefault(false);
        b->setGeometry(270 + i * 64, 120, 54, 54);
        b->setStyleSheet(cameraButtonSheet(i, false));
        b->installEventFilter(this);
        cameraButtons[i] = b;
    }
    saveButton = new QPushButton(tr("Save"), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setGeometry(140, 250, 101, 33);
    abortButton = new QPushButton(tr("Abort"), this);
    abortButton->setObjectName(QStringLiteral("abortButton"));
    abortButton->setGeometry(255, 250, 101, 33);
    for (QPushButton *b : {saveButton, abortButton}) {
        b->setFont(QFont(QStringLiteral("Arial"), 10));
        b->setAutoDefault(false);
    }
    // Ties the on_..._clicked slots to the children by object name, so it must run after the
    // buttons exist and are named.
    QMetaObject::connectSlotsByName(this);
}

void UiCameraSelectDialog::chooseButton(int button)
{
    for (int i = 0; i < 3; ++i)
        cameraButtons[i]->setStyleSheet(cameraButtonSheet(i, i == button));
    selectedButton = button;
}

void UiCameraSelectDialog::on_cameraOneButton_clicked() { chooseButton(0); }
void UiCameraSelectDialog::on_cameraTwoButton_clicked() { chooseButton(1); }
void UiCameraSelectDialog::on_cameraThreeButton_clicked() { chooseButton(2); }

void UiCameraSelectDialog::showBinding(int cameraNumber)
{
    bindingText = tr("Camera is binding to camera ") + QString::number(cameraNumber)
                  + tr(" on remote control,\nyou can choose the camera button to change binding.");
    cameraSelectLabel->setText(bindingText);
}

// Only 2 and 3 select their own buttons; other numbers fall back to the first one.
void UiCameraSelectDialog::onSetCameraSelectID(int irID)
{
    cameraSelectId = irID;
    chooseButton(irID == 3 ? 2 : irID == 2 ? 1 : 0);
    showBinding(irID);
}

void UiCameraSelectDialog::onSetCurrentDevice(QString deviceName)
{
    currentDevice = deviceName;
}

// The audio HID is reopened before the write, which goes through the same IfPhone object.
void UiCameraSelectDialog::sendSpeakerphoneBinding(int button)
{
    phone->reOpenHid(kAudioHid);
    phone->setCameraBinding(button);
}

void UiCameraSelectDialog::on_saveButton_clicked()
{
    const int button = selectedButton;
    // No button chosen yet: there is no binding to write or report.
    if (button < 0 || !camera)
        return;
    // Button 0 passes for each device. Buttons 1 and 2 need a model that is always allowed, or a
    // remote type that was read successfully and is not kOldRemote; a failed read therefore
    // refuses them.
    int type = kOldRemote;
    const bool typeRead = camera->getRemoteControlType(&type) == 0;
    const bool allowed = RemoteModels::bindingAlwaysAllowed(currentDevice) || button == 0
                         || (typeRead && type != kOldRemote);
    if (!allowed) {
        emit showAttentionDialog();
        return;
    }
    camera->setCameraSelect(button);
    if (phone && RemoteModels::bindingReachesSpeakerphone(currentDevice))
        sendSpeakerphoneBinding(button);
    // Listeners get the camera number, so button 2 is reported as 3.
    emit setSelectedCameraID(button + 1);
    showBinding(button + 1);
}

void UiCameraSelectDialog::on_abortButton_clicked()
{
    // Forgets the choice, so a later save returns without writing until a button is chosen again.
    selectedButton = -1;
    reject();
}

// Takes the path of a user who clicks the first button and saves, which the remote check lets
// through, then writes the binding once more. The speakerphone write is repeated just for the
// models that RemoteModels names.
void UiCameraSelectDialog::onResetCameraSelectID()
{
    on_cameraOneButton_clicked();
    on_saveButton_clicked();
    if (!camera)
        return;
    camera->setCameraSelect(selectedButton);
    if (phone && RemoteModels::resetRepeatsSpeakerphoneBinding(currentDevice))
        sendSpeakerphoneBinding(selectedButton);
    emit setSelectedCameraID(1);
    showBinding(1);
}

void UiCameraSelectDialog::onResetStyleSheet() {}

void UiCameraSelectDialog::onSignalLanguage(int) {}

bool UiCameraSelectDialog::eventFilter(QObject *watched, QEvent *event)
{
    for (QPushButton *b : cameraButtons) {
        if (watched != b)
            continue;
        if (event->type() == QEvent::Enter)
            setAppCursor(Qt::PointingHandCursor);
        else if (event->type() == QEvent::Leave)
            setAppCursor(Qt::ArrowCursor);
    }
    // The event is passed on, so the buttons still handle the enter and leave events themselves.
    return QDialog::eventFilter(watched, event);
}
