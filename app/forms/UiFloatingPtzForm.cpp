/*
 * Shows a floating pad whose four direction and two zoom buttons move a camera while held. The
 * pressed and released slots, connected by object name, hand a Motion entry to press or release,
 * which swap the picture and call the camera method that the entry names. Entering or leaving the
 * pad is reported by a signal, and an event filter on the buttons sets the application's cursor.
 */
#include "UiFloatingPtzForm.h"

#include "AppCursor.h"
#include "FormResources.h"
#include "FormWidgets.h"
#include "IfCamera.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace {
const QString kImages = QStringLiteral(":/images/bin/images/");

QString buttonSheet(const QString &name, const QString &picture)
{
    // The selector limits both rules to the button of that name. For "floatingControlTop" the
    // button shows floatingControlTop.png, and floatingControlTop-dn.png while it is down.
    return QStringLiteral("QPushButton#%1{border-image:url(%2%3.png);}"
                          "QPushButton#%1:pressed{border-image:url(%2%3-dn.png);}")
        .arg(name, kImages, picture);
}

// The single-rule sheet a zoom button wears while held or after release.
QString singleSheet(const QString &name, const QString &picture)
{
    return QStringLiteral("QPushButton#%1{border-image:url(%2%3.png);}").arg(name, kImages, picture);
}

QPushButton *makeButton(QWidget *parent, const char *name, const QRect &geometry, const QString &picture)
{
    auto *button = formChild<QPushButton>(parent, name, geometry);
    // formChild has already set the object name, which the sheet's selector needs.
    button->setStyleSheet(buttonSheet(button->objectName(), picture));
    return button;
}
} // namespace

UiFloatingPtzForm::UiFloatingPtzForm(QWidget *parent)
    : QWidget(parent)
{
    FormResources::load();
    setupUi();
    camera = std::make_unique<IfCamera>();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The buttons must exist by now, so this comes after setupUi.
    for (QPushButton *button : buttons())
        button->installEventFilter(this);
    setMouseTracking(true);
    // Tracking is set per widget and not inherited, so each child needs it too.
    for (QWidget *child : findChildren<QWidget *>())
        child->setMouseTracking(true);
}

UiFloatingPtzForm::~UiFloatingPtzForm() = default;

void UiFloatingPtzForm::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UiFloatingPtzForm"));
    resize(311, 225);
    setWindowTitle(tr("Form"));
    // Siblings stack in the order they are made: background, panel picture, then the buttons. Made
    // earlier, a button would lie under a label.
    bgImgLabel = formChild<QLabel>(this, "bgImgLabel", QRect(0, 0, 311, 225));
    bgImgLabel->setStyleSheet(QStringLiteral("border-image:url(:/images/bin/images/ptzBackground.png);"));
    controlLabel = formChild<QLabel>(this, "controlLabel", QRect(25, 23, 177, 175));
    showPanel(QStringLiteral("floatingControlPanel"));
    controlUpButton = makeButton(this, "controlUpButton", QRect(89, 23, 50, 50), QStringLiteral("floatingControlTop"));
    controlDownButton =
        makeButton(this, "controlDownButton", QRect(89, 148, 50, 50), QStringLiteral("floatingControlBottom"));
    controlLeftButton =
        makeButton(this, "controlLeftButton", QRect(25, 86, 50, 50), QStringLiteral("floatingControlLeft"));
    controlRightButton =
        makeButton(this, "controlRightButton", QRect(152, 86, 50, 50), QStringLiteral("floatingControlRight"));
    zoomInButton = makeButton(this, "zoomInButton", QRect(227, 26, 61, 85), QStringLiteral("floatingZoomIn"));
    zoomOutButton = makeButton(this, "zoomOutButton", QRect(227, 110, 61, 84), QStringLiteral("floatingZoomOut"));
    zoomOutButton->setFlat(true);
    // Connects slots such as on_zoomInButton_pressed to the child of that object name, so it has
    // to follow the creation of the buttons. Renaming a button or its slot breaks the link without
    // a compile error.
    QMetaObject::connectSlotsByName(this);
}

QList<QPushButton *> UiFloatingPtzForm::buttons() const
{
    return {controlUpButton, controlDownButton, controlLeftButton, controlRightButton, zoomInButton, zoomOutButton};
}

void UiFloatingPtzForm::showPanel(const QString &picture)
{
    // Only the picture behind the direction buttons changes here; their own pressed look comes
    // from the :pressed rule in buttonSheet.
    controlLabel->setStyleSheet(QStringLiteral("QLabel#controlLabel{border-image:url(%1%2.png);}").arg(kImages, picture));
}

bool UiFloatingPtzForm::eventFilter(QObject *watched, QEvent *event)
{
    if (buttons().contains(qobject_cast<QPushButton *>(watched))) {
        if (event->type() == QEvent::Enter)
            setAppCursor(Qt::PointingHandCursor);
        else if (event->type() == QEvent::Leave)
            setAppCursor(Qt::ArrowCursor);
    }
    // The event goes on to the button, which still needs it for its own hover state.
    return QWidget::eventFilter(watched, event);
}

void UiFloatingPtzForm::enterEvent(QEvent *)
{
    // Moving from the pad onto one of its buttons sends the pad no leave event, as they are its
    // children, so the signal follows the pad as a whole.
    emit setFloatingPtzFormShow(true);
}

void UiFloatingPtzForm::leaveEvent(QEvent *)
{
    emit setFloatingPtzFormShow(false);
}

// The pad neither paints nor takes mouse presses itself.
void UiFloatingPtzForm::paintEvent(QPaintEvent *) {}
void UiFloatingPtzForm::mousePressEvent(QMouseEvent *) {}
void UiFloatingPtzForm::mouseMoveEvent(QMouseEvent *) {}
void UiFloatingPtzForm::mouseReleaseEvent(QMouseEvent *) {}

// What each button does while held: the picture it shows and the camera
// calls that start and stop the movement.
struct UiFloatingPtzForm::Motion
{
    const char *pressedPicture; // on controlLabel for a direction, on the button for zoom
    // Called with kCameraIndex; press does not use the returned int.
    int (IfCamera::*start)(int);
    void (IfCamera::*stop)(int);
    // Decides whether the picture goes on the button itself (true) or on controlLabel (false).
    bool zoom;
};

// Opposite directions share one stop method: stopTilt for up and down, stopPan for left and right.
// The direction pictures are named in full, with "-dn".
const UiFloatingPtzForm::Motion UiFloatingPtzForm::kUp{"floatingControlPanelTop-dn", &IfCamera::tiltUp,
                                                       &IfCamera::stopTilt, false};
const UiFloatingPtzForm::Motion UiFloatingPtzForm::kDown{"floatingControlPanelBottom-dn", &IfCamera::tiltDown,
                                                         &IfCamera::stopTilt, false};
const UiFloatingPtzForm::Motion UiFloatingPtzForm::kLeft{"floatingControlPanelLeft-dn", &IfCamera::panLeft,
                                                         &IfCamera::stopPan, false};
const UiFloatingPtzForm::Motion UiFloatingPtzForm::kRight{"floatingControlPanelRight-dn", &IfCamera::panRight,
                                                          &IfCamera::stopPan, false};
// Zoom entries hold the plain picture name, because release shows it as it is and press adds
// "-dn".
const UiFloatingPtzForm::Motion UiFloatingPtzForm::kZoomIn{"floatingZoomIn", &IfCamera::zoomIn, &IfCamera::stopZoom,
                                                           true};
const UiFloatingPtzForm::Motion UiFloatingPtzForm::kZoomOut{"floatingZoomOut", &IfCamera::zoomOut,
                                                            &IfCamera::stopZoom, true};

void UiFloatingPtzForm::press(const Motion &motion, QPushButton *button)
{
    // Replaces the two-rule sheet from makeButton, so from the first press on, the zoom picture is
    // switched only by press and release: "floatingZoomIn" becomes floatingZoomIn-dn.png while
    // held.
    if (motion.zoom)
        button->setStyleSheet(singleSheet(button->objectName(), QLatin1String(motion.pressedPicture) + QStringLiteral("-dn")));
    else
        showPanel(QLatin1String(motion.pressedPicture));
    if (camera)
        (camera.get()->*motion.start)(kCameraIndex);
}

// Undoes press and must get the same Motion, or another axis would be stopped and the wrong
// picture restored. A button also emits released when the pointer slides off it while held, so the
// movement ends there too, and sliding back on starts it again.
void UiFloatingPtzForm::release(const Motion &motion, QPushButton *button)
{
    if (motion.zoom)
        button->setStyleSheet(singleSheet(button->objectName(), QLatin1String(motion.pressedPicture)));
    else
        showPanel(QStringLiteral("floatingControlPanel"));
    if (camera)
        (camera.get()->*motion.stop)(kCameraIndex);
}

// These slots only pair each button with its Motion; a new button needs both a pressed and a
// released slot, since the movement is stopped by the second.
void UiFloatingPtzForm::on_controlUpButton_pressed() { press(kUp, controlUpButton); }
void UiFloatingPtzForm::on_controlDownButton_pressed() { press(kDown, controlDownButton); }
void UiFloatingPtzForm::on_controlLeftButton_pressed() { press(kLeft, controlLeftButton); }
void UiFloatingPtzForm::on_controlRightButton_pressed() { press(kRight, controlRightButton); }
void UiFloatingPtzForm::on_zoomInButton_pressed() { press(kZoomIn, zoomInButton); }
void UiFloatingPtzForm::on_zoomOutButton_pressed() { press(kZoomOut, zoomOutButton); }
void UiFloatingPtzForm::on_controlUpButton_released() { release(kUp, controlUpButton); }
void UiFloatingPtzForm::on_controlDownButton_released() { release(kDown, controlDownButton); }
void UiFloatingPtzForm::on_controlLeftButton_released() { release(kLeft, controlLeftButton); }
void UiFloatingPtzForm::on_controlRightButton_released() { release(kRight, controlRightButton); }
void UiFloatingPtzForm::on_zoomInButton_released() { release(kZoomIn, zoomInButton); }
void UiFloatingPtzForm::on_zoomOutButton_released() { release(kZoomOut, zoomOutButton); }
