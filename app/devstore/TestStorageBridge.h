#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The entry to the developer message store for Qt-side code.
class TestStorageBridge
{
public:
    static TestStorageBridge &instance();

    // Stamps the message now and hands it to TestStorage.
    void addMessage(int type, const QString &sender, const QString &content);
    // Each pair is (content, sender); one time stamp for all of them.
    void addMessages(int type, const QList<QPair<QString, QString>> &contentAndSender);

private:
    TestStorageBridge() = default;
};
