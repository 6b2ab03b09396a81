#include "UiMsgForm.h"

#include <QLabel>
#include <QPainter>

UiMsgForm::UiMsgForm(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UiMsgForm"));
    resize(400, 30);
    setWindowTitle(tr("Form"));
    labelMsg = new QLabel(this);
    labelMsg->setObjectName(QStringLiteral("labelMsg"));
    labelMsg->setGeometry(10, 0, 391, 30);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(11);
    font.setBold(true);
    labelMsg->setFont(font);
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
    painter.fillRect(rect(), QColor(62, 206, 249, 150));
}
