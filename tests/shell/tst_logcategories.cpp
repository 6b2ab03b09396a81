/*
 * Checks that a line logged through a logging category ends up in the log files exactly as the
 * same line logged without one. For each data row the text is logged plainly into empty logs and
 * the files are collected, then the logs are emptied and the text is logged again through the
 * category. The two snapshots, with their time stamps removed, must be equal.
 */
#include "TestMain.h"

#include "LogCategories.h"
#include "MessageHandler.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

namespace {

using CategoryFunction = const QLoggingCategory &(*)();

// The test data refers to these functions by index, so a new category is covered once it is added
// here.
const CategoryFunction kCategories[] = {
    lcAgent, lcCamera, lcDevices, lcDevstore, lcHub, lcMedia,
    lcPlatform, lcRelay, lcServer, lcShell, lcStats, lcWebApi,
};

QString logDir() { return TestEnv::documents() + "/Zolt/Zolt_Tevo/log"; }

// The files are closed before the folder goes, because on Unix a handler still holding them open
// would go on writing to deleted files. Just the parent folder is made again; the log folder is
// left to the handler.
void startFreshLogs()
{
    closeLogFiles();
    QDir(logDir()).removeRecursively();
    QDir().mkpath(TestEnv::documents() + "/Zolt/Zolt_Tevo");
}

// Every log file's text by file name, time stamps taken out (they differ
// between two runs of the same line).
QMap<QString, QByteArray> logFiles()
{
    closeLogFiles();
    // MultilineOption lets ^ match at the start of each line, and the optional last group covers
    // stamps with and without milliseconds. "01.01.26 00:00:00.123 device gone" becomes "device
    // gone".
    static const QRegularExpression stamp(
        QStringLiteral(R"(^\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d(\.\d\d\d)? )"),
        QRegularExpression::MultilineOption);
    QMap<QString, QByteArray> files;
    const QDir dir(logDir());
    for (const QString &name : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        // Latin-1 maps each byte to one character and back, so the text survives the conversion
        // unchanged.
        if (f.open(QIODevice::ReadOnly))
            files.insert(name, QString::fromLatin1(f.readAll()).remove(stamp).toLatin1());
    }
    return files;
}

enum class Form { Printf, Stream };

void logPlain(Form form, bool warning, const QByteArray &text)
{
    if (form == Form::Printf) {
        if (warning)
            qWarning("%s", text.constData());
        else
            qDebug("%s", text.constData());
    } else if (warning) {
        // Without noquote() QDebug would put quotes round the QByteArray, and the streamed form
        // would differ from the printf form.
        qWarning().noquote() << text;
    } else {
        qDebug().noquote() << text;
    }
}

// The qCDebug and qCWarning macros call their first argument, which is why a plain function
// pointer works as the category. They skip the message altogether when the category has that level
// switched off.
void logInCategory(CategoryFunction category, Form form, bool warning, const QByteArray &text)
{
    if (form == Form::Printf) {
        if (warning)
            qCWarning(category, "%s", text.constData());
        else
            qCDebug(category, "%s", text.constData());
    } else if (warning) {
        qCWarning(category).noquote() << text;
    } else {
        qCDebug(category).noquote() << text;
    }
}

} // namespace

// Needed for Form to serve as a test data column; the macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Form)

class TestLogCategories : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qInstallMessageHandler(messageHandler); }
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    // Crosses the 12 categories with the 6 lines below, giving 72 rows named like "<category>, app
    // debug".
    void categoryLinesAreWrittenLikePlainLines_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<Form>("form");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("file");

        struct Line
        {
            const char *tag;
            Form form;
            bool warning;
            const char *text;
            const char *file;
        };
        const Line lines[] = {
            {"app debug", Form::Printf, false, "UiCamera ready", "TevoLog_0.txt"},
            {"app debug streamed", Form::Stream, false, "UiCamera ready", "TevoLog_0.txt"},
            {"app warning", Form::Printf, true, "device gone", "TevoLog_0.txt"},
            {"agent debug", Form::Printf, false, "[agent] camera list", "agentLog_0.txt"},
            {"agent warning streamed", Form::Stream, true, "[agent] no reply", "agentLog_0.txt"},
            {"secret masked", Form::Printf, false, "login password=abc", "TevoLog_0.txt"},
        };
        for (int i = 0; i < int(std::size(kCategories)); ++i) {
            for (const Line &line : lines) {
                QTest::addRow("%s, %s", kCategories[i]().categoryName(), line.tag)
                    << i << line.form << line.warning << QByteArray(line.text) << QString::fromLatin1(line.file);
            }
        }
    }

    void categoryLinesAreWrittenLikePlainLines()
    {
        QFETCH(int, category);
        QFETCH(Form, form);
        QFETCH(bool, warning);
        QFETCH(QByteArray, text);
        QFETCH(QString, file);
        const CategoryFunction lc = kCategories[category];
        // A disabled debug level would drop the debug rows before they reach the handler.
        QVERIFY(lc().isDebugEnabled());

        startFreshLogs();
        logPlain(form, warning, text);
        const QMap<QString, QByteArray> plain = logFiles();
        // Guards the comparison below: two runs that both wrote nothing would also be equal.
        QVERIFY2(plain.value(file).endsWith('\n'), qPrintable(file + " holds no line"));

        startFreshLogs();
        logInCategory(lc, form, warning, text);
        const QMap<QString, QByteArray> categorised = logFiles();

        // Comparing the whole maps also catches a line that turns up in an additional file.
        QCOMPARE(categorised, plain);
        QVERIFY(!categorised.value(file).contains(lc().categoryName()));
    }
};

ORBICON_TEST_MAIN(TestLogCategories)
#include "tst_logcategories.moc"
