/*
 * Shows the input and output of a presentation device and polls it through IfPresent every two
 * seconds while the dialog is visible. The member source picks the pictures and the input text:
 * refreshSource reads it from the device, then updateInputInfo words the details, so the two run
 * in that order. The toggle button steps to another source, and reject tells the device to leave
 * present mode before the dialog closes. The running timer doubles as the mark that this exit is
 * still to be sent.
 */
#include "UiPresentDialog.h"

#include "AppCursor.h"
#include "RemoteModels.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <cstring>

namespace {

constexpr int kRefreshMs = 2000;
const char kReady[] = "<font color='#00b0ff'><b>Ready</b></font>";
const char kNotPlugged[] = "<font color='#00b0ff'><b>Not plugged in or detected</b></font>";

// The selector names the label, so the picture applies to that one widget. A border image is
// stretched to the label's size.
QString imageSheet(const char *label, const char *image)
{
    return QStringLiteral("QLabel#%1{border-image:url(:/images/bin/images/%2);}")
        .arg(QLatin1String(label), QLatin1String(image));
}

// Takes the selector from the button's object name, which must be set before this is called or the
// sheet matches nothing.
QString buttonSheet(const QPushButton *button, bool pressed)
{
    return QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/%2);}")
        .arg(button->objectName(), pressed ? QStringLiteral("buttonWidth212-dn.png") : QStringLiteral("buttonWidth212.png"));
}

// The name ends at its first zero byte or after its 32 bytes; it is shown
// as text inside the rich-text panel.
QString nameText(const PresentSignalInfo &info)
{
    const int n = int(qstrnlen(info.name, PresentSignalInfo::kNameLength));
    return QString::fromUtf8(info.name, n).toHtmlEscaped();
}

// A signal of 1920 by 1080 at 60 gives three lines: "Resolution: 1920 x 1080", "Frame Rate: 60fps"
// and "Ready".
QString formatText(const PresentSignalInfo &info)
{
    return QStringLiteral("Resolution: %1 x %2<br>Frame Rate: %3fps<br>%4")
        .arg(info.width)
        .arg(info.height)
        .arg(info.frameRate)
        .arg(QLatin1String(kReady));
}

} // namespace

UiPresentDialog::UiPresentDialog(QWidget *parent)
    : QDialog(parent)
    , present(std::make_unique<IfPresent>())
{
    // Comes first, because the event filters below go on buttons it creates.
    buildForm();
    toggleButton->installEventFilter(this);
    abortButton->installEventFilter(this);
    connect(&timer, &QTimer::timeout, this, &UiPresentDialog::onCheckInfoTimer);
    // Started before the dialog is shown; ticks do nothing until it is visible. No other place
    // starts the timer, and leavePresentMode relies on that.
    timer.start(kRefreshMs);
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
    setModal(true);
}

// Sends nothing: the dialog's life ends with the page's next test or the page.
UiPresentDialog::~UiPresentDialog() = default;

void UiPresentDialog::buildForm()
{
    setObjectName(QStringLiteral("UiPresentDialog"));
    resize(572, 395);
    setWindowTitle(tr("Dialog"));
    setStyleSheet(QStringLiteral("QDialog#UiPresentDialog{background-color:rgb(255,255,255);}"));

    const auto label = [this](const char *name, const QRect &place) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(place);
        return l;
    };
    promptLabel = label("promptLabel", QRect(246, 20, 80, 40));
    inputLabel = label("inputLabel", QRect(76, 75, 150, 90));
    outputLabel = label("outputLabel", QRect(346, 75, 150, 90));
    // The output picture is fixed. The prompt and input pictures follow the source and are set by
    // refreshSource.
    outputLabel->setStyleSheet(imageSheet("outputLabel", "hdmi.png"));

    QFont title(QStringLiteral("Arial"), 14);
    title.setBold(true);
    inputTitleLabel = label("inputTitleLabel", QRect(40, 180, 222, 28));
    outputTitleLabel = label("outputTitleLabel", QRect(310, 180, 222, 28));
    for (QLabel *l : {inputTitleLabel, outputTitleLabel}) {
        l->setFont(title);
        l->setStyleSheet(QStringLiteral("QLabel#%1{color: rgb(0,0,0);}").arg(l->objectName()));
    }
    inputTitleLabel->setText(tr("HDMI Input"));
    outputTitleLabel->setText(tr("HDMI Output"));

    inputInfoLabel = label("inputInfoLabel", QRect(40, 212, 222, 90));
    outputInfoLabel = label("outputInfoLabel", QRect(310, 212, 222, 90));
    for (QLabel *l : {inputInfoLabel, outputInfoLabel}) {
        l->setFont(QFont(QStringLiteral("Arial"), 10));
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The info texts hold font and br tags, so the format is set rather than left to
        // detection.
        l->setTextFormat(Qt::RichText);
    }

    toggleButton = new QPushButton(tr("Toggle Source"), this);
    toggleButton->setObjectName(QStringLiteral("toggleButton"));
    toggleButton->setGeometry(62, 332, 212, 35);
    abortButton = new QPushButton(tr("Abort Diagnostic"), this);
    abortButton->setObjectName(QStringLiteral("abortButton"));
    abortButton->setGeometry(298, 332, 212, 35);
    for (QPushButton *b : {toggleButton, abortButton}) {
        b->setFont(QFont(QStringLiteral("Arial"), 11));
        b->setFlat(true);
        b->setAutoDefault(false);
        b->setStyleSheet(buttonSheet(b, false));
    }
    // Wires the buttons to the on_ slots by object name, so it must follow the naming above.
    // Renaming a button object cuts it off from its slots, and connecting one by hand as well
    // would run the slot twice.
    QMetaObject::connectSlotsByName(this);
}

void UiPresentDialog::refreshSource()
{
    present->getSource(source);
    // These defaults serve the HDMI input and any value not matched below; the camera changes only
    // the input picture and keeps the blue prompt.
    const char *prompt = "presentBlue.png";
    const char *input = "hdmi.png";
    if (source == IfPresent::CameraPicture) {
        input = "rl21.png";
    } else if (source == IfPresent::Miracast) {
        prompt = "presentGreen.png";
        input = "miracast.png";
    }
    promptLabel->setStyleSheet(imageSheet("promptLabel", prompt));
    inputLabel->setStyleSheet(imageSheet("inputLabel", input));
}

// Works from the source as last read and does not ask for it again. Only the HDMI branch queries
// the input; the camera and Miracast just show "Ready". The output is queried whatever the source.
void UiPresentDialog::updateInputInfo()
{
    QString inputText = QLatin1String(kReady);
    if (source == IfPresent::CameraPicture) {
        inputTitleLabel->setText(RemoteModels::presentCameraName());
    } else if (source == IfPresent::Miracast) {
        inputTitleLabel->setText(QStringLiteral("Miracast Input"));
    } else {
        inputTitleLabel->setText(QStringLiteral("HDMI Input"));
        // Zero means a signal was read. On any other result signalInfo is not shown, so values
        // left from an earlier query stay off the screen.
        if (present->getHdmiInfo(signalInfo.name, signalInfo.width, signalInfo.height, signalInfo.frameRate) == 0)
            inputText = formatText(signalInfo);
        else
            inputText = QLatin1String(kNotPlugged);
    }
    inputInfoLabel->setText(inputText);

    QString outputText = QLatin1String(kNotPlugged);
    // Reuses the signalInfo that the input query filled, so the input text has to be finished
    // before this call.
    if (present->getHdmiOutputInfo(signalInfo.name, signalInfo.width, signalInfo.height, signalInfo.frameRate) == 0)
        outputText = nameText(signalInfo) + QStringLiteral("<br>") + formatText(signalInfo);
    outputInfoLabel->setText(outputText);
}

void UiPresentDialog::onCheckInfoTimer()
{
    // The timer keeps running while the dialog is hidden; this spares the device requests nobody
    // would see.
    if (!isVisible())
        return;
    refreshSource();
    updateInputInfo();
}

// Other states, Miracast among them, are not taken over as the source. The refresh follows at
// once, so the panel need not wait up to 2 s for the next tick.
void UiPresentDialog::onSetPresentState(int presentState)
{
    if (presentState == IfPresent::CameraPicture || presentState == IfPresent::HdmiInput)
        source = presentState;
    refreshSource();
    updateInputInfo();
}

void UiPresentDialog::on_toggleButton_clicked()
{
    // HdmiInput wraps round to CameraPicture and any other source steps up by one, so the cycle
    // depends on the numeric order of the IfPresent constants.
    const int next = source == IfPresent::HdmiInput ? IfPresent::CameraPicture : source + 1;
    source = next;
    // Miracast is left by the device itself; the refresh shows what it uses.
    if (next == IfPresent::CameraPicture || next == IfPresent::HdmiInput)
        present->setSource(next);
    // Reads the source back, so the panel shows the device's answer and not just the choice made
    // above.
    refreshSource();
    updateInputInfo();
}

void UiPresentDialog::on_abortButton_clicked()
{
    reject();
}

// The abort button, Escape and the window's close button all end here. The device is told first,
// before the base class hides the dialog and emits its finished and rejected signals.
void UiPresentDialog::reject()
{
    leavePresentMode();
    QDialog::reject();
}

void UiPresentDialog::leavePresentMode()
{
    // The timer runs from construction until the test ends, once.
    if (!timer.isActive())
        return;
    present->exitPresentMode();
    // Ends the polling and makes later calls return early. A dialog shown again after this would
    // neither poll nor send the exit a second time.
    timer.stop();
}

void UiPresentDialog::on_toggleButton_pressed() { toggleButton->setStyleSheet(buttonSheet(toggleButton, true)); }
// Also runs when the pointer is dragged off the held button, so the normal picture returns even
// without a click.
void UiPresentDialog::on_toggleButton_released() { toggleButton->setStyleSheet(buttonSheet(toggleButton, false)); }
void UiPresentDialog::on_abortButton_pressed() { abortButton->setStyleSheet(buttonSheet(abortButton, true)); }
void UiPresentDialog::on_abortButton_released() { abortButton->setStyleSheet(buttonSheet(abortButton, false)); }

// Puts back the title colours and the unpressed buttons as buildForm set them; the prompt and
// input pictures are set again by each refresh.
void UiPresentDialog::onResetStyleSheet()
{
    inputTitleLabel->setStyleSheet(QStringLiteral("QLabel#inputTitleLabel{color: rgb(0,0,0);}"));
    outputTitleLabel->setStyleSheet(QStringLiteral("QLabel#outputTitleLabel{color: rgb(0,0,0);}"));
    toggleButton->setStyleSheet(buttonSheet(toggleButton, false));
    abortButton->setStyleSheet(buttonSheet(abortButton, false));
}

void UiPresentDialog::onSignalLanguage(int value)
{
    language = value;
}

bool UiPresentDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == toggleButton || watched == abortButton) {
        if (event->type() == QEvent::Enter)
            setAppCursor(Qt::PointingHandCursor);
        else if (event->type() == QEvent::Leave)
            setAppCursor(Qt::ArrowCursor);
    }
    // The filter only watches: passing the event on lets the buttons still handle enter and leave
    // themselves.
    return QDialog::eventFilter(watched, event);
}
