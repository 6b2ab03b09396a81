#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

// Unpacks the AI package with the archiver: the members are listed first and
// an archive with an absolute or ".." member is refused; the rest is
// unpacked into a private folder beside the destination and then moved into
// the destination. The thread object belongs to the caller's thread; run()
// is the install thread.
class RunInstall : public QThread
{
    Q_OBJECT
public:
    // Debian's archiver, by absolute path: no current folder decides which
    // program runs.
    static QString archiverProgram();
    static constexpr int kArchiverTimeoutMs = 300000;

    explicit RunInstall(QObject *parent = nullptr);

    void setParms(const QString &path, const QString &dstPath);
    // The members of the archive as the archiver lists them; ok false when
    // it could not list them.
    static QStringList listMembers(const QString &archive, bool *ok = nullptr);
    // A member that would land outside the folder it is unpacked into.
    static bool isUnsafeMember(const QString &member);
    // What the status count will reach for a complete package: the top
    // entries plus the entries directly inside "onnx" and "yolo".
    static int expectedEntries(const QStringList &members);
    // The last run unpacked and moved everything.
    bool succeeded() const { return ok.load(); }
    // The private folder the archiver unpacks into while it does; empty
    // before, and once everything is in the destination.
    QString stagingPath() const;

signals:
    void stopGetStatus();

protected:
    void run() override;

private:
    bool install();
    void setStagingPath(const QString &path);

    QString pathInstall;
    QString dstPathInstall;
    std::atomic<bool> ok {false};
    mutable QMutex stagingLock;
    QString staging;
};
