#pragma once

#include "TestEnv.h"
#include "system/Paths.h"
#include "xpc/XpcSocket.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

#include <memory>
#include <unistd.h>

// A relay program under test (ZoltXPCService, ZoltAudioPlayThroughHelper):
// each start() is a fresh process, started when its service socket answers.
class RelayServiceProcess
{
public:
    static constexpr int kWaitMs = 20000;
    // Forwarded: the relay writes to the test's own channels. Captured: its
    // standard error is kept, for tests that read the relay's log.
    enum class Output { Forwarded, Captured };

    RelayServiceProcess(const QString &program, const QString &service, Output output,
                        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
        : m_program(program), m_service(service), m_output(output), m_environment(environment)
    {
    }

    bool start()
    {
        m_log.clear();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(m_environment);
        if (m_output == Output::Forwarded) {
            m_process->setProcessChannelMode(QProcess::ForwardedChannels);
        } else {
            QObject::connect(m_process.get(), &QProcess::readyReadStandardError,
                             [this] { m_log += QString::fromUtf8(m_process->readAllStandardError()); });
        }
        m_process->start(TestEnv::program(m_program), QStringList());
        return m_process->waitForStarted() && QTest::qWaitFor([this] { return answers(); }, kWaitMs);
    }

    bool answers() const
    {
        // Read each time: the test's own folders are set up after construction.
        const int fd = XpcSocket::connectTo(Paths::serviceSocketPath(m_service));
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    }

    bool finished() { return m_process->state() == QProcess::NotRunning || m_process->waitForFinished(kWaitMs); }
    bool running() const { return m_process && m_process->state() != QProcess::NotRunning; }

    QProcess &process() { return *m_process; }
    // What the current process wrote on standard error (Output::Captured).
    const QString &log() const { return m_log; }

private:
    QString m_program;
    QString m_service;
    Output m_output;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_process;
    QString m_log;
};
