#pragma once

#include <QApplication>
#include <QCursor>

// Sets the application's override cursor, replacing the current one rather
// than stacking another on it.
inline void setAppCursor(const QCursor &cursor)
{
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(cursor);
    else
        QApplication::setOverrideCursor(cursor);
}
