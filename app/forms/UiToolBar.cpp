/*
 * Places the widgets of UiToolButtons in a QToolBar and turns a language change into
 * sendChangeLanguage, which each button given a bar connects to. LanguageChange events end here;
 * other change events go on to QToolBar.
 */
#include "UiToolBar.h"

#include "BaseToolButton.h"
#include "UiToolButton.h"

#include <QEvent>

UiToolBar::UiToolBar(QWidget *parent)
    : QToolBar(parent)
{
}

UiToolBar::UiToolBar(const QString &title, QWidget *parent)
    : QToolBar(title, parent)
{
}

void UiToolBar::addToolButton(UiToolButton *button)
{
    button->widget()->setToolButtonStyle(Qt::ToolButtonIconOnly);
    addWidget(button->widget());
}

void UiToolBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        emit sendChangeLanguage();
        return;
    }
    QToolBar::changeEvent(event);
}
