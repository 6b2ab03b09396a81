#pragma once

#include "MessageObject.h"
#include "SerialQueue.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>

// The process-wide store of developer messages behind the hidden test window.
// Messages are kept by type (0 service, 1 helper, 2 system, 3 HID, 4 UVC,
// 5 sub-process) and only while the developer flag "debug_enable" is set in
// the Documents copy of VirtualZirSettings.plist. All array work runs on the
// store's own serial queue; listeners are called there too.
class TestStorage
{
public:
    using UpdatedBlock = std::function<void(const QList<MessageObject> &)>;

    enum MessageType : qint64 {
        ServiceMessages = 0,
        HelperMessages = 1,
        SystemMessages = 2,
        HidMessages = 3,
        UvcMessages = 4,
        SubProcessMessages = 5,
    };
    static constexpr int TypeCount = 6;
    static constexpr int DefaultCap = 100;
    static constexpr int HidCap = 500;

    static TestStorage &shared();

    TestStorage(const TestStorage &) = delete;
    TestStorage &operator=(const TestStorage &) = delete;

    // Asynchronous; dropped when the developer flag is off. A single add rolls
    // the type's array at its cap.
    void addMessageForType(qint64 type, const MessageObject &message);
    // Asynchronous; appends all of them, not capped.
    void addMessagesForType(qint64 type, const QList<MessageObject> &messages);
    void clearMessagesForType(qint64 type);
    // A copy of the type's array; empty for a type outside 0 .. 5.
    QList<MessageObject> getMessagesForType(qint64 type);
    // The type's one listener; a later registration replaces it.
    void registerForMessageType(qint64 type, UpdatedBlock block);
    // Calls the type's listener with a copy of its array. Runs on the queue.
    void notifyMessagesUpdatedFor(qint64 type);

    // The developer flag, read from the file on every call.
    bool settingsDebugEnable() const;
    static QString settingsPath();

    // "buf: <bytes>" with at most 512 bytes read as a zero-terminated text.
    static QString convertToString(const char *bytes);
    // "{\n" + each flat message + "\n" + "};"
    static QString flatMessageOfArray(const QList<MessageObject> &messages);

    // Waits until everything queued before this call has run.
    void waitForQueue();

private:
    TestStorage();
    static bool isKnownType(qint64 type) { return type >= 0 && type < TypeCount; }
    static int capFor(qint64 type) { return type == HidMessages ? HidCap : DefaultCap; }

    // serviceMessages, helperMessages, systemMessages, hidMessages,
    // uvcMessages, subProcessMessages: touched only on syncQueue.
    std::array<QList<MessageObject>, TypeCount> m_messages;
    // serviceUpdatedBlock .. subProcessUpdatedBlock
    std::array<UpdatedBlock, TypeCount> m_updatedBlocks;
    SerialQueue m_syncQueue;
};
