#include "BaseToolButton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

BaseToolButton::BaseToolButton(QWidget *parent)
    : QToolButton(parent)
{
    setFixedSize(52, 39);
}

void BaseToolButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The buttons are pictures only; no menu arrow over them.
    option.features &= ~QStyleOptionToolButton::HasMenu;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
