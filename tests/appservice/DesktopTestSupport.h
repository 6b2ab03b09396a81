/*
 * Gives tests a way to write settings files and to run the relay and a client of it as child
 * processes. A test starts Relay first, then a RelayPeer, and has the peer register before it
 * expects messages. The peer's output is collected by a signal handler, so lines arrive while the
 * test runs an event loop, as the qWaitFor calls do. Both process classes end their child in the
 * destructor, which ties its life to the test's scope.
 */
#pragma once

// What the desktop-services tests share: property-list files, the real
// virtual-camera relay and a relay client process that prints what reaches it.
#include "TestEnv.h"

#include "system/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

#include <memory>

namespace DesktopTest {

// Upper limit in milliseconds for the waits; they return as soon as their condition holds.
constexpr int kWait = 30000;

// Turns a value into its XML element by its stored type and calls itself for nested maps. {"a":
// true} becomes <dict><key>a</key><true/></dict>; types without a branch of their own are written
// as strings.
inline QByteArray plistValue(const QVariant &value)
{
    if (value.type() == QVariant::Bool)
        return value.toBool() ? "<true/>" : "<false/>";
    if (value.type() == QVariant::Map) {
        QByteArray out = "<dict>";
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out += "<key>" + it.key().toUtf8() + "</key>" + plistValue(it.value());
        return out + "</dict>";
    }
    if (value.type() == QVariant::Int || value.type() == QVariant::LongLong)
        return "<integer>" + QByteArray::number(value.toLongLong()) + "</integer>";
    return "<string>" + value.toString().toHtmlEscaped().toUtf8() + "</string>";
}

// Writes a dictionary as an XML property list.
inline bool writePlist(const QString &path, const QVariantMap &values)
{
    // Opening a file does not create its folder, so the folder is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + plistValue(values) + "</plist>\n");
    return true;
}

inline QString documentsSettings() { return TestEnv::documents() + "/Zolt/Zolt_Tevo/VirtualZirSettings.plist"; }
inline QString sharedSettings() { return Paths::sharedPreferencesDir() + "/VirtualZirSettings.plist"; }

// The real relay, on the test's own runtime folder.
class Relay
{
public:
    // A started process is not yet a serving one, so this also waits for the socket file to
    // appear. The result is false if either step fails.
    bool start(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(TestEnv::program("ZoltXPCService"), QStringList());
        return m_process.waitForStarted()
               && QTest::qWaitFor([] { return QFileInfo::exists(Paths::serviceSocketPath("com.Zolt.VirtualCamera.ZoltXPCService")); }, kWait);
    }
    ~Relay()
    {
        // Asks the relay to end, kills it if it does not, and then waits so that the child is gone
        // before the QProcess is destroyed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(kWait))
                m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
};

// A relay client in its own process (RelayTestClient); every line it prints is kept.
class RelayPeer
{
public:
    explicit RelayPeer(const QString &name, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(env);
        // Output arrives in arbitrary pieces; an unfinished line stays in the process's buffer
        // until its end has come.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(TestEnv::program("RelayTestClient"), {"--name", name});
        m_process.waitForStarted();
    }
    ~RelayPeer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Registers and waits for the relay's answer to it.
    bool registerWithRelay()
    {
        // The callback line in the output is the proof that the relay has answered; sending the
        // command alone proves nothing.
        m_process.write("register\n");
        return QTest::qWaitFor([this] { return !linesStarting("cb receiveOpeningUVCCameraByClient").isEmpty(); }, kWait);
    }
    QStringList linesStarting(const QString &head) const
    {
        QStringList out;
        for (const QString &line : m_lines)
            if (line.startsWith(head))
                out << line;
        return out;
    }
    // The texts of the relay messages received so far.
    QStringList messages() const
    {
        QStringList out;
        // The head is 18 characters long with its last space, and the rest is percent-encoded: "cb
        // receiveMessage a%3Db" gives "a=b".
        for (const QString &line : linesStarting("cb receiveMessage "))
            out << QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(18).toUtf8()));
        return out;
    }

private:
    QProcess m_process;
    QStringList m_lines;
};

} // namespace DesktopTest
