/*
 * Drives the message handler through qDebug and its siblings and checks the resulting log files
 * byte by byte where it matters. A leading tag decides the route of a line: "[agent]" to the agent
 * log, "[remote]" to a network collector, anything else to the application log. Further cases
 * cover length limits, escaping, masking, file permissions and the rotation through four files per
 * log, and one drives the rate limiter alone with a fake clock. Each case starts with closed
 * files, no collector address and no log folder, since the handler keeps its state between
 * messages.
 */
#include "TestMain.h"

#include "TestFiles.h"

#include "LogRateLimit.h"
#include "MessageHandler.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>

namespace {

QString logDir() { return TestEnv::documents() + "/Zolt/Zolt_Tevo/log"; }
QString agentPath(int i) { return logDir() + QStringLiteral("/agentLog_%1.txt").arg(i); }
QString appPath(int i) { return logDir() + QStringLiteral("/TevoLog_%1.txt").arg(i); }

// Joins the four files of both logs, so that a test can show a text is in none of them.
QByteArray allLogs()
{
    QByteArray all;
    for (int i = 0; i < 4; ++i)
        all += TestFiles::readFile(agentPath(i)) + TestFiles::readFile(appPath(i));
    return all;
}

// A log file of the given size without writing its bytes.
void makeSparse(const QString &path, qint64 size)
{
    QFile f(path);
    // A failing QVERIFY in a helper returns from the helper alone; the calling test is marked as
    // failed but runs on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(f.resize(size));
}

// Agent lines are stamped to the second, application lines to the millisecond. Both patterns
// include the space that ends the stamp.
const QString kAgentStamp = QStringLiteral(R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d )");
const QString kAppStamp = QStringLiteral(R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d\d\d )");

} // namespace

class TestLogging : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qInstallMessageHandler(messageHandler); }
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    // Closing comes before the deletion so that the next line opens a new file instead of writing
    // to a deleted one. Clearing the address undoes what the collector test sets. The log folder
    // is not made here, so the first line of a case has to make it.
    void init()
    {
        closeLogFiles();
        setRemoteLogAddress(QString());
        QDir(logDir()).removeRecursively();
        QDir().mkpath(TestEnv::documents() + "/Zolt/Zolt_Tevo");
    }

    void routesByTheAgentMarker_data()
    {
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("line"); // regular expression after the time stamp

        // The tag is cut but the space after it stays, so the line has two spaces after the time:
        // one from the stamp and one from the message.
        QTest::newRow("agent debug loses its prefix")
            << false << "[agent] camera list" << "agent" << R"( camera list\n)";
        // Only the caller's own tag routes: logged outside text cannot move its line.
        QTest::newRow("agent marker inside stays in the app log")
            << false << "ZirAgent [agent] runCommand" << "app" << R"(ZirAgent \[agent\] runCommand\n)";
        QTest::newRow("agent marker inside a warning stays in the app log")
            << true << "refused GET /[agent]x" << "app" << R"(Warning: refused GET /\[agent\]x\n)";
        QTest::newRow("remote marker inside is still written")
            << false << "refused GET /[remote]x" << "app" << R"(refused GET /\[remote\]x\n)";
        // The prefix that stays is "Warning: ". The tag is removed from the message first and its
        // following space is kept, hence the two spaces before "no reply".
        QTest::newRow("agent warning keeps its prefix")
            << true << "[agent] no reply" << "agent" << R"(Warning:  no reply\n)";
        QTest::newRow("app debug")
            << false << "UiCamera ready" << "app" << R"(UiCamera ready\n)";
        QTest::newRow("app warning")
            << true << "device gone" << "app" << R"(Warning: device gone\n)";
    }

    // The pattern is anchored at both ends, so the file must hold this one line and nothing else.
    // The other log must have received nothing.
    void routesByTheAgentMarker()
    {
        QFETCH(bool, warning);
        QFETCH(QString, message);
        QFETCH(QString, file);
        QFETCH(QString, line);
        if (warning)
            qWarning("%s", qPrintable(message));
        else
            qDebug("%s", qPrintable(message));
        const bool agent = file == "agent";
        const QString content = QString::fromLatin1(TestFiles::readFile(agent ? agentPath(0) : appPath(0)));
        const QRegularExpression re("^" + (agent ? kAgentStamp : kAppStamp) + line + "$");
        QVERIFY2(re.match(content).hasMatch(), qPrintable(content));
        QVERIFY(TestFiles::readFile(agent ? appPath(0) : agentPath(0)).isEmpty());
    }

    // The limit counts the whole message, tag included: 16383 characters pass and 16384 do not. A
    // negative length marks a row whose text starts with "[agent]".
    void dropsOverlongMessages_data()
    {
        QTest::addColumn<bool>("warning");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("kept");
        QTest::newRow("debug 16383") << false << 16383 << true;
        QTest::newRow("debug 16384") << false << 16384 << false;
        QTest::newRow("warning 16384") << true << 16384 << false;
        QTest::newRow("agent debug 16384") << false << -16384 << false;
    }

    void dropsOverlongMessages()
    {
        QFETCH(bool, warning);
        QFETCH(int, length);
        QFETCH(bool, kept);
        QString text = length < 0 ? QStringLiteral("[agent]") : QString();
        // Fills up to the full length: for -16384 the 7 characters of "[agent]" are followed by
        // 16377 times "x".
        text += QString(qAbs(length) - text.size(), QLatin1Char('x'));
        if (warning)
            qWarning("%s", qPrintable(text));
        else
            qDebug("%s", qPrintable(text));
        // A run of 100 is enough to find the text, and searching both logs shows that a dropped
        // line did not end up in the wrong one.
        QCOMPARE(allLogs().contains(QByteArray(100, 'x')), kept);
    }

    // Both messages are below the length at which a message is dropped, but their lines grow past
    // 16384 bytes. 16380 characters plus the 9 of "Warning: " make 16389, and 16000 two-byte
    // characters make 32000 bytes of UTF-8. Such lines must be shortened and kept.
    void cutsALineThatDoesNotFitTheBuffer_data()
    {
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("count");
        QTest::newRow("warning prefix") << true << "x" << 16380;
        QTest::newRow("two-byte characters") << false << QStringLiteral("\u00e9") << 16000;
    }

    void cutsALineThatDoesNotFitTheBuffer()
    {
        QFETCH(bool, warning);
        QFETCH(QString, unit);
        QFETCH(int, count);
        const QString text = unit.repeated(count);
        if (warning)
            qWarning("%s", qPrintable(text));
        else
            qDebug("%s", text.toUtf8().constData());
        const QByteArray content = TestFiles::readFile(appPath(0));
        // The file is Latin-1, so the accented letter takes one byte there. The line end must
        // survive the cut.
        const QByteArray expectedTail = unit.toLatin1().repeated(50) + "\n";
        QVERIFY(content.endsWith(expectedTail));
        // The 23 bytes on top are the stamp with its space, 8 + 1 + 12 + 1 = 22, and the line end.
        QVERIFY(content.size() <= 16384 + 23);
        QCOMPARE(content.count('\n'), 1);
        QVERIFY(!content.contains('?')); // no character split in two
    }

    // The debug line is the control: it proves that the handler was writing, so the absence of the
    // other two means something.
    void dropsCriticalAndInfo()
    {
        qCritical("critical line");
        qInfo("info line");
        qDebug("debug line");
        const QByteArray all = allLogs();
        QVERIFY(all.contains("debug line"));
        QVERIFY(!all.contains("critical line"));
        QVERIFY(!all.contains("info line"));
    }

    void writesLatin1WithQuestionMarks()
    {
        // U+00E9 exists in Latin-1 as the byte e9; the euro sign, U+20AC, does not and becomes
        // "?".
        qDebug("%s", qPrintable(QStringLiteral("caf\u00e9 \u20ac")));
        QVERIFY(TestFiles::readFile(appPath(0)).endsWith(QByteArray("caf\xe9 ?\n")));
    }

    void masksSecrets()
    {
        qDebug("[agent] login user=admin password=hunter2");
        const QByteArray agent = TestFiles::readFile(agentPath(0));
        QVERIFY(agent.contains("password=****"));
        QVERIFY(!agent.contains("hunter2"));
    }

    // Outside text logged by the web server, the scanners, settings import,
    // the Shure link and the upload: a control character before the line's
    // end is written as "\x" and two hex digits, so each stays one line;
    // text escaped before (the web server's own) passes unchanged.
    void everyLineStaysOneLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("written"); // after the time stamp
        // Looks like the start of a genuine agent line, so an unescaped line break before it would
        // produce a convincing extra entry.
        const QString forged = QStringLiteral("01.01.26 00:00:00 [agent]forged");
        QTest::newRow("URL path")
            << "[agent]StaticFileController: Cannot find /x\n" + forged << "agent"
            << QByteArray("StaticFileController: Cannot find /x\\x0a01.01.26 00:00:00 [agent]forged\n");
        // Carriage return and line feed are escaped one by one, giving "\x0d\x0a".
        QTest::newRow("6009 datagram")
            << "[agent]socket index 0 receive message(from 10.0.0.9:6009): Vantor2ToOrbicon2;Scan.2\r\n" + forged
            << "agent" << QByteArray("socket index 0 receive message(from 10.0.0.9:6009): Vantor2ToOrbicon2;Scan.2"
                                     "\\x0d\\x0a01.01.26 00:00:00 [agent]forged\n");
        QTest::newRow("6010 model name")
            << "scan message from 10.0.0.9:6010 device name:OPT51\n" + forged << "app"
            << QByteArray("scan message from 10.0.0.9:6010 device name:OPT51\\x0a01.01.26 00:00:00 [agent]forged\n");
        QTest::newRow("settings import value")
            << "[agent]import setting Brightness=5\n" + forged << "agent"
            << QByteArray("import setting Brightness=5\\x0a01.01.26 00:00:00 [agent]forged\n");
        QTest::newRow("Shure field")
            << QStringLiteral("TALKER_POSITIONS Coordinate : (1,2,3\x1b[2K)") << "app"
            << QByteArray("TALKER_POSITIONS Coordinate : (1,2,3\\x1b[2K)\n");
        QTest::newRow("upload file name")
            << QStringLiteral("[agent]uploaded filename:fw.bin\u2028forged\u0085line\x7f") << "agent"
            << QByteArray("uploaded filename:fw.bin\\u2028forged\\x85line\\x7f\n");
        QTest::newRow("tab kept") << "col\tumn" << "app" << QByteArray("col\tumn\n");
        // A backslash is not escaped itself; otherwise text escaped earlier would change a second
        // time.
        QTest::newRow("escaped before, unchanged")
            << QStringLiteral("RequestMapper: refused GET /x\\x0aforged") << "app"
            << QByteArray("RequestMapper: refused GET /x\\x0aforged\n");
        // Even a line feed at the very end of the message is escaped. The real line end is the one
        // the handler adds.
        QTest::newRow("its own end only") << QStringLiteral("ends\n") << "app" << QByteArray("ends\\x0a\n");
    }

    void everyLineStaysOneLine()
    {
        QFETCH(QString, message);
        QFETCH(QString, file);
        QFETCH(QByteArray, written);
        qDebug("%s", message.toUtf8().constData());
        const QByteArray content = TestFiles::readFile(file == "agent" ? agentPath(0) : appPath(0));
        QCOMPARE(content.count('\n'), 1);
        // The leading space is the one that closes the stamp, which ties the expected text to the
        // start of the message.
        QVERIFY2(content.endsWith(' ' + written), content.constData());
        // A warning's line too.
        qWarning("%s", message.toUtf8().constData());
        const QByteArray both = TestFiles::readFile(file == "agent" ? agentPath(0) : appPath(0));
        QCOMPARE(both.count('\n'), 2);
    }

    // Datagram senders can be forged at will: past the senders remembered,
    // new ones share one budget, and senders whose second is over make room.
    void rateLimitBoundsItsSenders()
    {
        qint64 now = 0;
        LogRateLimit limit(2, [&now] { return now; });
        int suppressed = -1;
        QVERIFY(limit.admit("10.0.0.1", &suppressed));
        QVERIFY(limit.admit("10.0.0.1", &suppressed));
        QVERIFY(!limit.admit("10.0.0.1", &suppressed));
        QVERIFY(!limit.admit("10.0.0.1", &suppressed));
        int admitted = 0;
        for (int i = 0; i < 2 * LogRateLimit::kMaxSenders; ++i)
            admitted += limit.admit(QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256), &suppressed) ? 1 : 0;
        QCOMPARE(admitted, LogRateLimit::kMaxSenders - 1 + 2); // the rest share "other senders"
        now += 1000;
        QVERIFY(limit.admit("10.0.0.1", &suppressed));
        // The first line admitted in a new second reports how many were held back before it, here
        // the two refused above.
        QCOMPARE(suppressed, 2);
        QVERIFY(limit.admit("10.2.0.1", &suppressed)); // the finished second made room
        // The count belongs to the sender: a newcomer resets the variable from 2 to 0.
        QCOMPARE(suppressed, 0);
    }

    void logFilesArePrivate()
    {
        qDebug("[agent] one");
        qDebug("two");
        for (const QString &path : {agentPath(0), appPath(0)}) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            // The mask removes the file type bits from st_mode; what remains must be read and
            // write for the owner and nothing for others.
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
        }
    }

    // When looking for a place for the first line, a file of exactly 4194304 bytes already counts
    // as full. The unchanged sizes show that the two full files were passed over without a write,
    // and file 3 must not be created.
    void firstLineOfARunAppendsToTheFirstFileNotFull()
    {
        QDir().mkpath(logDir());
        makeSparse(agentPath(0), 4194304);
        makeSparse(agentPath(1), 4194400);
        makeSparse(agentPath(2), 10);
        qDebug("[agent] after two full files");
        QCOMPARE(QFileInfo(agentPath(0)).size(), 4194304);
        QCOMPARE(QFileInfo(agentPath(1)).size(), 4194400);
        QVERIFY(TestFiles::readFile(agentPath(2)).contains("after two full files"));
        QVERIFY(!QFileInfo::exists(agentPath(3)));
    }

    // With no free file the first line still goes to the last one. That pushes file 3 past the
    // limit, so the second line moves on to file 0, which is emptied first: its whole content must
    // match one line.
    void allFourFullAppendsToTheLastThenWrapsToTheFirst()
    {
        QDir().mkpath(logDir());
        for (int i = 0; i < 4; ++i)
            makeSparse(appPath(i), 4194304);
        qDebug("first of the run");
        QVERIFY(TestFiles::readFile(appPath(3)).endsWith("first of the run\n"));
        qDebug("second of the run");
        const QByteArray first = TestFiles::readFile(appPath(0));
        QVERIFY(QRegularExpression("^" + kAppStamp + "second of the run\n$").match(QString::fromLatin1(first)).hasMatch());
        QVERIFY(!TestFiles::readFile(appPath(3)).contains("second of the run"));
    }

    void rotationEmptiesTheNextFileOnlyPastTheLimit()
    {
        QDir().mkpath(logDir());
        makeSparse(appPath(1), 100); // left over from an older run
        qDebug("opens file zero");
        QFile f(appPath(0));
        // The file is stretched while the handler is using it, so the handler has to go by the
        // real file size; a tally of its own bytes would miss the limit here. Exactly at the limit
        // is not yet past it for a file in use.
        QVERIFY(f.resize(4194304)); // exactly at the limit: still appended to
        qDebug("at the limit");
        QVERIFY(TestFiles::readFile(appPath(0)).endsWith("at the limit\n"));
        // The next file keeps its old content until the rotation really happens.
        QCOMPARE(QFileInfo(appPath(1)).size(), 100);
        qDebug("past the limit");
        QVERIFY(QRegularExpression("^" + kAppStamp + "past the limit\n$")
                    .match(QString::fromLatin1(TestFiles::readFile(appPath(1)))).hasMatch());
    }

    // With no collector address set, a "[remote]" line is discarded and does not fall back to a
    // local file.
    void remoteLineWithoutAddressIsNowhere()
    {
        qDebug("[remote] coordinates 1 2");
        QVERIFY(!allLogs().contains("coordinates"));
    }

    void remoteLinesGoOnlyToTheCollector()
    {
        QTcpServer collector;
        // Ports below 1024 commonly need extra rights on Unix, so the test is skipped where
        // listening fails.
        if (!collector.listen(QHostAddress::LocalHost, 88))
            QSKIP("port 88 on loopback is not available to this user");
        setRemoteLogAddress("127.0.0.1");
        // The first line after the address is set makes the handler connect.
        qDebug("starts the sink");
        QTRY_VERIFY(collector.hasPendingConnections());
        QTcpSocket *peer = collector.nextPendingConnection();
        // Waits until the sending side has noted its connection too; accepting the peer shows just
        // the collector's half.
        QTRY_VERIFY(TestFiles::readFile(appPath(0)).contains("IfRemoteLog::onConnected()"));

        qDebug("[remote] ptz 10 20");
        qDebug("[agent] agent line");
        qDebug("plain app line password=abc123");
        QByteArray received;
        // TCP may deliver the lines in pieces, so each retry appends what has arrived. The
        // application line is logged last, so its arrival ends the wait.
        QTRY_VERIFY((received += peer->readAll()).contains("plain app line"));

        QStringList lines = QString::fromUtf8(received).split('\n', Qt::SkipEmptyParts);
        // Drops whatever else the connection carried, such as the line that started it.
        lines = lines.filter(QRegularExpression("ptz|app line"));
        QCOMPARE(lines.size(), 2); // whole lines, in order
        // Unlike "[agent]", the "[remote]" tag stays in the line.
        QVERIFY(QRegularExpression("^" + kAppStamp + "\\[remote\\] ptz 10 20$").match(lines[0]).hasMatch());
        QVERIFY(QRegularExpression("^" + kAppStamp + "plain app line password=\\*\\*\\*\\*$").match(lines[1]).hasMatch());

        // Sums up the routes: remote lines reach the collector alone, agent lines the file alone,
        // and application lines both, with the password masked on the way out.
        const QByteArray file = TestFiles::readFile(appPath(0));
        QVERIFY(!file.contains("ptz 10 20"));
        QVERIFY(file.contains("plain app line"));
        QVERIFY(!received.contains("agent line"));
    }

};

ORBICON_TEST_MAIN(TestLogging)
#include "tst_logging.moc"
