#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

// Watches the package folder fill up: progress = (entries of the folder +
// of "onnx" + of "yolo") x 100 / expected entries, each term divided on its
// own. While the installer unpacks into its staging folder that folder is
// counted instead, the progress held below the finished mark (above 98) until
// the entries are in place. run() is the status thread; it counts every
// 100 ms until stopped.
class RunStatus : public QThread
{
    Q_OBJECT
public:
    static constexpr int kPassMs = 100;
    // The most a count of the staging folder reports.
    static constexpr int kUnpackingCeiling = 98;
    // Where the installer unpacks now; empty when it does not. Called from the status thread.
    using StagingSource = std::function<QString()>;
    void setStagingSource(StagingSource source) { stagingSource = std::move(source); }

    explicit RunStatus(QObject *parent = nullptr);

    void setParms(const QString &path, const QString &dstPath, int expectedEntries);
    int progress() const { return percent.load(); }
    void resetProgress() { percent = 0; }
    // One pass of the computation over a folder.
    static int computeProgress(const QString &dstPath, int expectedEntries);

public slots:
    void onStopGetStatus();

protected:
    void run() override;

private:
    QString pathStatus;
    QString dstPathStatus;
    int expected = 0;
    StagingSource stagingSource;
    std::atomic<int> percent {0};
    std::atomic<bool> stopRequested {false};
};
