/*
 * Runs a child process and turns the "cb " lines of its output into a list that tests search by
 * position. Output is taken in when QProcess signals it, so the list grows only while the test
 * runs an event loop or waits on the process. A test takes mark(), causes something, then asks for
 * what came since.
 */
#include "RelayClientProcess.h"

#include "TestEnv.h"

RelayClientProcess::RelayClientProcess(const QString &name, const QProcessEnvironment &environment,
                                       const QStringList &arguments)
{
    if (!environment.isEmpty())
        m_process.setProcessEnvironment(environment);
    // Connected before start(), so the first output is not missed.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(TestEnv::program(QStringLiteral("RelayTestClient")), QStringList{QStringLiteral("--name"), name} + arguments);
    m_process.waitForStarted();
}

RelayClientProcess::~RelayClientProcess()
{
    // Waited for here, while m_callbacks still exists: the last output can call readLines() during
    // the wait, and members are destroyed in reverse order.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void RelayClientProcess::readLines()
{
    // A line that has only partly arrived stays buffered until its newline comes.
    while (m_process.canReadLine()) {
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("cb ")))
            continue;
        // Split first, decoded after: "cb receiveMessage a%20b" gives two words, and the decoded
        // space does not cut the text.
        QStringList words = line.mid(3).split(QLatin1Char(' '));
        if (words.first() == QLatin1String("receiveMessage") && words.size() > 1)
            words[1] = QString::fromUtf8(QByteArray::fromPercentEncoding(words.at(1).toUtf8()));
        if (words.first() == QLatin1String("receiveMultiRtspFrameData") && words.size() > 5)
            words[5] = QString::fromUtf8(QByteArray::fromPercentEncoding(words.at(5).toUtf8()));
        m_callbacks << words.join(QLatin1Char(' '));
    }
}

QStringList RelayClientProcess::callsSince(const QString &call, int from) const
{
    QStringList out;
    for (int i = from; i < m_callbacks.size(); ++i)
        if (m_callbacks.at(i).section(QLatin1Char(' '), 0, 0) == call)
            out << m_callbacks.at(i);
    return out;
}

// Takes all after the first space, so "receiveMessage big world" yields "big world".
QStringList RelayClientProcess::messagesSince(int from) const
{
    QStringList out;
    for (const QString &line : callsSince(QStringLiteral("receiveMessage"), from))
        out << line.section(QLatin1Char(' '), 1);
    return out;
}
