#pragma once

#include <QPointF>
#include <QString>

// The key event a hot key's action receives. isARepeat carries whether the
// key was pressed (true) or released (false).
struct HotKeyEvent
{
    enum Type { KeyDown, KeyUp };
    Type type = KeyUp;
    QPointF location;
    quint32 modifierFlags = 0;
    double timestamp = 0;
    int windowNumber = -1;
    QString characters;
    bool isARepeat = false;
    int keyCode = 0;

    QString description() const;
};
