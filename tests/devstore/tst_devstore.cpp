#include "TestMain.h"

#include "MessageObject.h"
#include "TestStorage.h"
#include "TestStorageBridge.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>

class TestDevStore : public QObject
{
    Q_OBJECT

    static void writeSettings(const QByteArray &body)
    {
        const QString path = TestStorage::settingsPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                "<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n");
    }
    static void setDebug(bool on)
    {
        writeSettings("<key>virtual_installed</key><true/><key>debug_enable</key>" +
                      QByteArray(on ? "<true/>" : "<false/>"));
    }
    static MessageObject msg(const QString &content)
    {
        return MessageObject::initWithSender(QStringLiteral("tester"), QDateTime::currentDateTime(), content);
    }
    static void addSingle(qint64 type, int count, const QString &prefix)
    {
        for (int i = 0; i < count; ++i)
            TestStorage::shared().addMessageForType(type, msg(prefix + QString::number(i)));
        TestStorage::shared().waitForQueue();
    }

private slots:
    void init()
    {
        TestStorage &s = TestStorage::shared();
        for (int t = 0; t < TestStorage::TypeCount; ++t) {
            s.registerForMessageType(t, nullptr);
            s.clearMessagesForType(t);
        }
        s.waitForQueue();
        setDebug(true);
    }

    void flagGatesAdds_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("kept");
        QTest::newRow("on") << QByteArray("<key>debug_enable</key><true/>") << true;
        QTest::newRow("off") << QByteArray("<key>debug_enable</key><false/>") << false;
        QTest::newRow("key missing") << QByteArray("<key>virtual_enable</key><true/>") << false;
        QTest::newRow("not a boolean") << QByteArray("<key>debug_enable</key><string>YES</string>") << false;
        QTest::newRow("no file") << QByteArray() << false;
    }
    void flagGatesAdds()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, kept);
        if (settings.isEmpty())
            QFile::remove(TestStorage::settingsPath());
        else
            writeSettings(settings);

        std::atomic<int> calls{0};
        TestStorage::shared().registerForMessageType(TestStorage::UvcMessages,
                                                     [&](const QList<MessageObject> &) { ++calls; });
        TestStorage::shared().addMessageForType(TestStorage::UvcMessages, msg(QStringLiteral("one")));
        TestStorage::shared().addMessagesForType(TestStorage::UvcMessages, {msg(QStringLiteral("two"))});
        TestStorage::shared().waitForQueue();

        QCOMPARE(TestStorage::shared().getMessagesForType(TestStorage::UvcMessages).size(), kept ? 2 : 0);
        QCOMPARE(calls.load(), kept ? 2 : 0);
    }

    void singleAddsRollAtTheCap_data()
    {
        QTest::addColumn<qint64>("type");
        QTest::addColumn<int>("cap");
        QTest::newRow("service") << qint64(0) << 100;
        QTest::newRow("system") << qint64(2) << 100;
        QTest::newRow("hid") << qint64(3) << 500;
        QTest::newRow("sub-process") << qint64(5) << 100;
    }
    void singleAddsRollAtTheCap()
    {
        QFETCH(qint64, type);
        QFETCH(int, cap);
        addSingle(type, cap, QStringLiteral("m"));
        QList<MessageObject> list = TestStorage::shared().getMessagesForType(type);
        QCOMPARE(list.size(), cap);
        QCOMPARE(list.first().content(), QStringLiteral("m0"));

        TestStorage::shared().addMessageForType(type, msg(QStringLiteral("newest")));
        TestStorage::shared().waitForQueue();
        list = TestStorage::shared().getMessagesForType(type);
        QCOMPARE(list.size(), cap);
        QCOMPARE(list.first().content(), QStringLiteral("m1"));
        QCOMPARE(list.last().content(), QStringLiteral("newest"));
    }

    void batchAddsAreNotCapped()
    {
        addSingle(TestStorage::ServiceMessages, 100, QStringLiteral("m"));
        QList<MessageObject> batch;
        for (int i = 0; i < 50; ++i)
            batch.append(msg(QStringLiteral("b%1").arg(i)));
        TestStorage::shared().addMessagesForType(TestStorage::ServiceMessages, batch);
        TestStorage::shared().waitForQueue();
        const QList<MessageObject> list = TestStorage::shared().getMessagesForType(TestStorage::ServiceMessages);
        QCOMPARE(list.size(), 150);
        QCOMPARE(list.first().content(), QStringLiteral("m0"));
        QCOMPARE(list.last().content(), QStringLiteral("b49"));
    }

    void unknownTypes_data()
    {
        QTest::addColumn<qint64>("type");
        QTest::newRow("6") << qint64(6);
        QTest::newRow("-1") << qint64(-1);
    }
    void unknownTypes()
    {
        QFETCH(qint64, type);
        TestStorage::shared().addMessageForType(type, msg(QStringLiteral("x")));
        TestStorage::shared().waitForQueue();
        QVERIFY(TestStorage::shared().getMessagesForType(type).isEmpty());
        for (int t = 0; t < TestStorage::TypeCount; ++t)
            QVERIFY(TestStorage::shared().getMessagesForType(t).isEmpty());
    }

    void listenerRunsOnTheStoreQueueWithACopy()
    {
        QThread *listenerThread = nullptr;
        QStringList seen;
        TestStorage::shared().registerForMessageType(TestStorage::HidMessages, [&](const QList<MessageObject> &list) {
            listenerThread = QThread::currentThread();
            seen.clear();
            for (const MessageObject &m : list)
                seen << m.content();
        });
        TestStorage::shared().addMessageForType(TestStorage::HidMessages, msg(QStringLiteral("a")));
        TestStorage::shared().addMessageForType(TestStorage::HidMessages, msg(QStringLiteral("b")));
        TestStorage::shared().waitForQueue();
        QVERIFY(listenerThread);
        QVERIFY(listenerThread != QThread::currentThread());
        QCOMPARE(listenerThread->objectName(), QStringLiteral("com.zolt.TestStorageQueue"));
        QCOMPARE(seen, QStringList({"a", "b"}));

        // A later registration replaces the earlier listener.
        int second = 0;
        TestStorage::shared().registerForMessageType(TestStorage::HidMessages,
                                                     [&](const QList<MessageObject> &list) { second = list.size(); });
        TestStorage::shared().clearMessagesForType(TestStorage::HidMessages);
        TestStorage::shared().waitForQueue();
        QCOMPARE(second, 0);
        QCOMPARE(seen, QStringList({"a", "b"}));
    }

    void messageObjects()
    {
        QVERIFY(!MessageObject::initWithSenderAndContent(QStringLiteral("s"), QVariant(42)).has_value());
        QVERIFY(!MessageObject::initWithSenderAndContent(QStringLiteral("s"), QVariant()).has_value());
        const auto made = MessageObject::initWithSenderAndContent(QStringLiteral("RTSP checker"), QStringLiteral("up"));
        QVERIFY(made.has_value());
        QCOMPARE(made->sender(), QStringLiteral("RTSP checker"));
        QCOMPARE(made->content(), QStringLiteral("up"));

        const MessageObject formatted = MessageObject::initWithFormattedSender(QStringLiteral("MacUVCZir::GET"),
                                                                               "reportId: %d, cmdTag: %d, command: %s", 8, 242, "ado_coord");
        QCOMPARE(formatted.content(), QStringLiteral("reportId: 8, cmdTag: 242, command: ado_coord"));

        const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
        const MessageObject a = MessageObject::initWithSender(QStringLiteral("A"), t, QStringLiteral("first %1"));
        const MessageObject b = MessageObject::initWithSender(QStringLiteral("B"), t, QStringLiteral("second"));
        QCOMPARE(a.flatMessage(), QStringLiteral("sender: A, date: 2026/03/04 05:06:07.089, content: first %1"));
        QCOMPARE(TestStorage::flatMessageOfArray({a, b}),
                 "{\n" + a.flatMessage() + "\n" + b.flatMessage() + "\n" + "};");
        QCOMPARE(TestStorage::flatMessageOfArray({}), QStringLiteral("{\n};"));
    }

    void convertToString()
    {
        QCOMPARE(TestStorage::convertToString(nullptr), QString());
        QCOMPARE(TestStorage::convertToString("spkphone\0tail"), QStringLiteral("buf: spkphone"));
        QByteArray unterminated(600, 'x');
        QCOMPARE(TestStorage::convertToString(unterminated.constData()), "buf: " + QString(512, 'x'));
    }

    void bridge()
    {
        TestStorageBridge::instance().addMessage(4, QStringLiteral("SystemSetting"), QStringLiteral("approved"));
        TestStorageBridge::instance().addMessages(4, {{QStringLiteral("c1"), QStringLiteral("s1")},
                                                      {QStringLiteral("c2"), QStringLiteral("s2")}});
        TestStorageBridge::instance().addMessages(4, {});
        TestStorage::shared().waitForQueue();
        const QList<MessageObject> list = TestStorage::shared().getMessagesForType(4);
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].sender(), QStringLiteral("SystemSetting"));
        QCOMPARE(list[0].content(), QStringLiteral("approved"));
        QCOMPARE(list[1].sender(), QStringLiteral("s1"));
        QCOMPARE(list[1].content(), QStringLiteral("c1"));
        QCOMPARE(list[2].content(), QStringLiteral("c2"));
        QCOMPARE(list[1].timestamp(), list[2].timestamp());
    }
};

ORBICON_TEST_MAIN(TestDevStore)
#include "tst_devstore.moc"
