#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

// The small steps every hand-built form repeats for its children.

// A child widget with its object name and fixed place.
template <typename T>
T *formChild(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

// The forms' Arial; a point size of 0 or less keeps the default size.
inline QFont arialFont(int pointSize = -1, bool bold = false)
{
    QFont font(QStringLiteral("Arial"));
    if (pointSize > 0)
        font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}
