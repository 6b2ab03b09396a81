/*
 * Turns key codes and modifier flags into readable text. Both functions depend on their argument
 * alone and keep no state. A key's name is its enumerator without the ANSI_ prefix.
 */
#include "MacKeyCodes.h"

#include <QStringList>

QString MacKeyCodes::name(int code)
{
    // The codes do not follow the digits (ANSI_6 is 22, ANSI_5 is 23), so a name cannot be
    // computed from its code and each one needs its own case.
    switch (code) {
    case ANSI_F: return QStringLiteral("F");
    case ANSI_Q: return QStringLiteral("Q");
    case ANSI_W: return QStringLiteral("W");
    case ANSI_L: return QStringLiteral("L");
    case ANSI_0: return QStringLiteral("0");
    case ANSI_1: return QStringLiteral("1");
    case ANSI_2: return QStringLiteral("2");
    case ANSI_3: return QStringLiteral("3");
    case ANSI_4: return QStringLiteral("4");
    case ANSI_5: return QStringLiteral("5");
    case ANSI_6: return QStringLiteral("6");
    case ANSI_7: return QStringLiteral("7");
    case ANSI_8: return QStringLiteral("8");
    case ANSI_9: return QStringLiteral("9");
    case ANSI_Equal: return QStringLiteral("Equal");
    case ANSI_Minus: return QStringLiteral("Minus");
    case ANSI_KeypadPlus: return QStringLiteral("KeypadPlus");
    case ANSI_KeypadMinus: return QStringLiteral("KeypadMinus");
    case ANSI_Keypad0: return QStringLiteral("Keypad0");
    case ANSI_Keypad1: return QStringLiteral("Keypad1");
    case ANSI_Keypad2: return QStringLiteral("Keypad2");
    case ANSI_Keypad3: return QStringLiteral("Keypad3");
    case ANSI_Keypad4: return QStringLiteral("Keypad4");
    case ANSI_Keypad5: return QStringLiteral("Keypad5");
    case ANSI_Keypad6: return QStringLiteral("Keypad6");
    case ANSI_Keypad7: return QStringLiteral("Keypad7");
    case ANSI_Keypad8: return QStringLiteral("Keypad8");
    case ANSI_Keypad9: return QStringLiteral("Keypad9");
    case LeftArrow: return QStringLiteral("LeftArrow");
    case RightArrow: return QStringLiteral("RightArrow");
    case DownArrow: return QStringLiteral("DownArrow");
    case UpArrow: return QStringLiteral("UpArrow");
    default: return QString();
    }
}

// Tests one bit after the other, so the order in the text is fixed whatever the caller combined:
// 0x180000 gives "Command+Option", 0x80000 gives "Option". Other bits are ignored, and flags
// without either bit give an empty string.
QString MacKeyCodes::modifierNames(quint32 flags)
{
    QStringList names;
    if (flags & CommandKeyMask)
        names << QStringLiteral("Command");
    if (flags & OptionKeyMask)
        names << QStringLiteral("Option");
    return names.join(QLatin1Char('+'));
}
