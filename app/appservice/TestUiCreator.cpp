/*
 * Builds preconfigured Qt widgets and hands them out without a parent, so the caller owns a result
 * until it goes into a layout or gets a parent. The functions keep nothing between calls and can
 * run in any order, but they need a QApplication and the GUI thread. Both text labels go through
 * one font helper, and the combo button takes its first icon from statusImage.
 */
#include "TestUiCreator.h"

#include "NSFlippedStackView.h"

#include <QBoxLayout>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>

namespace {
QLabel *label(const QString &title, int points, bool bold)
{
    // The widget's own font is copied, changed and set back, so family and other attributes stay
    // those of the application.
    auto *text = new QLabel(title);
    QFont font = text->font();
    font.setPointSize(points);
    font.setBold(bold);
    text->setFont(font);
    return text;
}
} // namespace

QLabel *TestUiCreator::createLabelWithTitle(const QString &title)
{
    QLabel *text = label(title, 18, true);
    text->setAlignment(Qt::AlignCenter);
    return text;
}

QLabel *TestUiCreator::createContentLabelWithTitle(const QString &title)
{
    QLabel *text = label(title, 14, false);
    text->setWordWrap(true);
    return text;
}

QPushButton *TestUiCreator::createButtonWithTitle(const QString &title, std::function<void()> action)
{
    auto *button = new QPushButton(title);
    button->setFixedSize(100, 50);
    // The button is also the connection's context, so the connection ends with it. An empty action
    // is tested first because calling an empty std::function throws.
    QObject::connect(button, &QPushButton::clicked, button, [action] { if (action) action(); });
    return button;
}

QToolButton *TestUiCreator::createComboButtonWithTitle(const QString &title, std::function<void()> action)
{
    auto *button = new QToolButton;
    button->setText(title);
    // Starts red; the owner swaps in statusImage(true) once the item is available.
    button->setIcon(statusImage(false));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QObject::connect(button, &QToolButton::clicked, button, [action] { if (action) action(); });
    return button;
}

QWidget *TestUiCreator::createStackWithOrientation(Qt::Orientation orientation, int spacing, Qt::Alignment alignment)
{
    auto *stack = new QWidget;
    auto *layout = new QBoxLayout(orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, stack);
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(alignment);
    return stack;
}

NSFlippedStackView *TestUiCreator::createFlippedStackWithOrientation(Qt::Orientation orientation, int spacing,
                                                                     Qt::Alignment alignment)
{
    return new NSFlippedStackView(orientation, spacing, alignment);
}

QFrame *TestUiCreator::createBoxWithColor(const QColor &color)
{
    auto *box = new QFrame;
    box->setFrameShape(QFrame::HLine);
    box->setFixedHeight(2);
    // color.name() gives #rrggbb without alpha: QColor(255, 0, 0, 128) becomes an opaque #ff0000.
    box->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(color.name()));
    return box;
}

QScrollArea *TestUiCreator::createScrollViewHasVertical(bool vertical, bool horizontal)
{
    auto *scroll = new QScrollArea;
    // Lets the content widget follow the viewport's size instead of keeping its own.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    return scroll;
}

QTextEdit *TestUiCreator::createTextView()
{
    auto *text = new QTextEdit;
    text->setReadOnly(true);
    text->setMinimumHeight(300);
    QFont font = text->font();
    font.setPointSize(14);
    text->setFont(font);
    text->setStyleSheet(QStringLiteral("background-color: #404040; padding: 5px 7px;"));
    return text;
}

QIcon TestUiCreator::statusImage(bool available)
{
    QPixmap light(16, 16);
    // A new pixmap has undefined content, so the corners around the light must be cleared first.
    light.fill(Qt::transparent);
    QPainter painter(&light);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(available ? QColor(0x30, 0xc0, 0x40) : QColor(0xe0, 0x30, 0x30));
    painter.setPen(Qt::NoPen);
    // 2 + 12 = 14 of 16 pixels, which leaves a 2-pixel margin on each side.
    painter.drawEllipse(2, 2, 12, 12);
    return QIcon(light);
}
