/*
 * Downloads a file by HTTP or HTTPS into the data folder, with resume, retries and cancelling.
 * startDownload checks the address and asks for the part not yet on disk; writeReceived puts
 * arriving bytes into targetFile; downloadFinished judges the result and then retries, drops the
 * file or reports it with saveFileToDisk. url, targetFile, phase, retryCount and cancelled
 * describe one download, so a new one belongs after the last has ended. At the end stand two
 * independent helpers, a test for a network connection and a CRC-32 comparison.
 */
#include "IfFirmwareDownloader.h"
#include "LogCategories.h"

#include "UpdateHost.h"
#include "system/Paths.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

#include <zlib.h>

namespace {

// Time from the request to its first data before networkNoResponding is emitted; the download
// itself goes on.
constexpr int kNetworkCheckMs = 10000;
constexpr int kIdleMs = 40000;
// Retries after the first request, so at most four requests before a failure is reported.
constexpr int kMaxRetries = 3;
const char *const kUpdateConfigName = "TevoUpdate.cfg";
// Set on a reply once its first bytes have decided between append and restart.
const char *const kWriteDecided = "orbiconWriteDecided";
const char *const kRangeStart = "orbiconRangeStart";

// Files of the application that share the data folder with the downloads.
bool isOwnFileName(const QString &name)
{
    // Compared without regard to case: where the file system ignores it, "A.INI" would overwrite
    // "a.ini".
    static const QStringList exact = {QStringLiteral("OTA_TEST_ENABLE"), QStringLiteral("orbicon_reboot")};
    static const QStringList suffixes = {QStringLiteral(".ini"), QStringLiteral(".plist"), QStringLiteral(".db")};
    if (exact.contains(name, Qt::CaseInsensitive))
        return true;
    for (const QString &s : suffixes) {
        if (name.endsWith(s, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

IfFirmwareDownloader::IfFirmwareDownloader(QObject *parent) : QObject(parent)
{
    checkNetworkTimer.setInterval(kNetworkCheckMs);
    checkNetworkTimer.setSingleShot(true);
    idleTimer.setInterval(kIdleMs);
    idleTimer.setSingleShot(true);
    connect(&networkManager, &QNetworkAccessManager::finished, this, &IfFirmwareDownloader::downloadFinished);
    connect(&checkNetworkTimer, &QTimer::timeout, this, &IfFirmwareDownloader::onCheckNetworkTimerTimeout);
    connect(&idleTimer, &QTimer::timeout, this, &IfFirmwareDownloader::onCheckNetworkIdleTimerTimeout);
}

IfFirmwareDownloader::~IfFirmwareDownloader()
{
    printf("[%s]\n", "~IfFirmwareDownloader");
    const QSettings system(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Zolt_Tevo"),
                           QStringLiteral("tevo_app_info"));
    QFile::remove(QFileInfo(system.fileName()).absolutePath() + QLatin1Char('/') + QLatin1String(kUpdateConfigName));
    // Replies still running end with the manager; none may call back.
    disconnect(&networkManager, nullptr, this, nullptr);
    // abort() emits finished: a reply still connected would reach downloadFinished, which starts a
    // retry and changes the list during this loop.
    for (QNetworkReply *reply : qAsConst(currentDownloads)) {
        reply->disconnect(this);
        reply->abort();
    }
}

void IfFirmwareDownloader::setTimerIntervals(int networkCheckMs, int idleMs)
{
    checkNetworkTimer.setInterval(networkCheckMs);
    idleTimer.setInterval(idleMs);
}

QString IfFirmwareDownloader::dataFolder()
{
    return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/");
}

QString IfFirmwareDownloader::downloadHost()
{
    return UpdateHost::downloadHost();
}

QString IfFirmwareDownloader::saveFileName(const QUrl &url)
{
    const QString name = url.fileName();
    return name.isEmpty() ? QStringLiteral("download") : name;
}

QString IfFirmwareDownloader::targetPath(const QUrl &url)
{
    // An empty result is the refusal that startDownload acts on. "/a/settings.ini" gives it,
    // "/a/pkg.dat" gives the data folder plus "pkg.dat"; the leading dot also covers "..".
    const QString name = saveFileName(url);
    if (name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || isOwnFileName(name))
        return QString();
    return dataFolder() + name;
}

// ---- downloads ----

void IfFirmwareDownloader::startDownload(const QUrl &downloadUrl, bool waitForFinish, bool resume)
{
    url = downloadUrl;
    cancelled = false;
    // The phase belongs to what the owner asked for now; nothing later changes it.
    if (!packageDownload)
        phase = 1;
    else if (packageReport)
        phase = 2;
    QDir().mkpath(dataFolder());
    targetFile = targetPath(url);
    const QString scheme = url.scheme().toLower();
    if (targetFile.isEmpty() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCDebug(lcUpdate, "Download of %s refused", url.toEncoded().constData());
        retryCount = 0;
        lastPercentage = 0;
        emit saveFileToDisk(false, phase);
        return;
    }
    // Leftovers of an earlier download would otherwise be taken for the start of this one.
    if (!resume)
        QFile::remove(targetFile);
    const qint64 size = QFileInfo(targetFile).exists() ? QFileInfo(targetFile).size() : 0;
    qCDebug(lcUpdate, "Resume Download : %d\n", int(size));

    QNetworkRequest request(url);
    // Asks for the rest: with 1000 bytes on disk "bytes=1000-", with none "bytes=0-", the whole
    // file.
    request.setRawHeader("Range", "bytes=" + QByteArray::number(size) + "-");
    QNetworkReply *reply = networkManager.get(request);
    reply->setProperty(kRangeStart, size);
    checkNetworkTimer.start();
    idleTimer.start();
    connect(reply, &QNetworkReply::sslErrors, this, &IfFirmwareDownloader::sslErrors);
    connect(reply, &QNetworkReply::downloadProgress, this, &IfFirmwareDownloader::updateDownloadProgress);
    // The file grows as data arrives, also when the length is unknown.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (cancelled)
            return;
        idleTimer.start();
        checkNetworkTimer.stop();
        writeReceived(reply);
    });
    connect(this, &IfFirmwareDownloader::cancelDownload, reply, &QNetworkReply::abort);
    currentDownloads.append(reply);
    downloadRunning = true;

    // The local loop keeps events running and also outlasts the retries, since downloadEnded comes
    // only after the last attempt.
    if (waitForFinish) {
        QEventLoop loop;
        connect(this, &IfFirmwareDownloader::downloadEnded, &loop, &QEventLoop::quit);
        if (downloadRunning)
            loop.exec();
    }
}

// Called on arriving data, on progress and at the end; each call takes what is buffered, so a
// repeated call finds nothing and adds nothing twice.
void IfFirmwareDownloader::writeReceived(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Error pages are no part of the file.
    if ((status != 200 && status != 206) || !reply->isOpen())
        return;
    const QByteArray data = reply->readAll();
    if (targetFile.isEmpty())
        return;
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
    // Decided once per reply. With 1000 bytes on disk and a 5000-byte file, status 206 appends the
    // missing 4000; status 200 truncates first, or the file would grow to 6000.
    if (!reply->property(kWriteDecided).toBool()) {
        reply->setProperty(kWriteDecided, true);
        // A server that ignored the range sends the whole file again.
        if (status != 206)
            mode = QIODevice::WriteOnly | QIODevice::Truncate;
    }
    // An empty first 200 still opens the file, so an older part is not left standing as the
    // result.
    if (data.isEmpty() && !(mode & QIODevice::Truncate))
        return;
    QDir().mkpath(dataFolder());
    QFile file(targetFile);
    if (file.open(mode))
        file.write(data);
}

void IfFirmwareDownloader::updateDownloadProgress(qint64 bytesRead, qint64 totalBytes)
{
    if (cancelled)
        return;
    idleTimer.start();
    checkNetworkTimer.stop();
    if (currentDownloads.isEmpty())
        return;
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    writeReceived(reply ? reply : currentDownloads.first());
    if (totalBytes < 1)
        return;
    // 512 of 2048 bytes give 25. Only a rise is sent, and lastPercentage survives an ordinary
    // retry, so the figure does not fall back when a resumed reply counts from zero again.
    const int percentage = int(bytesRead * 100 / totalBytes);
    if (percentage > lastPercentage) {
        lastPercentage = percentage;
        emit sendPercentage(percentage);
    }
}

void IfFirmwareDownloader::sslErrors(QList<QSslError> errors)
{
    // Not ignored: the reply then ends with an error.
    Q_UNUSED(errors)
}

void IfFirmwareDownloader::removeDownloadFiles(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
    QFile::remove(dataFolder() + QLatin1String(kUpdateConfigName));
}

void IfFirmwareDownloader::endReply(QNetworkReply *reply)
{
    // Off the list first: a later finished of this reply then counts as foreign in
    // downloadFinished. Deleted later, because its signal may still be running.
    currentDownloads.removeAll(reply);
    reply->disconnect(this);
    disconnect(this, &IfFirmwareDownloader::cancelDownload, reply, nullptr);
    reply->deleteLater();
}

void IfFirmwareDownloader::downloadFinished(QNetworkReply *reply)
{
    if (!currentDownloads.contains(reply)) {
        reply->deleteLater();
        return;
    }
    idleTimer.stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool failed = reply->error() != QNetworkReply::NoError || (status != 200 && status != 206);
    if (!failed) {
        writeReceived(reply);
        // A connection closed early can end without an error: the file must
        // have the size the server announced.
        qint64 expected = -1;
        // For 206 the total behind the slash counts: "bytes 1000-4999/5000" gives 5000, the size
        // of the whole file on disk, whereas the content length would be 4000. Without an
        // announced size expected stays -1 and nothing is compared.
        const QByteArray range = reply->rawHeader("Content-Range");
        if (status == 206 && range.contains('/'))
            expected = range.mid(range.lastIndexOf('/') + 1).trimmed().toLongLong();
        else if (status == 200 && reply->header(QNetworkRequest::ContentLengthHeader).isValid())
            expected = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (expected >= 0 && QFileInfo(targetFile).size() != expected)
            failed = true;
    }
    if (failed) {
        qCDebug(lcUpdate, "Download of %s failed: %s, retry: %d\n", reply->url().toEncoded().constData(),
                qPrintable(reply->errorString()), retryCount);
        if (!cancelled)
            writeReceived(reply); // what arrived before the cut is kept for the resume
        endReply(reply);
        if (cancelled) {
            // A cancel is reported through downloadEnded alone, not through saveFileToDisk.
            removeDownloadFiles(targetFile);
            retryCount = 0;
            lastPercentage = 0;
        } else if (retryCount < kMaxRetries) {
            ++retryCount;
            // startDownload sets the phase anew from the current package flags; the retry must
            // report under the phase it began with.
            const int keptPhase = phase;
            startDownload(url, false, true);
            phase = keptPhase;
            return;
        } else {
            // The retries are spent: what arrived is never resumed, so none of it stays.
            if (!targetFile.isEmpty())
                QFile::remove(targetFile);
            retryCount = 0;
            lastPercentage = 0;
            checkNetworkTimer.stop();
            downloadRunning = false;
            emit saveFileToDisk(false, phase);
            emit downloadEnded();
            return;
        }
        checkNetworkTimer.stop();
        downloadRunning = false;
        emit downloadEnded();
        return;
    }
    writeReceived(reply);
    retryCount = 0;
    lastPercentage = 0;
    checkNetworkTimer.stop();
    endReply(reply);
    if (completeDownload(saveFileName(reply->url())))
        qCDebug(lcUpdate, "Download of %s succeeded (saved to %s)\n", reply->url().toEncoded().constData(),
                qPrintable(saveFileName(reply->url())));
    // Cleared after saveFileToDisk was handled, so a listener has to start its next download from
    // the event loop, not inside the signal.
    downloadRunning = false;
    emit downloadEnded();
}

bool IfFirmwareDownloader::completeDownload(const QString &fileName)
{
    Q_UNUSED(fileName) // the file was written under targetFile, the same name
    QDir().mkpath(dataFolder());
    // A cancel can come after the last byte but before this point; the complete file is then
    // dropped.
    if (cancelled) {
        removeDownloadFiles(targetFile);
        return false;
    }
    emit saveFileToDisk(true, phase);
    return true;
}

void IfFirmwareDownloader::onCheckNetworkTimerTimeout()
{
    checkNetworkTimer.stop();
    emit networkNoResponding();
}

void IfFirmwareDownloader::onCheckNetworkIdleTimerTimeout()
{
    // The abort ends in downloadFinished as a failure and so in a retry. A server that stays
    // silent costs 40 seconds for each of four requests, 160 in all. With lastPercentage at 0 the
    // retry's percentages are sent from the start.
    lastPercentage = 0;
    if (!currentDownloads.isEmpty()) {
        checkNetworkTimer.stop();
        currentDownloads.first()->abort();
    }
}

void IfFirmwareDownloader::onCancelDownloading()
{
    checkNetworkTimer.stop();
    // Set before the signal: the aborted reply finishes during the emit, and without the flag
    // downloadFinished would start a retry.
    cancelled = true;
    emit cancelDownload();
}

namespace {
IfFirmwareDownloader::NetworkCheck g_networkCheck = nullptr;
} // namespace

void IfFirmwareDownloader::setNetworkCheck(NetworkCheck check) { g_networkCheck = check; }

bool IfFirmwareDownloader::isNetworkConnected()
{
    if (g_networkCheck)
        return g_networkCheck();
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        // An interface counts when it is up, is not loopback and has an address; whether a host
        // can be reached is not tested.
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const QList<QNetworkAddressEntry> entries = i.addressEntries();
        if (entries.isEmpty())
            continue;
        qCDebug(lcUpdate, "%s / %s", qPrintable(entries.first().ip().toString()),
                qPrintable(entries.first().netmask().toString()));
        return true;
    }
    return false;
}

bool calcCRC32(const QString &filePath, const QString &expectedCrc)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    // Eight digits with leading zeros, so a sum of 0x1A2B becomes "00001a2b" and an expected
    // "1A2B" does not match. An unreadable file gives false like a wrong sum.
    const QString text = QStringLiteral("%1").arg(quint32(crc), 8, 16, QLatin1Char('0'));
    qCDebug(lcUpdate, "calcCRC32 %s", qPrintable(text));
    return QString::compare(expectedCrc, text, Qt::CaseInsensitive) == 0;
}
