/*
 * Shows one line of text on a strip that the form paints itself. The label is a transparent child
 * on top, and it also holds the message: setMessage and message go straight to it, with no second
 * copy to keep in step.
 */
#include "UiMsgForm.h"

#include "FormWidgets.h"

#include <QLabel>
#include <QPainter>

UiMsgForm::UiMsgForm(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UiMsgForm"));
    resize(400, 30);
    setWindowTitle(tr("Form"));
    labelMsg = formChild<QLabel>(this, "labelMsg", QRect(10, 0, 391, 30));
    labelMsg->setFont(arialFont(11, true));
    setStyleSheet(QStringLiteral("background:transparent;"));
}

void UiMsgForm::setMessage(const QString &text)
{
    labelMsg->setText(text);
}

QString UiMsgForm::message() const
{
    return labelMsg->text();
}

void UiMsgForm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Alpha 150 of 255 is about 59 % opaque, so what lies behind shows through.
    painter.fillRect(rect(), QColor(62, 206, 249, 150));
}
