/*
 * Turns a code back into text, high byte first: 0x766F6C6D gives "volm".
 */
#include "AudioTypes.h"

QString AudioCodes::codeText(quint32 code)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QChar(char((code >> shift) & 0xff));
    return text;
}
