#pragma once

#include "TestEnv.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>

// The usbgadget program, started on a devices file of the test's: it
// presents one simulated device through raw_gadget and answers plug and
// unplug commands. Its world's state file and request log are the test's to
// read. Test thread only.
class GadgetProcess
{
public:
    ~GadgetProcess() { stop(); }

    // Starts the program on the world `devicesJson`; extra arguments go to
    // it. False when it did not start or did not answer "ready".
    bool start(const QString &folder, const QByteArray &devicesJson, const QStringList &args = {})
    {
        stop();
        m_devices = folder + QStringLiteral("/devices.json");
        m_state = folder + QStringLiteral("/state.json");
        m_log = folder + QStringLiteral("/requests.jsonl");
        QFile::remove(m_state);
        QFile::remove(m_log);
        QFile f(m_devices);
        if (!f.open(QIODevice::WriteOnly) || f.write(devicesJson) != devicesJson.size())
            return false;
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORBICON_SIM_DEVICES"), m_devices);
        env.insert(QStringLiteral("ORBICON_SIM_STATE"), m_state);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(TestEnv::program(QStringLiteral("usbgadget")),
                        QStringList{ QStringLiteral("--request-log"), m_log } + args);
        return m_process.waitForStarted(30000) && waitLine("ready", 60000);
    }

    bool command(const QByteArray &cmd, const QByteArray &answer)
    {
        m_process.write(cmd + '\n');
        return waitLine(answer, 60000);
    }
    bool plug() { return command("plug", "plugged"); }
    bool unplug() { return command("unplug", "unplugged"); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // The state file's device entry (the first device).
    QJsonObject deviceState() const
    {
        QFile f(m_state);
        if (!f.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("devices")).toArray().first().toObject();
    }

    // Every request the facets took so far, oldest first.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> out;
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        return out;
    }

    // The first request from index `from` on that `match` takes, waiting
    // for it: a SET's data stage ends before the gadget has logged it.
    template <class Match> QJsonObject waitForRequest(int from, Match match, int ms = 30000) const
    {
        QElapsedTimer t;
        t.start();
        do {
            const QList<QJsonObject> all = requests();
            for (int i = qMax(0, from); i < all.size(); ++i)
                if (match(all.at(i)))
                    return all.at(i);
            QTest::qWait(50);
        } while (t.elapsed() < ms);
        return QJsonObject();
    }

    QByteArray lastLine() const { return m_lastLine; }

private:
    bool waitLine(const QByteArray &prefix, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            while (m_process.canReadLine()) {
                m_lastLine = m_process.readLine().trimmed();
                if (m_lastLine.startsWith(prefix))
                    return true;
                if (m_lastLine.startsWith("error"))
                    return false;
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(200);
        }
        return false;
    }

    QProcess m_process;
    QString m_devices, m_state, m_log;
    QByteArray m_lastLine;
};
