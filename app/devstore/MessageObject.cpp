/*
 * Builds message objects and formats them as one line of text. The factories differ in where the
 * time and the content come from, and all end in the private constructor.
 */
#include "MessageObject.h"
#include "LogCategories.h"

#include <QDebug>

#include <cstdarg>

MessageObject::MessageObject(const QString &sender, const QDateTime &timestamp, const QString &content)
    : m_sender(sender), m_timestamp(timestamp), m_content(content)
{
}

std::optional<MessageObject> MessageObject::initWithSenderAndContent(const QString &sender, const QVariant &content)
{
    // Tests the stored type and converts nothing: the number 42 is logged and refused although it
    // could be turned into text.
    if (content.type() != QVariant::String) {
        QString shown;
        QDebug(&shown).nospace() << content;
        qCDebug(lcDevstore, "Error: content is not an NSString: %s", qPrintable(shown));
        return std::nullopt;
    }
    return MessageObject(sender, QDateTime::currentDateTime(), content.toString());
}

MessageObject MessageObject::initWithSender(const QString &sender, const QDateTime &timestamp, const QString &content)
{
    return MessageObject(sender, timestamp, content);
}

MessageObject MessageObject::initWithFormattedSender(const QString &sender, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const QString content = QString::vasprintf(format, args);
    va_end(args);
    return MessageObject(sender, QDateTime::currentDateTime(), content);
}

QString MessageObject::flatMessage() const
{
    // The arg call with several texts fills all places in one pass, so a "%1" inside the sender or
    // content stays as written.
    return QStringLiteral("sender: %1, date: %2, content: %3")
        .arg(m_sender, m_timestamp.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz")), m_content);
}
