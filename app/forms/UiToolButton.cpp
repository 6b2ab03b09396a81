/*
 * Wraps a tool button widget and its default action in one QObject. State setters go to the
 * action, from which the widget takes its text, checkable, checked and enabled state, while the
 * getters read the widget. Appearance comes entirely from a style sheet naming one picture per
 * state, and the widget's clicks are passed on as clicked().
 */
#include "UiToolButton.h"

#include "BaseToolButton.h"
#include "UiToolBar.h"

#include "FormResources.h"

#include <QAction>

namespace {
constexpr int kWidth = 52;
constexpr int kHeight = 39;
} // namespace

UiToolButton::UiToolButton(const QString &text, const QString &imageFolder, const QString &imageName,
                           UiToolBar *parent)
    : QObject(parent)
    , m_text(text)
{
    FormResources::load();
    setObjectName(imageName);
    m_widget = new BaseToolButton(parent);
    m_widget->setPopupMode(QToolButton::InstantPopup);
    m_widget->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_widget->setStyleSheet(imageSetSheet(imageFolder, imageName));
    m_action = new QAction(m_widget);
    m_action->setText(text);
    m_widget->addAction(m_action);
    m_widget->setDefaultAction(m_action);
    m_widget->setFixedSize(kWidth, kHeight);
    connect(m_widget, &QToolButton::clicked, this, &UiToolButton::buttonclicked);
    // A null parent is allowed; the button then hears of no language change.
    if (parent)
        connect(parent, &UiToolBar::sendChangeLanguage, this, &UiToolButton::changeLanguageEvent);
}

UiToolButton::~UiToolButton()
{
    // The action is a child of the widget, so it goes first: deleting the widget first would
    // delete the action too and leave m_action dangling for a second delete.
    delete m_action;
    delete m_widget;
}

// When several states apply, the later rule wins: a checked button under the pointer keeps -dw,
// and a disabled checked one shows -un.
QString UiToolButton::imageSetSheet(const QString &folder, const QString &name)
{
    return QStringLiteral("QToolButton{border-image: url(%1/%2-up.png);}"
                          "QToolButton:hover{border-image: url(%1/%2-on.png);}"
                          "QToolButton:checked{border-image: url(%1/%2-dw.png);}"
                          "QToolButton:disabled{border-image: url(%1/%2-un.png);}"
                          "QToolButton:pressed{border-image: url(%1/%2-dw.png);}")
        .arg(folder, name);
}

void UiToolButton::setFixedSize(int width, int height)
{
    // For example, 80 and 0 give 80 x 39.
    m_widget->setFixedSize(width > 0 ? width : kWidth, height > 0 ? height : kHeight);
}

void UiToolButton::setImageSet(const QString &folder, const QString &name)
{
    m_widget->setStyleSheet(imageSetSheet(folder, name));
}

void UiToolButton::setMenu(QMenu *menu)
{
    // With InstantPopup the menu opens on the press. QToolButton does not take ownership of it, so
    // the caller keeps it alive.
    m_widget->setMenu(menu);
}

void UiToolButton::setCheckable(bool on)
{
    m_action->setCheckable(on);
}

void UiToolButton::setChecked(bool on)
{
    m_action->setChecked(on);
}

bool UiToolButton::isChecked() const
{
    return m_widget->isChecked();
}

void UiToolButton::setEnabled(bool on)
{
    m_action->setEnabled(on);
}

bool UiToolButton::isEnabled() const
{
    return m_widget->isEnabled();
}

// The buttons show pictures only, so a new language changes nothing visible.
void UiToolButton::changeLanguageEvent()
{
}

void UiToolButton::buttonclicked()
{
    emit clicked();
}
