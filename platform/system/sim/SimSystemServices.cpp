/*
 * Plays the system's services for tests: setters fix the answers, and CallLog keeps lines about
 * what was asked. The process, registry, extension and launch agent classes answer from members
 * guarded by a mutex. The running applications, network, machine and display classes instead read
 * SimWorld's system section on each call. Log lines are written before the state mutex is taken,
 * so the log's lock and the state lock are never held together.
 */
#include "SimSystemServices.h"

#include "sim/SimWorld.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTimer>

void CallLog::add(const QString &line)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_lines << line;
}

// Hands out a copy made under the lock, so lines added later do not show up in it.
QStringList CallLog::lines() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_lines;
}

// Compares whole lines: counting "start" does not find "start /bin/x".
int CallLog::count(const QString &line) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return int(m_lines.count(line));
}

void CallLog::clear()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_lines.clear();
}

namespace {
QString mediaName(MediaType type) { return type == MediaType::Video ? QStringLiteral("video") : QStringLiteral("audio"); }
} // namespace

// ---------------------------------------------------------------- processes

float SimProcessServices::cpuLoad()
{
    log.add(QStringLiteral("cpuLoad"));
    std::lock_guard<std::mutex> g(m_mutex);
    return m_cpuLoad;
}

// No list of login items is kept; the log line is the only trace of the call.
bool SimProcessServices::setLoginItem(bool add, const QString &programPath)
{
    log.add(QStringLiteral("loginItem %1 %2").arg(add ? "add" : "remove", programPath));
    return true;
}

// The address goes into the log only; the same browser name is returned for any address.
QString SimProcessServices::defaultBrowserName(const QString &url)
{
    log.add(QStringLiteral("defaultBrowser ") + url);
    std::lock_guard<std::mutex> g(m_mutex);
    return m_browser;
}

bool SimProcessServices::beginActivity(const QString &reason)
{
    log.add(QStringLiteral("beginActivity ") + reason);
    return true;
}

// Leaves no log line, so asking for the state does not disturb a test that looks for access
// requests.
MediaAuthorization SimProcessServices::mediaAuthorization(MediaType type)
{
    std::lock_guard<std::mutex> g(m_mutex);
    return type == MediaType::Video ? m_video : m_audio;
}

// Plays the user's reply to the access question. The reply set with setAccessAnswer is also stored
// as the new state, so a later mediaAuthorization agrees with it; a state of Authorized turns to
// Denied when the reply is false.
void SimProcessServices::requestMediaAccess(MediaType type, std::function<void(bool)> answer)
{
    log.add(QStringLiteral("requestAccess ") + mediaName(type));
    bool granted = false;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        granted = type == MediaType::Video ? m_videoAnswer : m_audioAnswer;
        MediaAuthorization &state = type == MediaType::Video ? m_video : m_audio;
        state = granted ? MediaAuthorization::Authorized : MediaAuthorization::Denied;
    }
    // Called after the lock is released, since the callback may well ask this object for its state
    // and a std::mutex cannot be locked twice by one thread. It runs before this method returns,
    // and an empty callback is allowed.
    if (answer)
        answer(granted);
}

OsVersion SimProcessServices::systemVersion()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_version;
}

bool SimProcessServices::openSystemSettings(const QString &url)
{
    log.add(QStringLiteral("openSystemSettings ") + url);
    return true;
}

QList<ProcessEntry> SimProcessServices::processes()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_processes;
}

// Succeeds for any program, whether or not a file exists. The new entry shows in processes() at
// once, and the arguments are kept only in the log line.
qint64 SimProcessServices::startDetached(const QString &program, const QStringList &arguments)
{
    // Joining the parts as a list leaves no space at the end when there are no arguments.
    log.add((QStringList {QStringLiteral("start"), program} + arguments).join(QLatin1Char(' ')));
    std::lock_guard<std::mutex> g(m_mutex);
    const qint64 pid = m_nextPid++;
    m_processes << ProcessEntry {pid, program};
    return pid;
}

// Both id and path must match: for an entry 100 with "/a", a call with 100 and "/b" returns false
// and keeps it. The log line is written either way.
bool SimProcessServices::terminate(qint64 pid, const QString &executablePath)
{
    log.add(QStringLiteral("terminate %1 %2").arg(pid).arg(executablePath));
    std::lock_guard<std::mutex> g(m_mutex);
    for (int i = 0; i < m_processes.size(); ++i) {
        if (m_processes.at(i).pid == pid && m_processes.at(i).executablePath == executablePath) {
            m_processes.removeAt(i);
            // Leaving right after the removal also means the loop never goes on with shifted
            // indexes.
            return true;
        }
    }
    return false;
}

void SimProcessServices::setCpuLoad(float load)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_cpuLoad = load;
}

void SimProcessServices::setDefaultBrowser(const QString &name)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_browser = name;
}

void SimProcessServices::setMediaAuthorization(MediaType type, MediaAuthorization state)
{
    std::lock_guard<std::mutex> g(m_mutex);
    (type == MediaType::Video ? m_video : m_audio) = state;
}

void SimProcessServices::setAccessAnswer(MediaType type, bool granted)
{
    std::lock_guard<std::mutex> g(m_mutex);
    (type == MediaType::Video ? m_videoAnswer : m_audioAnswer) = granted;
}

void SimProcessServices::setSystemVersion(OsVersion version)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_version = version;
}

// Replaces the whole table, including entries made by startDetached. The id counter is not moved,
// so the given ids should not be ones that startDetached will hand out later.
void SimProcessServices::setProcesses(const QList<ProcessEntry> &processes)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_processes = processes;
}

// ---------------------------------------------------------- service registry

ServiceStatus SimServiceRegistry::status(const ServiceDaemon &daemon)
{
    log.add(QStringLiteral("status ") + daemon.plistName);
    std::lock_guard<std::mutex> g(m_mutex);
    // The reference is needed so that takeFirst uses up the stored script. An unknown name gets an
    // empty script here, which reads as NotRegistered.
    QList<ServiceStatus> &script = m_statuses[daemon.plistName];
    if (script.isEmpty())
        return ServiceStatus::NotRegistered;
    // The last entry is never used up: {NotRegistered, Enabled} answers NotRegistered once and
    // Enabled from then on.
    return script.size() > 1 ? script.takeFirst() : script.first();
}

bool SimServiceRegistry::registerService(const ServiceDaemon &daemon, int *errorCode, QString *error)
{
    // Registering does not touch the status script. A test that expects Enabled afterwards must
    // script that as well.
    log.add(QStringLiteral("register ") + daemon.plistName);
    std::lock_guard<std::mutex> g(m_mutex);
    // A name without a set error yields the pair (0, empty string), which means success.
    const QPair<int, QString> failure = m_registerErrors.value(daemon.plistName);
    if (errorCode)
        *errorCode = failure.first;
    if (error)
        *error = failure.second;
    return failure.first == 0;
}

bool SimServiceRegistry::unregisterService(const ServiceDaemon &daemon, QString *error)
{
    // Succeeds for any daemon and, like registering, leaves the scripted statuses alone.
    log.add(QStringLiteral("unregister ") + daemon.plistName);
    if (error)
        error->clear();
    return true;
}

void SimServiceRegistry::scriptStatus(const QString &plistName, const QList<ServiceStatus> &statuses)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Replaces whatever is left of an earlier script; the new one is not appended.
    m_statuses[plistName] = statuses;
}

void SimServiceRegistry::setRegisterError(const QString &plistName, int code, const QString &description)
{
    // A code of 0 makes registering succeed again, whatever the description says.
    std::lock_guard<std::mutex> g(m_mutex);
    m_registerErrors[plistName] = qMakePair(code, description);
}

// -------------------------------------------------------- system extensions

void SimSystemExtensionManager::submitActivation(const ExtensionBundle &bundle, ExtensionRequestDelegate *delegate)
{
    log.add(QStringLiteral("activate %1 %2").arg(bundle.identifier, bundle.version));
    deliver(bundle, delegate, true);
}

void SimSystemExtensionManager::submitDeactivation(const ExtensionBundle &bundle, ExtensionRequestDelegate *delegate)
{
    log.add(QStringLiteral("deactivate ") + bundle.identifier);
    deliver(bundle, delegate, false);
}

// Works in two steps. The settings are copied when the request is submitted, so setters called
// afterwards do not alter a pending request. The delegate is then called from the event loop, in
// this order: approval notice, then either the failure or the replacement question and the result.
// The manager and the delegate are held as plain pointers and must live until then.
void SimSystemExtensionManager::deliver(const ExtensionBundle &bundle, ExtensionRequestDelegate *delegate, bool activate)
{
    QString installed;
    bool approval = false;
    int result = 0;
    QString failure;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        installed = m_installed;
        approval = m_needsApproval;
        result = m_result;
        failure = m_failure;
    }
    // The answers come later, on the GUI thread, as the system's do.
    QTimer::singleShot(0, QCoreApplication::instance(), [=] {
        // Without a delegate the request ends here, and the installed version stays unchanged.
        if (!delegate)
            return;
        // The notice does not wait for an approval; the request goes on in the same callback.
        if (approval)
            delegate->requestNeedsUserApproval();
        if (!failure.isEmpty()) {
            delegate->requestDidFailWithError(failure);
            return;
        }
        // Starts as true so that a first install or the same version goes in without a question.
        // With "1.0" installed and "1.1" in the bundle, the delegate's reply decides.
        bool replaced = true;
        if (activate && !installed.isEmpty() && installed != bundle.version)
            replaced = delegate->requestActionForReplacing(installed, bundle.version);
        // A refusal keeps the old version, and the configured result is still reported below. The
        // lock covers only this write, so the delegate is free to call the setters.
        if (activate && replaced) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_installed = bundle.version;
        }
        delegate->requestDidFinishWithResult(result);
    });
}

// One version stands for all identifiers. An empty one means nothing is installed, so activation
// asks no replacement question.
void SimSystemExtensionManager::setInstalledVersion(const QString &version)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_installed = version;
}

void SimSystemExtensionManager::setNeedsApproval(bool needs)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_needsApproval = needs;
}

// Reported at the end of activations and deactivations alike, as long as no failure text is set.
void SimSystemExtensionManager::setResult(int result)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_result = result;
}

// A text that is not empty wins over the result; an empty one switches the failure off.
void SimSystemExtensionManager::setFailure(const QString &error)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_failure = error;
}

// ------------------------------------------------------------ launch agents

void SimLaunchAgents::load(const LaunchAgentJob &job)
{
    log.add(QStringLiteral("load ") + job.plistPath);
    std::lock_guard<std::mutex> g(m_mutex);
    // Loading the same path twice keeps one entry but leaves two log lines, so a single unload is
    // enough.
    if (!m_loaded.contains(job.plistPath))
        m_loaded << job.plistPath;
}

void SimLaunchAgents::unload(const LaunchAgentJob &job)
{
    log.add(QStringLiteral("unload ") + job.plistPath);
    std::lock_guard<std::mutex> g(m_mutex);
    // A path that was not loaded is no error; the list just stays as it is.
    m_loaded.removeAll(job.plistPath);
}

bool SimLaunchAgents::isLoaded(const QString &plistPath) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_loaded.contains(plistPath);
}

// ------------------------------------------------------ world-driven ones

SimRunningApplications::SimRunningApplications()
{
    // Any change of the system section is passed on, even one that leaves the applications alone,
    // so listeners must compare for themselves.
    connect(SimWorld::instance(), &SimWorld::systemSectionChanged, this, [this] { emit applicationsChanged(); });
}

QList<RunningApplication> SimRunningApplications::applications()
{
    QList<RunningApplication> out;
    // A missing key reads as an empty array and gives an empty list.
    const QJsonArray list = SimWorld::instance()->systemSection().value(QStringLiteral("runningApplications")).toArray();
    for (const QJsonValue &entry : list) {
        const QJsonObject app = entry.toObject();
        out << RunningApplication {app.value(QStringLiteral("bundleIdentifier")).toString(),
                                   app.value(QStringLiteral("localizedName")).toString()};
    }
    return out;
}

SimNetworkState::SimNetworkState()
{
    connect(SimWorld::instance(), &SimWorld::systemSectionChanged, this, [this] { emit changed(); });
}

NetworkSnapshot SimNetworkState::snapshot()
{
    const QJsonObject system = SimWorld::instance()->systemSection();
    // Without a "network" key the machine is on Wi-Fi with a working default route. An empty
    // object is something else: it goes through fromJson and means readable but not reachable.
    if (!system.contains(QStringLiteral("network"))) {
        NetworkSnapshot wifi;
        wifi.flags = ReachabilityFlags::Reachable;
        wifi.satisfied = true;
        wifi.defaultInterface = QStringLiteral("en0");
        wifi.interfaces << NetworkInterfaceInfo {QStringLiteral("en0"), InterfaceType::WiFi, {QStringLiteral("192.168.1.20")}};
        wifi.gateways << QStringLiteral("192.168.1.1");
        wifi.ipv4ByInterface.insert(QStringLiteral("en0"), {QStringLiteral("192.168.1.20")});
        return wifi;
    }
    return fromJson(system.value(QStringLiteral("network")).toObject());
}

NetworkSnapshot SimNetworkState::fromJson(const QJsonObject &network)
{
    // The position in this list is cast to InterfaceType, so the order must follow the enum's
    // values. An unknown or missing name gives -1 and is turned into Other.
    static const QStringList kTypes = {QStringLiteral("Other"), QStringLiteral("WiFi"), QStringLiteral("Cellular"),
                                       QStringLiteral("Wired"), QStringLiteral("Loopback")};
    NetworkSnapshot s;
    s.readable = network.value(QStringLiteral("readable")).toBool(true);
    // Read as a double because toInt would give 0 for a value above the int range, such as one
    // with the top bit set.
    s.flags = quint32(network.value(QStringLiteral("flags")).toDouble());
    // An explicit "satisfied" wins; without it the Reachable bit decides.
    s.satisfied = network.contains(QStringLiteral("satisfied")) ? network.value(QStringLiteral("satisfied")).toBool()
                                                                 : (s.flags & ReachabilityFlags::Reachable) != 0;
    s.defaultInterface = network.value(QStringLiteral("defaultInterface")).toString();
    for (const QJsonValue &entry : network.value(QStringLiteral("interfaces")).toArray()) {
        const QJsonObject o = entry.toObject();
        NetworkInterfaceInfo info;
        info.name = o.value(QStringLiteral("name")).toString();
        const int type = int(kTypes.indexOf(o.value(QStringLiteral("type")).toString()));
        info.type = type < 0 ? InterfaceType::Other : InterfaceType(type);
        for (const QJsonValue &a : o.value(QStringLiteral("ipv4")).toArray())
            info.ipv4Addresses << a.toString();
        s.interfaces << info;
        // Entered even without addresses, so each listed interface can be found by name.
        s.ipv4ByInterface.insert(info.name, info.ipv4Addresses);
    }
    for (const QJsonValue &g : network.value(QStringLiteral("gateways")).toArray())
        s.gateways << g.toString();
    return s;
}

// A missing section gives an empty object, and each getter below then falls back to its own
// default.
QJsonObject SimMachineFacts::machine()
{
    return SimWorld::instance()->systemSection().value(QStringLiteral("machine")).toObject();
}

QString SimMachineFacts::cpuBrand()
{
    return machine().value(QStringLiteral("cpuBrand")).toString(QString::fromLatin1(kCpuBrand));
}

qint64 SimMachineFacts::physicalMemoryBytes()
{
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, so real memory sizes
    // come through unchanged.
    return qint64(machine().value(QStringLiteral("memoryBytes")).toDouble(double(kMemoryBytes)));
}

int SimMachineFacts::onlineProcessors()
{
    return machine().value(QStringLiteral("onlineProcessors")).toInt(kProcessors);
}

int SimMachineFacts::configuredProcessors()
{
    return machine().value(QStringLiteral("configuredProcessors")).toInt(kProcessors);
}

bool SimDisplayAdapters::displayLinkConnected()
{
    // A missing value, or one that is not a boolean, counts as no adapter.
    return SimWorld::instance()->systemSection().value(QStringLiteral("displayLink")).toBool(false);
}
