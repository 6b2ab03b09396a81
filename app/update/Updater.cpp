/*
 * Fetches small configuration files from the download host, reads versions and paths out of them,
 * and downloads, verifies and installs the application package. Every transfer passes through
 * beginDownload and endDownload, which share the reply, the part file and the target name; the
 * waiting calls spin an event loop between the two, the "Later" calls let the reply's finished
 * signal run the second. Both kinds of check then use the same read function, so their results
 * agree. An update runs in order: check the application, which puts the configuration in the
 * updater folder, then downloadInstaller, which reads the package address from it, then
 * installUpdate.
 */
#include "Updater.h"

#include "AgentLog.h"
#include "FirmwareModels.h"
#include "UpdateHost.h"
#include "system/AppInstaller.h"
#include "system/AppRelauncher.h"
#include "system/PackageSignature.h"
#include "system/Paths.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// Shared by all instances, which may live in different threads, hence atomic. A changed value
// counts from the next time the timer is started or an install begins.
std::atomic<int> watchdogMs{10000};
std::atomic<int> installDelayMs{3000};

const QString kEof = QStringLiteral("EOF");
const QString kNull = QStringLiteral("NULL");
const QString kNoMatch = QStringLiteral("OrbiconNoMatchedAIPack");
const QString kLatestAi = QStringLiteral("LatestAIPack");

// The value rule of the configuration lines.
QString lineValue(const QString &line)
{
    // For MacVersion="1.2.3" the quotes are at 11 and 17, so mid(12, 5) gives 1.2.3. A line with
    // one quote or none comes back whole, key included.
    const int quotes = line.count(QLatin1Char('"'));
    if (quotes < 2)
        return line;
    if (quotes > 2)
        return QString();
    const int first = line.indexOf(QLatin1Char('"'));
    const int second = line.indexOf(QLatin1Char('"'), first + 1);
    return line.mid(first + 1, second - first - 1);
}

// Types 1 and 3 have names of their own; another number goes into the name, so 2 gives
// "updatev2.cfg".
QString configNameFor(int type)
{
    if (type == 1)
        return QStringLiteral("update.cfg");
    if (type == 3)
        return QStringLiteral("UpdateAI.cfg");
    return QStringLiteral("updatev%1.cfg").arg(type);
}

// A file name the updater folder can take: the last segment of the URL's
// path, nothing hidden and no folder.
bool usableName(const QString &name)
{
    // Refusing a leading dot shuts out "." and ".." and also keeps a download from taking the name
    // of a ".part-" file.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
           && !name.contains(QLatin1Char('\\'));
}

} // namespace

Updater::Updater(int updaterType, QObject *parent)
    : QObject(parent)
    , type(updaterType)
    , networkManager(new QNetworkAccessManager(this))
    , watchdog(new QTimer(this))
    , configName(configNameFor(updaterType))
{
    watchdog->setSingleShot(true);
    connect(watchdog, &QTimer::timeout, this, &Updater::abortDownloading);
}

Updater::~Updater()
{
    // Disconnecting comes first because abort() emits finished at once, which would otherwise run
    // a pending done callback on an object being destroyed.
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
}

void Updater::setTimings(int watchdog, int installDelay)
{
    watchdogMs = watchdog;
    installDelayMs = installDelay;
}

int Updater::watchdogInterval() { return watchdogMs; }

QString Updater::updaterFolder() { return Paths::updaterDir() + QLatin1Char('/'); }

QString Updater::testMarkerPath() { return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/OTA_TEST_ENABLE"); }

QString Updater::installPrefix() const
{
    // An override is cleaned of doubled and trailing slashes, since the callers append paths that
    // begin with "/".
    return installPrefixOverride.isEmpty() ? Paths::installPrefix() : QDir::cleanPath(installPrefixOverride);
}

QString Updater::executableFolder() const
{
    return installPrefixOverride.isEmpty() ? Paths::executableDir() : installPrefix() + QStringLiteral("/bin");
}

QString Updater::signingKeyPath() const { return installPrefix() + QStringLiteral("/Resources/etc/update-signing.pub"); }

QString Updater::downloadBase() const
{
    const QString host = UpdateHost::downloadHost();
    // An empty host has to give an empty base, not "/": the checks test the base for emptiness
    // before they build a URL.
    return host.isEmpty() ? QString() : host + QLatin1Char('/');
}

QString Updater::checkFolder() const
{
    // Looked up at each call, so creating or deleting the marker takes effect with the next check,
    // without a restart. Only the application check uses this folder; the firmware lists choose
    // theirs in otaListUrls.
    return QFile::exists(testMarkerPath()) ? QStringLiteral("Orbicon/test/") : QStringLiteral("Orbicon/check4Update/");
}

// ------------------------------------------------------------ downloads

void Updater::appendReceived()
{
    const QByteArray bytes = reply->readAll();
    if (file && file->isWritable() && !bytes.isEmpty())
        file->write(bytes);
}

void Updater::httpReadyRead()
{
    // Each arrival of data starts the wait anew, so the watchdog limits the silence between two
    // pieces, not the length of the whole download.
    watchdog->start(watchdogMs);
    if (reply)
        appendReceived();
}

void Updater::tempProgress(qint64 bytesRead, qint64 totalBytes)
{
    // The total is -1 when the server gives no length, and then no progress is reported. 512 of
    // 2048 bytes gives 51200 / 2048 = 25; the product is formed in 64 bits, so large packages do
    // not overflow it.
    if (totalBytes > 0)
        emit swUpdateProgress(int(bytesRead * 100 / totalBytes));
}

void Updater::abortDownloading()
{
    // abort() makes the reply finish with an error, which ends the waiting loop or runs the finish
    // callback; endDownload then discards the part file. The reply may already be null when
    // abort() returns.
    if (reply)
        reply->abort();
    watchdog->stop();
}

// Starts a transfer and leaves reply, file and target set for endDownload. On false no request was
// sent and endDownload must not be called.
bool Updater::beginDownload(const QUrl &url)
{
    // Nothing is fetched while no download host is set, and only from the web.
    const QString scheme = url.scheme().toLower();
    // A reply still present means a download is under way; a second one would overwrite its file
    // and target. The host setting also gates package addresses, which come complete from the
    // configuration.
    if (reply || UpdateHost::downloadHost().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    const QString name = url.fileName();
    if (!usableName(name))
        return false;
    const QString folder = updaterFolder();
    target = folder + name;
    // Written aside and renamed at the end: a failed download leaves no file
    // under the name.
    auto part = std::make_unique<QFile>(folder + QStringLiteral(".part-") + name);
    if (!part->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // The older file goes too, so that a later read cannot take it for the result of this
        // download.
        QFile::remove(target);
        return false;
    }
    file = std::move(part);

    QNetworkRequest request(url);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    reply = networkManager->get(request);
    // Started with the request, so a server that never answers is given up as well.
    watchdog->start(watchdogMs);
    connect(reply, &QNetworkReply::readyRead, this, &Updater::httpReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &Updater::tempProgress);
    return true;
}

// Closes the transfer that beginDownload opened and decides whether its file counts. It needs
// reply and file set, and leaves both empty, so the next download can start as soon as it returns.
bool Updater::endDownload()
{
    watchdog->stop();
    // Takes what arrived after the last readyRead; without it the end of the file could be
    // missing.
    appendReceived();
    std::unique_ptr<QFile> part = std::move(file);
    part->close();
    reply->disconnect();
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Deleted later, not here, because this can run inside the reply's own finished signal.
    reply->deleteLater();
    reply = nullptr;

    // A redirect or other answer that is no content is no file either.
    // A connection closed early can end without an error: the file must have
    // the size the server announced.
    const bool ok = error == QNetworkReply::NoError && part->error() == QFileDevice::NoError
                    && (!status.isValid() || (status.toInt() >= 200 && status.toInt() < 300))
                    && (!length.isValid() || part->size() == length.toLongLong());
    // QFile::rename does not overwrite, so the old file has to go first. On a failed download this
    // also keeps an outdated file from being read as new.
    QFile::remove(target);
    if (!ok || !part->rename(target)) {
        part->remove();
        return false;
    }
    return true;
}

bool Updater::downloadFile(const QUrl &url)
{
    if (!beginDownload(url))
        return false;
    // A reply that has already finished emits no further signal, and the loop would then wait
    // forever. While the loop runs, other events of this thread are handled, so slots can be
    // called before this method returns.
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        connect(reply, &QNetworkReply::errorOccurred, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return endDownload();
}

void Updater::downloadFileLater(const QUrl &url, std::function<void(bool)> done)
{
    if (!beginDownload(url)) {
        done(false);
        return;
    }
    QNetworkReply *started = reply;
    const auto finish = [this, started, done] {
        // Ended once: an abort after the finish, or the reverse, adds nothing.
        if (reply != started)
            return;
        // endDownload runs before done is entered and has cleared reply by then, so done may start
        // the next download itself; downloadOtaLists depends on that.
        done(endDownload());
    };
    // The finished signal of such a reply is already past. The zero timer stands in for it and
    // still lets this method return before done runs.
    if (reply->isFinished())
        QTimer::singleShot(0, this, finish);
    else
        connect(reply, &QNetworkReply::finished, this, finish);
}

// ------------------------------------------------------------ reading

QString Updater::readConfigValue(const QString &name, const QString &key)
{
    QFile config(updaterFolder() + name);
    if (!config.open(QIODevice::ReadOnly | QIODevice::Text))
        return kEof;
    QTextStream in(&config);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Compares only the beginning of the line, so a key that is the start of a longer one also
        // matches that longer key's line if it comes first.
        if (line.startsWith(key))
            return lineValue(line);
    }
    return kEof;
}

QString Updater::getInstalledVersion()
{
    return QSettings(installPrefix() + QStringLiteral("/Resources/Version.ini"), QSettings::IniFormat)
        .value(QStringLiteral("VERSION/UI_TAG_STRING"), kNull)
        .toString();
}

QString Updater::getInstalledAIPackageVersion()
{
    // "NULL" stands for no installed package; findAIPackage then offers a matching package without
    // comparing versions.
    return QSettings(executableFolder() + QStringLiteral("/OrbiconAIPackage/AIVersion.ini"), QSettings::IniFormat)
        .value(QStringLiteral("VERSION/AIPACKAGE"), kNull)
        .toString();
}

// ------------------------------------------------------------ checks

int Updater::checkAppUpdate(QString &latestVersion, QString &packagePath)
{
    const QString base = downloadBase();
    const bool ok = !base.isEmpty() && downloadFile(QUrl(base + checkFolder() + configName));
    return readAppCheck(ok, latestVersion, packagePath);
}

void Updater::checkAppUpdateLater(AppCheckDone done)
{
    const QString base = downloadBase();
    // Shared by both ways out: with no host it runs at once and reports 2, so done can be called
    // before this method returns.
    const auto read = [this, done](bool ok) {
        QString latest, packagePath;
        const int result = readAppCheck(ok, latest, packagePath);
        done(result, latest, packagePath);
    };
    if (base.isEmpty())
        read(false);
    else
        downloadFileLater(QUrl(base + checkFolder() + configName), read);
}

int Updater::readAppCheck(bool downloaded, QString &latestVersion, QString &packagePath)
{
    if (!downloaded)
        return 2;
    const QString latest = readConfigValue(configName, QStringLiteral("MacVersion"));
    // A configuration without a version offers nothing.
    if (latest == kEof || latest.isEmpty())
        return 2;
    // The out-values are written only from here on; a failed check leaves the caller's values as
    // they were. The path can be "EOF" when the configuration has no MacPkgPath line.
    latestVersion = latest;
    packagePath = readConfigValue(configName, QStringLiteral("MacPkgPath"));
    return latestVersion > getInstalledVersion() ? 0 : 1;
}

int Updater::checkAIPackageUpdate(QString &version, QString &path, int &number)
{
    const QString base = downloadBase();
    const bool ok = !base.isEmpty() && downloadFile(QUrl(base + QStringLiteral("Orbicon/check4Update/") + configName));
    return readAIPackageCheck(ok, version, path, number);
}

void Updater::checkAIPackageUpdateLater(const QString &path, int number, AIPackageCheckDone done)
{
    const QString base = downloadBase();
    const auto read = [this, path, number, done](bool ok) {
        QString version;
        QString foundPath = path;
        int foundNumber = number;
        const int result = readAIPackageCheck(ok, version, foundPath, foundNumber);
        done(result, version, foundPath, foundNumber);
    };
    if (base.isEmpty())
        read(false);
    else
        downloadFileLater(QUrl(base + QStringLiteral("Orbicon/check4Update/") + configName), read);
}

// Turns findAIPackage's answer into the out-values. On a failed download only version is set,
// which is how path and number keep the values given to the "Later" call.
int Updater::readAIPackageCheck(bool downloaded, QString &version, QString &path, int &number)
{
    if (!downloaded) {
        version = QStringLiteral("GET_NEW_VERSION_FAIL");
        return 2;
    }
    const QString answer = findAIPackage(configName, getInstalledVersion(), getInstalledAIPackageVersion());
    const QStringList parts = answer.split(QLatin1Char('|'));
    // An answer without "|" is one of the two fixed words, no match or already latest; it goes
    // into both version and path, with number 0. "2.1|pack|7" gives version 2.1, path pack and
    // number 7.
    if (parts.size() == 1) {
        version = answer;
        path = answer;
        number = 0;
    } else {
        version = parts.at(0);
        path = parts.at(1);
        bool ok = false;
        const int n = parts.value(2).toInt(&ok, 10);
        // A number that is missing or cannot be read becomes 0.
        number = ok ? n : 0;
    }
    return 1;
}

QString Updater::findAIPackage(const QString &name, const QString &appVersion, const QString &aiVersion)
{
    QString packageVersion, path, number;
    QFile config(updaterFolder() + name);
    if (config.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&config);
        in.setCodec("UTF-8");
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (!line.startsWith(QLatin1String("App_Version")))
                continue;
            // A block is for every application from its version on.
            if (appVersion < lineValue(line))
                continue;
            // The three lines after App_Version are taken by position, as package version, path
            // and number; their keys are not looked at. Lines missing at the end of the file give
            // empty values.
            QString values[3];
            for (QString &value : values)
                value = in.atEnd() ? QString() : lineValue(in.readLine());
            packageVersion = values[0];
            path = values[1];
            number = values[2];
        }
    }
    // Empty when the file could not be opened, no block matched, or the chosen block names no
    // version.
    if (packageVersion.isEmpty())
        return kNoMatch;
    if (aiVersion != kNull && !(aiVersion < packageVersion))
        return kLatestAi;
    return packageVersion + QLatin1Char('|') + path + QLatin1Char('|') + number;
}

QList<QUrl> Updater::otaListUrls() const
{
    const QString base = downloadBase();
    if (base.isEmpty())
        return {};
    // The last one's download decides the check.
    if (QFile::exists(testMarkerPath()))
        return {QUrl(base + QStringLiteral("USBZir/test/TevoUpdate.cfg"))};
    return {QUrl(base + QStringLiteral("USBZir/check4Update/TevoUpdate.cfg")),
            QUrl(base + QStringLiteral("Kespa/check4Update/ZirUpdate.cfg"))};
}

int Updater::getOtaFirmwareList(QList<OtaFirmwareInfo> &list)
{
    agentLog(QStringLiteral("getting OTA firmware list..."));
    const QList<QUrl> urls = otaListUrls();
    if (urls.isEmpty())
        return 2;
    bool ok = false;
    // Each pass overwrites ok on purpose: an earlier list that fails does not stop the check, and
    // its file is simply absent when the lists are read.
    for (const QUrl &url : urls)
        ok = downloadFile(url);
    return readOtaLists(ok, list);
}

void Updater::getOtaFirmwareListLater(const QList<OtaFirmwareInfo> &list, OtaListDone done)
{
    agentLog(QStringLiteral("getting OTA firmware list..."));
    const QList<QUrl> urls = otaListUrls();
    if (urls.isEmpty()) {
        done(2, list);
        return;
    }
    downloadOtaLists(urls, 0, list, done);
}

// Calls itself from the callback until the last URL is done, carrying the caller's list along
// untouched. The index must be within urls, so the caller handles an empty list of URLs first.
void Updater::downloadOtaLists(const QList<QUrl> &urls, int index, const QList<OtaFirmwareInfo> &list, OtaListDone done)
{
    // One download after the other, as the waiting check does them.
    downloadFileLater(urls.at(index), [this, urls, index, list, done](bool ok) {
        if (index + 1 < urls.size()) {
            downloadOtaLists(urls, index + 1, list, done);
            return;
        }
        QList<OtaFirmwareInfo> filled = list;
        const int result = readOtaLists(ok, filled);
        done(result, filled);
    });
}

int Updater::readOtaLists(bool ok, QList<OtaFirmwareInfo> &list)
{
    const QString folder = updaterFolder();
    for (const QString &stem : {QStringLiteral("TevoUpdate"), QStringLiteral("ZirUpdate")}) {
        const QString ini = folder + stem + QStringLiteral(".ini");
        // The old .ini has to go before the rename, which would not replace it. A list whose .cfg
        // did not arrive thus ends up without an .ini and adds nothing. This happens before ok is
        // tested, so a failed check leaves no old lists behind either.
        QFile::remove(ini);
        QFile::rename(folder + stem + QStringLiteral(".cfg"), ini);
    }
    if (!ok)
        return 2;

    const auto readList = [&](const QString &stem, const QString &family, bool clearFirst) {
        const QString path = folder + stem + QStringLiteral(".ini");
        QFile text(path);
        if (!text.open(QIODevice::ReadOnly | QIODevice::Text))
            return;
        // The file is read twice: the text gives the section names in file order, QSettings the
        // values below them.
        const QSettings ini(path, QSettings::IniFormat);
        if (clearFirst)
            list.clear();
        QTextStream in(&text);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (!line.startsWith(QLatin1Char('[')))
                continue;
            // Drops the first and last character, so "[T100]" gives T100 and the version is read
            // from T100/Version. A header line must end with its bracket. Keys that a section
            // lacks give empty texts.
            const QString code = line.mid(1, line.size() - 2);
            const auto value = [&](const char *key) {
                return ini.value(code + QLatin1Char('/') + QLatin1String(key)).toString();
            };
            list.append({family, code, value("Version"), value("ForceUpdateStartVersion"),
                         value("ForceUpdateEndVersion")});
        }
    };
    readList(QStringLiteral("TevoUpdate"), FirmwareModels::firmwareFamily(false), true);
    readList(QStringLiteral("ZirUpdate"), FirmwareModels::firmwareFamily(true), false);
    return 0;
}

// ------------------------------------------------------------ install

bool Updater::downloadInstaller()
{
    const QString address = readConfigValue(configName, QStringLiteral("MacInstallerPath"));
    if (address == kEof || address.isEmpty())
        return false;
    const QUrl package(address);
    QUrl signature = package;
    // Only the path is extended, so a query stays behind it: "/a/app.tgz?x=1" becomes
    // "/a/app.tgz.sig?x=1", and the file is saved as app.tgz.sig beside the package.
    signature.setPath(package.path() + QStringLiteral(".sig"));
    // The package first: its percentages are the ones reported.
    return downloadFile(package) && downloadFile(signature);
}

bool Updater::installUpdate(const QString &packagePath)
{
    // Blocks the calling thread for the whole pause; it handles no events meanwhile.
    QThread::msleep(ulong(installDelayMs.load()));
    QString why;
    // Has to stay ahead of the installer, so that nothing is unpacked from a package whose
    // signature does not match.
    if (!PackageSignature::verify(packagePath, PackageSignature::signaturePathFor(packagePath), signingKeyPath(), &why)) {
        agentLog(QStringLiteral("package refused: ") + why);
        return false;
    }
    AppInstaller installer(installPrefix());
    installer.setWorkFolder(Paths::updaterDir());
    const bool installed = installer.install(packagePath);
    if (!installer.unpackCommand().isEmpty())
        agentLog(QStringLiteral("tarCmd = ") + installer.unpackCommand());
    if (!installed) {
        agentLog(QStringLiteral("package not installed: ") + installer.errorString());
        return false;
    }
    agentLog(QStringLiteral("exit and restart application..."));
    // The relaunch is arranged before quitting, so that a failure leaves the user with a running
    // application. The false returned here comes after the installation was replaced, unlike that
    // for a refused package.
    if (!AppRelauncher::relaunch(installPrefix() + QStringLiteral("/bin/Orbicon"))) {
        // The new version starts with the next start; this one keeps running.
        agentLog(QStringLiteral("cannot start the relaunch"));
        return false;
    }
    AppRelauncher::quitApplication();
    return true;
}
