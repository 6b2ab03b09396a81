/*
 * Edits a speakerphone's audio settings live, with one copy of the values kept aside for undoing.
 * A device read fills the controls and the copy together; after that a changed control fires its
 * slot, which writes straight to the device. Save copies the controls into the remembered set,
 * while Cancel and the destructor put that set back into the controls and let the same slots carry
 * it to the device. Loading and cancelling share a gate on background mode and the device name, so
 * the name has to arrive through onChangeDevice before settings for it are read.
 */
#include "UiSettingHaloForm.h"

#include "AppCursor.h"
#include "IfPhone.h"
#include "PhoneModels.h"
#include "UVCZirRegistry.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kRowHeight = 34;
constexpr int kButtonRowHeight = 43;
const QString kLabelSheet = QStringLiteral("color:rgb(33, 33, 33);");

QString buttonSheet(const QString &picture)
{
    return QStringLiteral("QPushButton{border-image:url(:/images/bin/images/%1); color:rgb(33, 33, 33);}").arg(picture);
}

const QString kSliderSheet = QStringLiteral(
    "QSlider::groove:horizontal{height:4px; border:none; background:#C7C7C7;}"
    "QSlider::sub-page:horizontal{background:#206DE3;}"
    "QSlider::add-page:horizontal{background:#C7C7C7;}"
    "QSlider::handle:horizontal{width:14px; margin:-5px 0; border-radius:7px; background:white; border:1px solid #D0D0D0;}");
} // namespace

UiSettingHaloForm::UiSettingHaloForm(QWidget *parent)
    : QWidget(parent)
{
    // The form comes first because phone is still null while it is built, so a control that
    // changes during the build cannot reach the device. The two noise slots do not follow the
    // on_name_signal pattern and are connected by hand below.
    buildForm();
    for (QPushButton *b : {defaultButton, saveButton, cancelButton})
        b->installEventFilter(this);
    phone = new IfPhone(nullptr, 255);
    connect(noiseHorizontalSlider, &QSlider::valueChanged, this, &UiSettingHaloForm::onNoiseHorizontalSliderValueChange);
    connect(noiseSuppressionEdit, &QLineEdit::textChanged, this, &UiSettingHaloForm::onNoiseSuppressionEditTextChange);
    loadDeviceSettings();
}

UiSettingHaloForm::~UiSettingHaloForm()
{
    // Unsaved changes are undone when the page goes away. This must come before phone is deleted,
    // since the slots fired by the restore write through it; the child controls still exist here,
    // as the base class destroys them later.
    if (phone) {
        on_cancelButton_clicked();
        delete phone;
        phone = nullptr;
    }
}

// Appends one line to the scrolled layout, so the order of calls is the order on the page. The
// label takes the stretch and pushes the control to the right edge; the frame becomes the
// control's parent and so its owner. A null control leaves the label alone on its line.
QFrame *UiSettingHaloForm::addRow(const QString &frameName, const QString &labelName, const QString &text, QWidget *control)
{
    auto *frame = new QFrame(scrollAreaWidgetContents);
    frame->setObjectName(frameName);
    frame->setFixedHeight(kRowHeight);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Plain);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(15, 0, 15, 0);
    auto *label = new QLabel(text, frame);
    label->setObjectName(labelName);
    label->setFont(QFont(QStringLiteral("Arial"), 10));
    label->setStyleSheet(kLabelSheet);
    row->addWidget(label, 1);
    if (control) {
        control->setParent(frame);
        row->addWidget(control);
    }
    scrollAreaWidgetContents->layout()->addWidget(frame);
    return frame;
}

QComboBox *UiSettingHaloForm::addCombo(const QString &frameName, const QString &labelName, const QString &label,
                                       const QString &comboName, const QStringList &items)
{
    auto *combo = new QComboBox;
    combo->setObjectName(comboName);
    combo->setFixedWidth(230);
    // The change slots hand the item's index to IfPhone, so the order of items carries meaning: in
    // the sleep list 10 minutes goes out as 2, and 10 sec, though shorter, as 4. Sorting or
    // inserting items would change what is sent.
    for (int i = 0; i < items.size(); ++i)
        combo->addItem(items.at(i), i);
    addRow(frameName, labelName, label, combo);
    return combo;
}

void UiSettingHaloForm::buildForm()
{
    setWindowTitle(tr("Form"));
    resize(500, 315);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    outer->addWidget(scrollArea);
    scrollAreaWidgetContents = new QWidget;
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setStyleSheet(QStringLiteral("QWidget#scrollAreaWidgetContents{background:white;}"));
    auto *rows = new QVBoxLayout(scrollAreaWidgetContents);
    rows->setObjectName(QStringLiteral("verticalLayout_2"));
    rows->setSpacing(0);
    rows->setContentsMargins(0, 0, 0, 0);
    // The contents get their layout before this call, as Qt requires for them to show. The scroll
    // area also takes ownership of the widget, which was made without a parent.
    scrollArea->setWidget(scrollAreaWidgetContents);

    // Noise suppression: "Off" just left of the slider, the level right of it.
    auto *noise = new QWidget;
    auto *noiseRow = new QHBoxLayout(noise);
    noiseRow->setContentsMargins(0, 0, 0, 0);
    auto *off = new QLabel(tr("Off"), noise);
    off->setObjectName(QStringLiteral("label_9"));
    off->setFont(QFont(QStringLiteral("Arial"), 10));
    off->setStyleSheet(kLabelSheet);
    noiseHorizontalSlider = new QSlider(Qt::Horizontal, noise);
    noiseHorizontalSlider->setObjectName(QStringLiteral("noiseHorizontalSlider"));
    noiseHorizontalSlider->setRange(0, 40);
    noiseHorizontalSlider->setValue(30);
    noiseHorizontalSlider->setFixedWidth(150);
    noiseHorizontalSlider->setStyleSheet(kSliderSheet);
    noiseSuppressionEdit = new QLineEdit(QStringLiteral("30"), noise);
    noiseSuppressionEdit->setObjectName(QStringLiteral("noiseSuppressionEdit"));
    noiseSuppressionEdit->setFixedWidth(40);
    noiseRow->addWidget(off);
    noiseRow->addWidget(noiseHorizontalSlider);
    noiseRow->addWidget(noiseSuppressionEdit);
    addRow(QStringLiteral("noiseFrame"), QStringLiteral("label_8"), tr("Noise suppression"), noise);

    const QStringList onOff = {tr("Off"), tr("On")};
    gainCombo = addCombo("gainFrame", "label", tr("Automatically gain control"), "gainCombo", onOff);
    aecCombo = addCombo("aecFrame", "label_2", tr("Echo cancellation"), "aecCombo", onOff);
    kbPaperCombo = addCombo("kbPaperFrame", "label_3", tr("Keyboard noise suppression"), "kbPaperCombo", onOff);
    phoneInJackCombo = addCombo("externalMicFrame", "label_4", tr("Phone in jack"), "phoneInJackCombo",
                                {tr("Phone in"), tr("External microphone only"), tr("External microphone mix in")});
    expansionMicMuteCombo = addCombo("expansionMicMuteFrame", "label_5", tr("Expansion mic mute"), "expansionMicMuteCombo",
                                     {tr("Individual"), tr("All")});
    wallPowerSleepCombo = addCombo("wallPowerSleepFrame", "label_6", tr("Sleep timer"), "wallPowerSleepCombo",
                                   {tr("Off"), tr("5 minutes"), tr("10 minutes"), tr("20 minutes"), tr("10 sec")});
    ceilingMountCombo = addCombo("ceilingMountFrame", "label_7", tr("Ceiling mount"), "ceilingMountCombo",
                                 {tr("No"), tr("Yes"), tr("Yes-ceiling mic & adapter")});
    // addCombo returns the combo and not its frame, so the rows that get hidden are looked up by
    // object name. A name that no longer matches gives null, and hide() below would be called on
    // it.
    expansionMicMuteFrame = scrollAreaWidgetContents->findChild<QFrame *>("expansionMicMuteFrame");
    wallPowerSleepFrame = scrollAreaWidgetContents->findChild<QFrame *>("wallPowerSleepFrame");
    ceilingMountFrame = scrollAreaWidgetContents->findChild<QFrame *>("ceilingMountFrame");
    // Only the row is hidden: the ceiling value is still read, remembered and restored with the
    // others.
    ceilingMountFrame->hide();

    auto *buttons = new QFrame(scrollAreaWidgetContents);
    buttons->setObjectName(QStringLiteral("frame_6"));
    buttons->setFixedHeight(kButtonRowHeight);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(15, 4, 15, 4);
    defaultButton = new QPushButton(tr("Factory Default"), buttons);
    defaultButton->setObjectName(QStringLiteral("defaultButton"));
    saveButton = new QPushButton(tr("Save"), buttons);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    cancelButton = new QPushButton(tr("Cancel"), buttons);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttonRow->addWidget(defaultButton);
    buttonRow->addStretch(1);
    buttonRow->addWidget(saveButton);
    buttonRow->addWidget(cancelButton);
    for (QPushButton *b : {defaultButton, saveButton, cancelButton})
        b->setFlat(true);
    defaultButton->setStyleSheet(buttonSheet("buttonWidth134.png"));
    saveButton->setStyleSheet(buttonSheet("buttonWidth101.png"));
    cancelButton->setStyleSheet(buttonSheet("buttonWidth101.png"));
    rows->addWidget(buttons);
    rows->addStretch(1);
    // Has to stay after the last named control, because the binding looks at the children that
    // exist at this moment. The combos are already filled by now, so adding their items calls no
    // slot.
    QMetaObject::connectSlotsByName(this);
}

bool UiSettingHaloForm::namesLoadableModel() const
{
    return PhoneModels::loadsHaloSettings(deviceName);
}

void UiSettingHaloForm::loadDeviceSettings()
{
    if (UVCZirRegistry::instance()->backgroundMode || !namesLoadableModel())
        return;
    if (phone) {
        struct Load
        {
            int (IfPhone::*get)(int *);
            int *remembered;
            QComboBox *combo;
        };
        // Pairs a getter with the place for its remembered value and its control; the null combo
        // marks noise, which goes to the slider. A new setting also needs a line in
        // on_saveButton_clicked and in restore, or Save and Cancel would pass over it.
        const Load loads[] = {
            {&IfPhone::getGainControl, &remembered.gain, gainCombo},
            {&IfPhone::getEchoCancellation, &remembered.echo, aecCombo},
            {&IfPhone::getNoiseSuppression, &remembered.noise, nullptr},
            {&IfPhone::getKeyboardNoiseSuppression, &remembered.keyboard, kbPaperCombo},
            {&IfPhone::getPhoneInJack, &remembered.phoneInJack, phoneInJackCombo},
            {&IfPhone::getExpansionMicMute, &remembered.expansionMicMute, expansionMicMuteCombo},
            {&IfPhone::getWallPowerSleep, &remembered.sleep, wallPowerSleepCombo},
            {&IfPhone::getCeilingMount, &remembered.ceiling, ceilingMountCombo},
        };
        for (const Load &l : loads) {
            int value = 0;
            // A failed read changes nothing: no stale value reaches the
            // control, so none is written back to the device.
            if ((phone->*l.get)(&value) != 0)
                continue;
            *l.remembered = value;
            // A value that differs from what is shown fires the control's change slot and so is
            // sent back to the device it was just read from; an equal one fires nothing.
            if (l.combo)
                l.combo->setCurrentIndex(value);
            else
                noiseHorizontalSlider->setValue(value);
        }
    }
    const bool halo61 = PhoneModels::hasHalo61Rows(deviceName);
    wallPowerSleepFrame->setVisible(halo61);
    expansionMicMuteFrame->setVisible(halo61);
}

// ---- live writes ----

void UiSettingHaloForm::on_gainCombo_currentIndexChanged(int index)
{
    // Like the six combo slots below, hands the index on unconverted. phone is null while the form
    // is being built and after the destructor has freed it.
    if (phone)
        phone->setGainControl(index);
}

void UiSettingHaloForm::on_aecCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setEchoCancellation(index);
}

void UiSettingHaloForm::on_kbPaperCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setKeyboardNoiseSuppression(index);
}

void UiSettingHaloForm::on_phoneInJackCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setPhoneInJack(index);
}

void UiSettingHaloForm::on_expansionMicMuteCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setExpansionMicMute(index);
}

void UiSettingHaloForm::on_wallPowerSleepCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setWallPowerSleep(index);
}

void UiSettingHaloForm::on_ceilingMountCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setCeilingMount(index);
}

// Slider tracking is left on, so a drag sends values while the handle is still moving. Setting the
// text calls the edit slot, which sets the slider to the value it already has; that emits nothing,
// and the loop ends there.
void UiSettingHaloForm::onNoiseHorizontalSliderValueChange(int value)
{
    if (phone)
        phone->setNoiseSuppression(value);
    noiseSuppressionEdit->setText(QString::number(value));
}

void UiSettingHaloForm::onNoiseSuppressionEditTextChange(const QString &text)
{
    // Text that is not a number, an empty field included, counts as 0, and the slider clamps to
    // 0..40. Pasting 55 over 30 moves the slider to 40, which sends 40 and rewrites the field as
    // 40.
    noiseHorizontalSlider->setValue(text.toInt());
}

// ---- buttons ----

void UiSettingHaloForm::on_saveButton_clicked()
{
    // Nothing is sent here: the device received these values as the controls changed, and this
    // moves the point that Cancel goes back to.
    remembered.gain = gainCombo->currentIndex();
    remembered.echo = aecCombo->currentIndex();
    remembered.noise = noiseHorizontalSlider->value();
    remembered.keyboard = kbPaperCombo->currentIndex();
    remembered.phoneInJack = phoneInJackCombo->currentIndex();
    remembered.expansionMicMute = expansionMicMuteCombo->currentIndex();
    remembered.sleep = wallPowerSleepCombo->currentIndex();
    remembered.ceiling = ceilingMountCombo->currentIndex();
}

void UiSettingHaloForm::on_cancelButton_clicked()
{
    // Same gate as loading, so a device whose settings the page does not read is not sent
    // remembered ones.
    if (UVCZirRegistry::instance()->backgroundMode || !namesLoadableModel())
        return;
    restore();
}

// Writes through the change slots, and just for controls that differ: with gain remembered as 1
// and shown as 0, 1 is sent; already shown as 1, nothing is.
void UiSettingHaloForm::restore()
{
    gainCombo->setCurrentIndex(remembered.gain);
    aecCombo->setCurrentIndex(remembered.echo);
    noiseHorizontalSlider->setValue(remembered.noise);
    kbPaperCombo->setCurrentIndex(remembered.keyboard);
    phoneInJackCombo->setCurrentIndex(remembered.phoneInJack);
    expansionMicMuteCombo->setCurrentIndex(remembered.expansionMicMute);
    wallPowerSleepCombo->setCurrentIndex(remembered.sleep);
    ceilingMountCombo->setCurrentIndex(remembered.ceiling);
}

void UiSettingHaloForm::on_defaultButton_clicked()
{
    if (!phone)
        return;
    // After the reset the settings are read at once and again 2 s later, with the button disabled
    // in between. A successful read also replaces the remembered value, so Cancel no longer leads
    // back to the settings from before the reset.
    phone->setFactoryDefault(255);
    emit setFactoryDefault();
    loadDeviceSettings();
    defaultButton->setEnabled(false);
    QTimer::singleShot(kReloadAfterDefaultMs, this, &UiSettingHaloForm::onloadHaloSetting);
}

void UiSettingHaloForm::onloadHaloSetting()
{
    defaultButton->setEnabled(true);
    loadDeviceSettings();
}

void UiSettingHaloForm::onDeviceAdd()
{
    // Reads again under the same name, a case that onChangeDevice ignores.
    if (phone)
        loadDeviceSettings();
}

void UiSettingHaloForm::onChangeDevice(const QString &name)
{
    if (name == deviceName)
        return;
    // Stored before loading, because both the gate and the choice of visible rows look at it.
    deviceName = name;
    loadDeviceSettings();
}

void UiSettingHaloForm::on_defaultButton_pressed() { defaultButton->setStyleSheet(buttonSheet("buttonWidth212-dn.png")); }
void UiSettingHaloForm::on_defaultButton_released() { defaultButton->setStyleSheet(buttonSheet("buttonWidth212.png")); }
void UiSettingHaloForm::on_saveButton_pressed() { saveButton->setStyleSheet(buttonSheet("buttonWidth101-dn.png")); }
void UiSettingHaloForm::on_saveButton_released() { saveButton->setStyleSheet(buttonSheet("buttonWidth101.png")); }
void UiSettingHaloForm::on_cancelButton_pressed() { cancelButton->setStyleSheet(buttonSheet("buttonWidth101-dn.png")); }
void UiSettingHaloForm::on_cancelButton_released() { cancelButton->setStyleSheet(buttonSheet("buttonWidth101.png")); }

void UiSettingHaloForm::onResetStyleSheet()
{
    defaultButton->setStyleSheet(buttonSheet("buttonWidth212.png"));
    saveButton->setStyleSheet(buttonSheet("buttonWidth101.png"));
    cancelButton->setStyleSheet(buttonSheet("buttonWidth101.png"));
}

bool UiSettingHaloForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == defaultButton || watched == saveButton || watched == cancelButton) {
        if (event->type() == QEvent::Enter)
            setAppCursor(Qt::PointingHandCursor);
        else if (event->type() == QEvent::Leave)
            setAppCursor(Qt::ArrowCursor);
    }
    return QWidget::eventFilter(watched, event);
}
