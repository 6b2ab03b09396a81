/*
 * Builds a row of seven fixed-size buttons, 476 pixels wide in total, where the spacers are
 * ordinary UiToolButtons with their own picture. The order of the add() calls is the order on
 * screen and in m_buttons.
 */
#include "UiOrdinaryToolBar.h"

#include "BaseToolButton.h"
#include "UiToolButton.h"

#include <QLayout>

UiOrdinaryToolBar::UiOrdinaryToolBar(QWidget *)
    : UiToolBar(nullptr)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout()->setContentsMargins(0, 0, 0, 0);
    setStyleSheet(QStringLiteral("border: 0px;margin: 0px;"));

    const QString space = QStringLiteral("ToolBarSpace");
    add(tr("Space"), space, 40, 50);
    m_ptz = add(tr("Ptz"), QStringLiteral("PTZ"), 80, 50);
    add(tr("Space"), space, 78, 50);
    m_settings = add(tr("Settings"), QStringLiteral("Settings"), 80, 50);
    add(tr("Space"), space, 78, 50);
    m_diagnosis = add(tr("Diagnosis"), QStringLiteral("Diagnostic Utility"), 80, 50);
    add(tr("Space"), space, 40, 50);
}

UiOrdinaryToolBar::~UiOrdinaryToolBar()
{
    // Each delete also removes the button's widget and action while the bar still exists. A
    // deleted QObject leaves its parent's child list, so the base destructor does not delete it
    // again.
    qDeleteAll(m_buttons);
    m_buttons.clear();
}

QString UiOrdinaryToolBar::imageFolder()
{
    return QStringLiteral(":/ToolBar/bin/images/ToolBar/ordinary");
}

UiToolButton *UiOrdinaryToolBar::add(const QString &text, const QString &image, int width, int height)
{
    auto *button = new UiToolButton(text, imageFolder(), image, this);
    button->setCheckable(true);
    // Replaces the standard size that the UiToolButton constructor has set.
    button->setFixedSize(width, height);
    addToolButton(button);
    m_buttons.append(button);
    return button;
}
