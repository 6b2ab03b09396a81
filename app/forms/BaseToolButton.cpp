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
    // The buttons are pictures only: no menu arrow and no caption over them
    // (an icon-only button without an icon would draw its action's text).
    option.features &= ~QStyleOptionToolButton::HasMenu;
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
