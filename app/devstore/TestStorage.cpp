/*
 * Keeps one message list and one listener per type and works on them in tasks on a single serial
 * queue, so no lock is needed. An add reads the developer flag on the caller's thread, then queues
 * the append together with the listener call; clearing does not look at the flag. Reads and
 * registrations from other threads wait their turn, so they see the changes queued before them.
 */
#include "TestStorage.h"
#include "LogCategories.h"

#include "PlistReader.h"
#include "system/Paths.h"

#include <QDebug>

TestStorage &TestStorage::shared()
{
    static TestStorage store;
    return store;
}

// m_syncQueue is declared last on purpose of order: its thread starts after the arrays exist and
// is joined before they are destroyed. Keep it last.
TestStorage::TestStorage()
    : m_syncQueue(QStringLiteral("com.zolt.TestStorageQueue"))
{
}

QString TestStorage::settingsPath()
{
    return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/VirtualZirSettings.plist");
}

bool TestStorage::settingsDebugEnable() const
{
    const QString path = settingsPath();
    bool fileRead = false;
    const bool on = PlistReader::boolValue(path, {QStringLiteral("debug_enable")}, &fileRead);
    if (!fileRead) {
        qCDebug(lcDevstore, "%s - file not found at: %s", "-[TestStorage settingsDebugEnable]", qPrintable(path));
        return false;
    }
    return on;
}

void TestStorage::addMessageForType(qint64 type, const MessageObject &message)
{
    if (!settingsDebugEnable())
        return;
    m_syncQueue.async([this, type, message] {
        if (isKnownType(type)) {
            QList<MessageObject> &list = m_messages[static_cast<size_t>(type)];
            // Checked before the append, so a list of 100 drops its oldest entry and ends at 100
            // again. One removal per add means a list that a batch made longer keeps its length.
            if (list.size() >= capFor(type))
                list.removeFirst();
            list.append(message);
        }
        notifyMessagesUpdatedFor(type);
    });
}

void TestStorage::addMessagesForType(qint64 type, const QList<MessageObject> &messages)
{
    if (!settingsDebugEnable())
        return;
    m_syncQueue.async([this, type, messages] {
        if (isKnownType(type))
            m_messages[static_cast<size_t>(type)].append(messages);
        notifyMessagesUpdatedFor(type);
    });
}

void TestStorage::clearMessagesForType(qint64 type)
{
    m_syncQueue.async([this, type] {
        if (!isKnownType(type))
            return;
        m_messages[static_cast<size_t>(type)].clear();
        notifyMessagesUpdatedFor(type);
    });
}

QList<MessageObject> TestStorage::getMessagesForType(qint64 type)
{
    QList<MessageObject> copy;
    if (!isKnownType(type))
        return copy;
    m_syncQueue.sync([&] { copy = m_messages[static_cast<size_t>(type)]; });
    return copy;
}

void TestStorage::registerForMessageType(qint64 type, UpdatedBlock block)
{
    if (!isKnownType(type))
        return;
    m_syncQueue.sync([&] { m_updatedBlocks[static_cast<size_t>(type)] = std::move(block); });
}

void TestStorage::notifyMessagesUpdatedFor(qint64 type)
{
    // Only ever reached on the queue, from the adds and the clear.
    if (!isKnownType(type))
        return;
    const UpdatedBlock &block = m_updatedBlocks[static_cast<size_t>(type)];
    // The listener runs inside the queue task, so it holds up later tasks; it may call
    // getMessagesForType, because sync runs directly on this thread.
    if (block)
        block(QList<MessageObject>(m_messages[static_cast<size_t>(type)]));
}

QString TestStorage::convertToString(const char *bytes)
{
    if (!bytes)
        return QString();
    // The buffer must hold a zero byte or be at least 512 bytes long. "abc" gives length 3 and
    // "buf: abc"; without a zero, 512 bytes are taken, which may cut a multi-byte UTF-8 character.
    const char *end = static_cast<const char *>(memchr(bytes, 0, 512));
    const int length = end ? static_cast<int>(end - bytes) : 512;
    return QStringLiteral("buf: ") + QString::fromUtf8(bytes, length);
}

QString TestStorage::flatMessageOfArray(const QList<MessageObject> &messages)
{
    QString text = QStringLiteral("{\n");
    for (const MessageObject &m : messages)
        text += m.flatMessage() + QLatin1Char('\n');
    text += QStringLiteral("};");
    return text;
}

void TestStorage::waitForQueue()
{
    m_syncQueue.sync([] {});
}
