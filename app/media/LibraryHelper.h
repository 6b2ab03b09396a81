#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class RunInstall;
class RunStatus;

// Unpacks the downloaded AI package into the package folder beside the
// executable and reports the unpacking progress. Lives on the hub's (GUI)
// thread; its two threads are the archiver's and the folder watcher's.
class LibraryHelper : public QObject
{
    Q_OBJECT
public:
    // "OrbiconAIPackage/" beside the executable.
    static QString packageFolder();

    explicit LibraryHelper(QObject *parent = nullptr);
    ~LibraryHelper() override;

    // Removes the last destination, only when it is a package folder.
    bool deleteLibrary();
    void setParms(const QString &path, const QString &dstPath, int expectedEntries);
    void runStus();
    void startInstall();
    int getStatus() const;
    void stopInstall();
    bool installSucceeded() const;
    QString destination() const { return dstPath; }

    // The whole install of a downloaded package into the destination (the
    // package folder), as the hub runs it: reports 0, then each polled
    // progress, then -1 (done) or -2 (failed, or still not done after
    // maxPolls polls); the archive is deleted at the end. The expected
    // entries come from the archive's listing. Blocks the caller throughout.
    using Report = std::function<void(int)>;
    void installPackage(const QString &archive, bool downloadOk, const QString &destination, const Report &report,
                        int maxPolls = 500, int pollMs = 500);
    // The same install without blocking: the listing runs on a worker, a
    // timer on the caller's thread polls the progress, and the last report
    // (-1 or -2) comes once the install's threads have ended; the reports
    // arrive on the caller's thread.
    void startPackageInstall(const QString &archive, const QString &destination, const Report &report,
                             int maxPolls = 500, int pollMs = 500);
    bool isInstallingPackage() const { return installing; }
    // Between the listing and the folder watcher's start.
    static constexpr int kStatusDelayMs = 1000;

private:
    void pollPackageInstall();
    RunInstall *install = nullptr;
    RunStatus *status = nullptr;
    QString path;
    QString dstPath;
    QTimer pollTimer;
    int pollsLeft = 0;
    Report pendingReport;
    QString pendingArchive;
    bool installing = false;
    // Which install a listing or a thread's end belongs to.
    quint64 installRun = 0;
    QMetaObject::Connection installEnded, statusEnded;
};
