#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// An X display of the test's own, for the X11 back ends: Xvfb picks a free
// number and prints it; no reset when its last client goes, as tests make
// and end connections one after another. Keys are pressed with xdotool.
// Test thread only.
class XvfbDisplay
{
    static constexpr int kWaitMs = 30000;

public:
    bool start(QString *why)
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        m_xdotool = QStandardPaths::findExecutable("xdotool");
        if (xvfb.isEmpty() || m_xdotool.isEmpty()) {
            *why = "needs Xvfb and xdotool (packages xvfb, xdotool)";
            return false;
        }
        m_server.start(xvfb, {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        if (!m_server.waitForStarted(kWaitMs)) {
            *why = "Xvfb did not start";
            return false;
        }
        QByteArray out;
        while (!out.contains('\n') && m_server.waitForReadyRead(kWaitMs))
            out += m_server.readAllStandardOutput();
        if (!out.contains('\n')) {
            *why = "Xvfb gave no display number";
            return false;
        }
        m_name = ":" + out.trimmed();
        return true;
    }
    ~XvfbDisplay()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished(10000);
        }
    }
    QByteArray name() const { return m_name; }

    // xdotool key / keydown / keyup on this display.
    bool xdotool(const QStringList &args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(m_name));
        p.setProcessEnvironment(env);
        p.start(m_xdotool, args);
        return p.waitForFinished(kWaitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    QProcess m_server;
    QString m_xdotool;
    QByteArray m_name;
};

