// The hub's full-screen preview with its floating PTZ pad, the window-mode
// full-screen button and the hub's event filter.

#include "LogCategories.h"
#include "UiCamera.h"

#include "AppCursor.h"
#include "UVCZirRegistry.h"
#include "UiFloatingPtzForm.h"
#include "UiMsgForm.h"
#include "UiScale.h"
#include "Ui_UiCamera.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {
// Unscaled size of the floating pad. placeFullScreenControls and onChangePosition multiply it by
// screenScale(), so both must keep using the same pair.
constexpr int kPadWidth = 311;
constexpr int kPadHeight = 225;
} // namespace

double UiCamera::screenScale()
{
    return UVCZirRegistry::instance()->largeScreen ? kLargeScreenFactor : 1.0;
}

// The widget's own screen wins, then the primary one. The fixed 1920 x 1080 rectangle keeps the
// layout arithmetic usable when Qt reports no screen at all.
QRect UiCamera::hubScreenGeometry() const
{
    QScreen *where = screen();
    if (!where)
        where = QGuiApplication::primaryScreen();
    return where ? where->geometry() : QRect(0, 0, 1920, 1080);
}

// The shrink button at the screen's lower right and the pad at its lower left.
void UiCamera::placeFullScreenControls(const QRect &screen)
{
    // floatingPtzForm must exist here: both callers check it first.
    const double s = screenScale();
    ui->fullScreenButton->setStyleSheet(
        QStringLiteral("QPushButton#fullScreenButton{border-image:url(:/images/bin/images/shrinkScreen.png);}"));
    // A QRect built from two points includes both corners, so the button is 74 x 59 pixels. On a
    // 1920 x 1080 screen at the origin it spans x 1796 to 1869 and y 971 to 1029. These offsets
    // are not scaled, unlike those of the pad.
    ui->fullScreenButton->setGeometry(QRect(QPoint(screen.x() + screen.width() - 124, screen.y() + screen.height() - 109),
                                            QPoint(screen.x() + screen.width() - 51, screen.y() + screen.height() - 51)));
    ui->fullScreenButton->show();
    // With a scale of 1 on a 1080-pixel-high screen the pad's top is at 805 and its 225 pixels end
    // at 1030, which leaves 50 pixels below it and 50 to its left.
    floatingPtzForm->setGeometry(int(screen.x() + 50 * s), int(screen.y() + screen.height() - 275 * s),
                                 int(kPadWidth * s), int(kPadHeight * s));
    floatingPtzForm->show();
}

// Moves the button without resizing it. The position is the preview's corner in global coordinates
// plus a scaled offset, so it has to be recomputed when the window moves; onChangePosition does
// that.
void UiCamera::placeWindowModeButton()
{
    const double s = screenScale();
    const QPoint corner = ui->widgetLive->mapToGlobal(QPoint(0, 0));
    ui->fullScreenButton->move(int(430 * s) + corner.x(), int(224 * s) + corner.y());
}

// Toggles between the two modes on the fullScreen flag. Leaving restores the side widgets and the
// header and hides the pad; entering hides them and stretches the preview over the screen. The pad
// is created on the first entry and then kept, so later entries only place and show it again.
void UiCamera::on_fullScreenButton_clicked()
{
    const double s = screenScale();
    const QRect screen = hubScreenGeometry();
    // Set only where the message text was changed, so the message form is left at its size
    // otherwise.
    bool noteSet = false;
    if (fullScreen) {
        ui->widgetSetting->show();
        ui->widgetToolbar->show();
        ui->widgetHeader->setMinimumSize(int(500 * s), int(40 * s));
        ui->widgetHeader->setMaximumSize(int(500 * s), int(40 * s));
        ui->widgetHeader->setStyleSheet(QStringLiteral("QWidget#widgetHeader{background-color:rgb(255,255,255);}"));
        emit openLiveFullScreen(false, screen.height());
        emit openLiveCamera(true, ui->widgetLive->height());
        fullScreen = false;
        ui->fullScreenButton->setStyleSheet(QStringLiteral(
            "QPushButton#fullScreenButton{border-image:url(:/images/bin/images/enterFullScreen.png);}"));
        const QPoint corner = ui->widgetLive->mapToGlobal(QPoint(0, 0));
        ui->fullScreenButton->setGeometry(int(430 * s) + corner.x(), int(224 * s) + corner.y(), int(46 * s),
                                          int(37 * s));
        if (floatingPtzForm)
            floatingPtzForm->hide();
        msgForm->setMessage(tr("Remote access now!"));
        noteSet = true;
    } else {
        ui->widgetSetting->hide();
        ui->widgetToolbar->hide();
        // Equal minimum and maximum sizes pin the header to a line one pixel high across the
        // screen.
        ui->widgetHeader->setMinimumSize(screen.width(), 1);
        ui->widgetHeader->setMaximumSize(screen.width(), 1);
        ui->widgetHeader->setStyleSheet(QStringLiteral("background-color:black;"));
        // The maximum has to grow before the resize below, because Qt limits a widget's size to
        // its maximum.
        ui->widgetLive->setMaximumSize(screen.width(), screen.height());
        emit openLiveFullScreen(true, screen.height());
        emit openLiveCamera(true, ui->widgetLive->height());
        resize(screen.width(), screen.height());
        ui->widgetLive->resize(screen.width(), screen.height());
        fullScreen = true;
        // While this timer runs, eventFilter ignores mouse moves over the preview. The tick then
        // hides the controls unless the pointer is on the pad.
        waitTimer.start();
        if (!floatingPtzForm) {
            floatingPtzForm = new UiFloatingPtzForm(ui->widgetLive);
            // Lets eventFilter see the pointer enter the pad and set the arrow cursor there.
            floatingPtzForm->installEventFilter(this);
            scaleFloatingPtzForm();
            connect(floatingPtzForm, &UiFloatingPtzForm::setFloatingPtzFormShow, this,
                    &UiCamera::onSetFloatingPtzFormShow);
        } else {
            placeFullScreenControls(screen);
            if (msgForm->isVisible()) {
                msgForm->setMessage(tr("Remote access now!"));
                noteSet = true;
            }
        }
    }
    if (noteSet)
        msgForm->resize(200, 30);
}

// Fits the full-screen layout to the screen as it is now. It does nothing in window mode or before
// the pad exists, so the screen handlers can call it at any time.
void UiCamera::onAdjustFullScreen()
{
    if (!fullScreen || !floatingPtzForm)
        return;
    const QRect screen = hubScreenGeometry();
    ui->widgetHeader->setMinimumSize(screen.width(), 1);
    ui->widgetHeader->setMaximumSize(screen.width(), 1);
    ui->widgetLive->setMaximumSize(screen.width(), screen.height());
    emit openLiveCamera(true, ui->widgetLive->height());
    resize(screen.width(), screen.height());
    ui->widgetLive->resize(screen.width(), screen.height());
    placeFullScreenControls(screen);
}

void UiCamera::onScreenResized(int screenNumber)
{
    qCDebug(lcHub) << "onScreenResized" << screenNumber;
    onAdjustFullScreen();
}

void UiCamera::onScreenCountChanged(int count)
{
    qCDebug(lcHub) << "onScreenCountChanged" << count;
    // The geometry and the full-screen flag are read when the second is over, not now; if full
    // screen was left meanwhile, nothing happens.
    QTimer::singleShot(1000, this, &UiCamera::onAdjustFullScreen);
}

// Multiplies the pad's current size, so a second call on the same pad would enlarge it again. It
// is called once, right after the pad is created.
void UiCamera::scaleFloatingPtzForm()
{
    if (!UVCZirRegistry::instance()->largeScreen || !floatingPtzForm)
        return;
    floatingPtzForm->resize(int(floatingPtzForm->width() * kLargeScreenFactor),
                            int(floatingPtzForm->height() * kLargeScreenFactor));
    const float f = getUiScaleFactor();
    std::function<int(int)> fontLimit;
    // The limit stays empty at a UI factor of 1. Otherwise it is cut to a whole number: for p = 10
    // and f = 1.5 it is 8.7 times kLargeScreenFactor before the cut.
    if (f != 1.0f)
        fontLimit = [f](int p) { return int(p * 0.9 * 1.45 * kLargeScreenFactor / f); };
    scaleDescendants(floatingPtzForm, fontLimit);
}

void UiCamera::hideFullScreenControls()
{
    ui->fullScreenButton->hide();
    if (floatingPtzForm)
        floatingPtzForm->hide();
}

// The click handler is a toggle, so without this check a call in window mode would enter full
// screen.
void UiCamera::leaveFullScreen()
{
    if (fullScreen)
        on_fullScreenButton_clicked();
}

void UiCamera::onSetFloatingPtzFormShow(bool mouseHover)
{
    floatingFormHovered = mouseHover;
}

// Stopping the timer makes it fire once per start and lets mouse moves control the pad and button
// again.
void UiCamera::onWaitTimerTick()
{
    waitTimer.stop();
    if (!floatingFormHovered)
        hideFullScreenControls();
}

void UiCamera::onChangePosition(int posX, int posY)
{
    if (!fullScreen) {
        placeWindowModeButton();
    } else {
        const QRect screen = hubScreenGeometry();
        const double s = screenScale();
        // right() and bottom() are one less than x + width and y + height, hence offsets one
        // smaller than in placeFullScreenControls: 1919 - 123 and 1920 - 124 both give 1796.
        ui->fullScreenButton->setGeometry(QRect(QPoint(screen.right() - 123, screen.bottom() - 108),
                                                QPoint(screen.right() - 50, screen.bottom() - 50)));
        if (floatingPtzForm)
            floatingPtzForm->setGeometry(int(screen.left() + 50 * s), int(screen.bottom() + 1 - 275 * s),
                                         int(kPadWidth * s), int(kPadHeight * s));
    }
    emit changePosition(posX, posY);
}

// Watches events without consuming them: each path ends in the base filter, so the widgets still
// handle their events themselves.
bool UiCamera::eventFilter(QObject *watched, QEvent *event)
{
    if (!ui)
        return QWidget::eventFilter(watched, event);
    QPushButton *button = ui->fullScreenButton;
    QWidget *preview = ui->widgetLive;
    // The button is positioned on its own in global coordinates, so it is hidden explicitly along
    // with the preview.
    if (preview->isHidden()) {
        button->hide();
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        if (watched == button && !fullScreen
            && !preview->geometry().contains(mapFromGlobal(QCursor::pos())))
            button->hide();
        break;
    case QEvent::MouseMove:
        if (watched == preview && fullScreen && !waitTimer.isActive() && floatingPtzForm) {
            // The lower third of the screen brings the controls back. The division comes first and
            // drops the remainder: a height of 1080 gives 720, a height of 1000 gives 666. At
            // exactly the threshold nothing changes.
            const int threshold = hubScreenGeometry().height() / 3 * 2;
            const int y = static_cast<QMouseEvent *>(event)->globalPos().y();
            if (floatingPtzForm->isVisible() && y < threshold) {
                button->hide();
                floatingPtzForm->hide();
            } else if (!floatingPtzForm->isVisible() && y > threshold) {
                button->show();
                floatingPtzForm->show();
            }
        }
        break;
    case QEvent::KeyPress:
        if (fullScreen && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            leaveFullScreen();
        break;
    case QEvent::Enter:
        if (watched == preview && !fullScreen && button->isHidden())
            button->show();
        else if (watched == button) {
            button->activateWindow();
            setAppCursor(Qt::PointingHandCursor);
        } else if (watched == floatingPtzForm) {
            setAppCursor(Qt::ArrowCursor);
        }
        break;
    case QEvent::Leave:
        // The button lies over the preview, so moving onto it also leaves the preview. Without the
        // position check it would vanish just as the pointer reaches it.
        if (watched == preview && !fullScreen && !button->geometry().contains(QCursor::pos()))
            button->hide();
        else if (watched == button) {
            setAppCursor(Qt::ArrowCursor);
            if (fullScreen && floatingPtzForm) {
                floatingPtzForm->hide();
                floatingPtzForm->show();
            }
        }
        break;
    case QEvent::Paint:
        if (watched == button) {
            // The filter runs before the button's own painting, so this only prepares the
            // background: old pixels are cleared, then the light palette colour is laid on at
            // alpha 20 of 255.
            QPainter painter(button);
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillRect(button->rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            QColor light = button->palette().color(QPalette::Light);
            light.setAlpha(20);
            painter.fillRect(button->rect(), light);
        }
        break;
    case QEvent::Hide:
        // Puts the arrow back, so the hand cursor set on entering the button does not outlast it.
        if (watched == button && fullScreen)
            setAppCursor(Qt::ArrowCursor);
        break;
    case QEvent::WindowActivate:
        // The message form follows the hub's activation: raised while the agent video runs, hidden
        // otherwise.
        if (watched == this) {
            if (agentVideoOn) {
                msgForm->show();
                msgForm->raise();
            } else {
                msgForm->hide();
            }
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
