#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A RelayTestClient child process registered under a client name; every
// relay callback it prints is kept ("receiveMessage <text>",
// "receiveRtspFrameData <w> <h> <ly> <luv> <size> <digest>", ...), with
// texts percent-decoded.
class RelayClientProcess
{
public:
    // Without an environment the child has this process's; arguments go
    // to the client after its name ("--black-rows").
    explicit RelayClientProcess(const QString &name,
                                const QProcessEnvironment &environment = QProcessEnvironment(),
                                const QStringList &arguments = QStringList());
    ~RelayClientProcess();
    RelayClientProcess(const RelayClientProcess &) = delete;
    RelayClientProcess &operator=(const RelayClientProcess &) = delete;

    bool started() const { return m_process.state() == QProcess::Running; }
    // Number of callbacks so far: a mark for callbacksSince.
    int mark() const { return m_callbacks.size(); }
    QStringList callbacksSince(int from) const { return m_callbacks.mid(from); }
    // Callbacks since mark whose first word is call.
    QStringList callsSince(const QString &call, int from) const;
    // Messages since mark (the text of each receiveMessage).
    QStringList messagesSince(int from) const;

private:
    void readLines();

    QProcess m_process;
    QStringList m_callbacks;
};
