#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <functional>

class NSFlippedStackView;
class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QToolButton;
class QWidget;

// The small view factory of the developer window and the approval panel.
class TestUiCreator
{
public:
    // Bold 18 pt, centred.
    static QLabel *createLabelWithTitle(const QString &title);
    // Regular 14 pt, wrapping.
    static QLabel *createContentLabelWithTitle(const QString &title);
    // 100 x 50.
    static QPushButton *createButtonWithTitle(const QString &title, std::function<void()> action);
    static QToolButton *createComboButtonWithTitle(const QString &title, std::function<void()> action);
    static QWidget *createStackWithOrientation(Qt::Orientation orientation, int spacing, Qt::Alignment alignment);
    static NSFlippedStackView *createFlippedStackWithOrientation(Qt::Orientation orientation, int spacing,
                                                                 Qt::Alignment alignment);
    // A separator line in the colour.
    static QFrame *createBoxWithColor(const QColor &color);
    static QScrollArea *createScrollViewHasVertical(bool vertical, bool horizontal);
    static QTextEdit *createTextView();
    // A green (available) or red (unavailable) status light.
    static QIcon statusImage(bool available);
};
