/*
 * Turns sender and content texts into MessageObject values on the calling thread before handing
 * them to the shared store, so the time stamp tells when the call was made, not when the queue
 * ran.
 */
#include "TestStorageBridge.h"

#include "MessageObject.h"
#include "TestStorage.h"

#include <QDateTime>

TestStorageBridge &TestStorageBridge::instance()
{
    static TestStorageBridge bridge;
    return bridge;
}

void TestStorageBridge::addMessage(int type, const QString &sender, const QString &content)
{
    TestStorage::shared().addMessageForType(type, MessageObject::initWithSender(sender, QDateTime::currentDateTime(), content));
}

void TestStorageBridge::addMessages(int type, const QList<QPair<QString, QString>> &contentAndSender)
{
    const QDateTime stamp = QDateTime::currentDateTime();
    QList<MessageObject> messages;
    messages.reserve(contentAndSender.size());
    for (const auto &pair : contentAndSender)
        messages.append(MessageObject::initWithSender(pair.second, stamp, pair.first));
    // An empty batch stops here, so no listener is called for it.
    if (!messages.isEmpty())
        TestStorage::shared().addMessagesForType(type, messages);
}
