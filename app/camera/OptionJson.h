#pragma once

#include <QByteArray>
#include <QString>

// The JSON option messages of the maker's devices: request texts written with
// escaping (names and values may come from the web page or the management
// server), and the reply text read from a device's reply buffer.
class OptionJson
{
public:
    // A request must fit the device's 508-byte request buffer with its end.
    static constexpr int kMaxRequestBytes = 507;
    static constexpr int kBufferBytes = 508;

    // Option names are plain identifiers: letters, digits and "_".
    static bool isValidName(const QString &name);

    // {"optName":"<name>","optData":"<value>"} (quoted) or
    // {"optName":"<name>","optData":<value>} (number form, where the value
    // must be a JSON number). Empty when the name or the value is refused or
    // the text would exceed kMaxRequestBytes.
    static QByteArray writeRequest(const QString &name, const QString &value, bool quoted);
    // {"optName":"<name>"}; empty when the name is refused.
    static QByteArray readRequest(const QString &name);

    // The reply text of a reply buffer: from byte 1 up to the first zero
    // byte, never past the buffer's end. Empty for a buffer of one byte or less.
    static QByteArray replyText(const unsigned char *buffer, int size);

    // The part between the first and the second ":" (up to the end without a
    // second one; empty without any).
    static QByteArray betweenFirstColons(const QByteArray &text);
    // Everything after the first ":"; null when there is none.
    static QByteArray afterFirstColon(const QByteArray &text);

private:
    static QByteArray quote(const QString &text);
    static bool isJsonNumber(const QString &text);
};
