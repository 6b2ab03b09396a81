#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// One developer message: who reported it, when, and what.
class MessageObject
{
public:
    // Stamped now. A content that is not text is refused: no object.
    static std::optional<MessageObject> initWithSenderAndContent(const QString &sender, const QVariant &content);
    static MessageObject initWithSender(const QString &sender, const QDateTime &timestamp, const QString &content);
    // Stamped now; the content is the printf-style format filled with the arguments.
    static MessageObject initWithFormattedSender(const QString &sender, const char *format, ...)
        Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);

    QString sender() const { return m_sender; }
    QDateTime timestamp() const { return m_timestamp; }
    QString content() const { return m_content; }

    // "sender: <sender>, date: yyyy/MM/dd HH:mm:ss.SSS, content: <content>"
    QString flatMessage() const;

private:
    MessageObject(const QString &sender, const QDateTime &timestamp, const QString &content);

    QString m_sender;
    QDateTime m_timestamp;
    QString m_content;
};
