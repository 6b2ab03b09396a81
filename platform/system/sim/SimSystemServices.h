#pragma once

#include "system/LaunchAgents.h"
#include "system/MachineFacts.h"
#include "system/DisplayAdapters.h"
#include "system/NetworkState.h"
#include "system/PowerEvents.h"
#include "system/ProcessServices.h"
#include "system/RunningApplications.h"
#include "system/ServiceRegistry.h"
#include "system/SystemExtensionManager.h"

#include <QJsonObject>

#include <atomic>
#include <QMap>
#include <QStringList>

#include <mutex>

// Scripted system services: each answers what a test set, records every
// call as one text line, and starts or stops no real process. Calls may come
// from any thread; the logs are guarded.
class CallLog
{
public:
    void add(const QString &line);
    QStringList lines() const;
    int count(const QString &line) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

class SimProcessServices : public ProcessServices
{
public:
    float cpuLoad() override;
    bool setLoginItem(bool add, const QString &programPath) override;
    QString defaultBrowserName(const QString &url) override;
    bool beginActivity(const QString &reason) override;
    MediaAuthorization mediaAuthorization(MediaType type) override;
    void requestMediaAccess(MediaType type, std::function<void(bool granted)> answer) override;
    OsVersion systemVersion() override;
    bool openSystemSettings(const QString &url) override;
    QList<ProcessEntry> processes() override;
    qint64 startDetached(const QString &program, const QStringList &arguments) override;
    bool terminate(qint64 pid, const QString &executablePath) override;

    // Script.
    void setCpuLoad(float load);
    void setDefaultBrowser(const QString &name);
    void setMediaAuthorization(MediaType type, MediaAuthorization state);
    void setAccessAnswer(MediaType type, bool granted);
    void setSystemVersion(OsVersion version);
    void setProcesses(const QList<ProcessEntry> &processes);

    CallLog log;

private:
    mutable std::mutex m_mutex;
    float m_cpuLoad = 0;
    QString m_browser;
    MediaAuthorization m_video = MediaAuthorization::Authorized;
    MediaAuthorization m_audio = MediaAuthorization::Authorized;
    bool m_videoAnswer = true;
    bool m_audioAnswer = true;
    OsVersion m_version {13, 0, 0};
    QList<ProcessEntry> m_processes;
    qint64 m_nextPid = 1000;
};

class SimServiceRegistry : public ServiceRegistry
{
public:
    ServiceStatus status(const ServiceDaemon &daemon) override;
    bool registerService(const ServiceDaemon &daemon, int *errorCode, QString *error) override;
    bool unregisterService(const ServiceDaemon &daemon, QString *error) override;

    // Statuses answered one after the other; the last one stays.
    void scriptStatus(const QString &plistName, const QList<ServiceStatus> &statuses);
    // The next registrations fail with the code (0: they succeed).
    void setRegisterError(const QString &plistName, int code, const QString &description);
    bool asksForApproval() const override { return m_asksForApproval; }
    void setAsksForApproval(bool asks) { m_asksForApproval = asks; }

    CallLog log;

private:
    std::atomic<bool> m_asksForApproval{true};
    std::mutex m_mutex;
    QMap<QString, QList<ServiceStatus>> m_statuses;
    QMap<QString, QPair<int, QString>> m_registerErrors;
};

class SimSystemExtensionManager : public SystemExtensionManager
{
public:
    void submitActivation(const ExtensionBundle &bundle, ExtensionRequestDelegate *delegate) override;
    void submitDeactivation(const ExtensionBundle &bundle, ExtensionRequestDelegate *delegate) override;

    // Outcome of the next requests: an installed version (empty: none),
    // whether approval is asked first, and the result or a failure text.
    void setInstalledVersion(const QString &version);
    void setNeedsApproval(bool needs);
    void setResult(int result);
    void setFailure(const QString &error);

    CallLog log;

private:
    void deliver(const ExtensionBundle &bundle, ExtensionRequestDelegate *delegate, bool activate);

    std::mutex m_mutex;
    QString m_installed;
    bool m_needsApproval = false;
    int m_result = 0;
    QString m_failure;
};

class SimLaunchAgents : public LaunchAgents
{
public:
    void load(const LaunchAgentJob &job) override;
    void unload(const LaunchAgentJob &job) override;
    bool isLoaded(const QString &plistPath) const;

    CallLog log;

private:
    mutable std::mutex m_mutex;
    QStringList m_loaded;
};

// Read the "system" section of the simulated world:
//   "network": { "flags": 2, "defaultInterface": "en0",
//                "interfaces": [ { "name": "en0", "type": "WiFi", "ipv4": ["10.0.0.2"] } ],
//                "gateways": ["10.0.0.1"], "readable": true }
//   "runningApplications": [ { "bundleIdentifier": "...", "localizedName": "..." } ]
// Without a "network" entry the machine is on a Wi-Fi network.
class SimRunningApplications : public RunningApplications
{
    Q_OBJECT
public:
    SimRunningApplications();
    void start() override {}
    QList<RunningApplication> applications() override;
};

class SimNetworkState : public NetworkState
{
    Q_OBJECT
public:
    SimNetworkState();
    bool start() override { return true; }
    NetworkSnapshot snapshot() override;
    static NetworkSnapshot fromJson(const QJsonObject &network);
};

class SimPowerEvents : public PowerEvents
{
    Q_OBJECT
public:
    bool start() override { return true; }
    void sleep() { emit willSleep(); }
    void wake() { emit didWake(); }
};

// The machine of the simulated world's "system" section:
//   "machine": { "cpuBrand": "...", "memoryBytes": 17179869184,
//                "onlineProcessors": 8, "configuredProcessors": 8 }
// Missing members take the fixture values below.
class SimMachineFacts : public MachineFacts
{
public:
    static constexpr const char *kCpuBrand = "Simulated CPU @ 2.40GHz";
    static constexpr qint64 kMemoryBytes = 16LL * 1024 * 1024 * 1024;
    static constexpr int kProcessors = 8;

    QString cpuBrand() override;
    qint64 physicalMemoryBytes() override;
    int onlineProcessors() override;
    int configuredProcessors() override;

private:
    static QJsonObject machine();
};

// A DisplayLink adapter as the simulated world's "system" section says:
// "displayLink": true.
class SimDisplayAdapters : public DisplayAdapters
{
public:
    bool displayLinkConnected() override;
};
