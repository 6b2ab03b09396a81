/*
 * Draws a number centred over a stretched picture on a see-through background. The owner drives it
 * through onUpdateWaitSecond; the form has no timer and just shows the number it is given.
 */
#include "UiCountDownForm.h"

#include <QLabel>
#include <QPainter>

namespace {
const char kPicture[] = ":/images/bin/images/countDown.png";
}

UiCountDownForm::UiCountDownForm(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("UiCountDownForm"));
    setWindowTitle(tr("Form"));
    resize(500, 439);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background:transparent;"));
    secondLabel = new QLabel(QStringLiteral("3"), this);
    secondLabel->setObjectName(QStringLiteral("secondLabel"));
    secondLabel->setGeometry(0, 0, 500, 439);
    QFont f(QStringLiteral("Arial"), 72);
    f.setBold(true);
    secondLabel->setFont(f);
    // The label covers the whole 500 by 439 form, so centring the text centres it in the picture.
    secondLabel->setAlignment(Qt::AlignCenter);
    secondLabel->setStyleSheet(QStringLiteral("color:rgb(255,255,255);"));
}

void UiCountDownForm::onUpdateWaitSecond(int sec)
{
    secondLabel->setText(QString::number(sec));
}

void UiCountDownForm::onResetStyleSheet()
{
    styleReset = true;
    setStyleSheet(QStringLiteral("QWidget#UiCountDownForm{background-image: url(:/images/bin/images/countDown.png);}"));
}

void UiCountDownForm::paintEvent(QPaintEvent *)
{
    setWindowOpacity(0.7);
    QPainter p(this);
    // The pixmap is scaled to the current size of the form, so it still fills the form after a
    // resize.
    p.drawPixmap(rect(), QPixmap(QLatin1String(kPicture)));
}
