#include "UiFloatingPtzForm.h"

#include "AppCursor.h"
#include "FormResources.h"
#include "IfCamera.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace {
const QString kImages = QStringLiteral(":/images/bin/images/");

QString buttonSheet(const QString &name, const QString &picture)
{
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
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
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
    for (QPushButton *button : buttons())
        button->installEventFilter(this);
    setMouseTracking(true);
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
    bgImgLabel = new QLabel(this);
    bgImgLabel->setObjectName(QStringLiteral("bgImgLabel"));
    bgImgLabel->setGeometry(0, 0, 311, 225);
    bgImgLabel->setStyleSheet(QStringLiteral("border-image:url(:/images/bin/images/ptzBackground.png);"));
    controlLabel = new QLabel(this);
    controlLabel->setObjectName(QStringLiteral("controlLabel"));
    controlLabel->setGeometry(25, 23, 177, 175);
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
    QMetaObject::connectSlotsByName(this);
}

QList<QPushButton *> UiFloatingPtzForm::buttons() const
{
    return {controlUpButton, controlDownButton, controlLeftButton, controlRightButton, zoomInButton, zoomOutButton};
}

void UiFloatingPtzForm::showPanel(const QString &picture)
{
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
    return QWidget::eventFilter(watched, event);
}

void UiFloatingPtzForm::enterEvent(QEvent *)
{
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

void UiFloatingPtzForm::on_controlUpButton_pressed()
{
    showPanel(QStringLiteral("floatingControlPanelTop-dn"));
    if (camera)
        camera->tiltUp(kCameraIndex);
}

void UiFloatingPtzForm::on_controlDownButton_pressed()
{
    showPanel(QStringLiteral("floatingControlPanelBottom-dn"));
    if (camera)
        camera->tiltDown(kCameraIndex);
}

void UiFloatingPtzForm::on_controlLeftButton_pressed()
{
    showPanel(QStringLiteral("floatingControlPanelLeft-dn"));
    if (camera)
        camera->panLeft(kCameraIndex);
}

void UiFloatingPtzForm::on_controlRightButton_pressed()
{
    showPanel(QStringLiteral("floatingControlPanelRight-dn"));
    if (camera)
        camera->panRight(kCameraIndex);
}

void UiFloatingPtzForm::on_controlUpButton_released()
{
    showPanel(QStringLiteral("floatingControlPanel"));
    if (camera)
        camera->stopTilt(kCameraIndex);
}

void UiFloatingPtzForm::on_controlDownButton_released()
{
    showPanel(QStringLiteral("floatingControlPanel"));
    if (camera)
        camera->stopTilt(kCameraIndex);
}

void UiFloatingPtzForm::on_controlLeftButton_released()
{
    showPanel(QStringLiteral("floatingControlPanel"));
    if (camera)
        camera->stopPan(kCameraIndex);
}

void UiFloatingPtzForm::on_controlRightButton_released()
{
    showPanel(QStringLiteral("floatingControlPanel"));
    if (camera)
        camera->stopPan(kCameraIndex);
}

void UiFloatingPtzForm::on_zoomInButton_pressed()
{
    zoomInButton->setStyleSheet(singleSheet(QStringLiteral("zoomInButton"), QStringLiteral("floatingZoomIn-dn")));
    if (camera)
        camera->zoomIn(kCameraIndex);
}

void UiFloatingPtzForm::on_zoomOutButton_pressed()
{
    zoomOutButton->setStyleSheet(singleSheet(QStringLiteral("zoomOutButton"), QStringLiteral("floatingZoomOut-dn")));
    if (camera)
        camera->zoomOut(kCameraIndex);
}

void UiFloatingPtzForm::on_zoomInButton_released()
{
    zoomInButton->setStyleSheet(singleSheet(QStringLiteral("zoomInButton"), QStringLiteral("floatingZoomIn")));
    if (camera)
        camera->stopZoom(kCameraIndex);
}

void UiFloatingPtzForm::on_zoomOutButton_released()
{
    zoomOutButton->setStyleSheet(singleSheet(QStringLiteral("zoomOutButton"), QStringLiteral("floatingZoomOut")));
    if (camera)
        camera->stopZoom(kCameraIndex);
}
