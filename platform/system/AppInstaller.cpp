/*
 * Replaces the program's bin and Resources folders under an install prefix with those of a bzip2
 * tar package. install() checks the names and sizes in tar's listings, unpacks into a temporary
 * folder, checks the result, copies it to a staging folder inside the prefix and swaps it in by
 * renaming. The installed trees stay untouched until swapIn(), which moves them aside and puts
 * them back when a step fails. install() and its steps report through failWith(), which leaves the
 * reason in error.
 */
#include "AppInstaller.h"

#include "ArchiveMembers.h"
#include "BoundedUnpack.h"
#include "Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a package may bring and must bring: isAllowedMember() refuses other folders,
// checkUnpackedTree() requires these, and stage() and swapIn() go through them in this order.
const QStringList kTrees{QStringLiteral("bin"), QStringLiteral("Resources")};

bool lstatOf(const QString &path, struct stat *st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

QString linkTarget(const QString &path)
{
    // readlink() writes no end mark, so the length comes from n. A failure gives an empty string,
    // which checkUnpackedTree() refuses as a target.
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    return n < 0 ? QString() : QFile::decodeName(buffer.left(int(n)));
}

// Calls visit with each entry below root (all depths, links not followed)
// and its own status until it returns false; false also when an entry
// cannot be read, with its path in unreadable.
bool forEachEntry(const QString &root,
                  const std::function<bool(const QString &path, const QString &relative, const struct stat &st)> &visit,
                  QString *unreadable = nullptr)
{
    // QDir::System adds broken links and special files and QDir::Hidden the dot files, so
    // checkUnpackedTree() gets to see them too.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (!lstatOf(path, &st)) {
            if (unreadable)
                *unreadable = path;
            return false;
        }
        // root must have no trailing slash: for /w/u the path /w/u/bin/a gives bin/a. When visit
        // answers false, unreadable stays as it was, which lets a caller tell the two failures
        // apart.
        if (!visit(path, path.mid(root.size() + 1), st))
            return false;
    }
    return true;
}

// One line per entry below root (sorted): kind, relative path, mode and the
// file's SHA-256 or the link's target. Two trees with the same lines hold
// the same bytes.
bool describeTree(const QString &root, QStringList *lines)
{
    lines->clear();
    const bool read = forEachEntry(root, [lines](const QString &path, const QString &relative, const struct stat &st) {
        const QString mode = QString::number(st.st_mode & 07777, 8);
        if (S_ISDIR(st.st_mode)) {
            lines->append(QStringLiteral("d ") + relative);
        } else if (S_ISLNK(st.st_mode)) {
            lines->append(QStringLiteral("l ") + relative + QStringLiteral(" -> ") + linkTarget(path));
        } else if (S_ISREG(st.st_mode)) {
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
                return false;
            // The mode is part of a file's line, so a lost execute bit counts as a difference just
            // like a changed byte.
            lines->append(QStringLiteral("f ") + relative + QLatin1Char(' ') + mode + QLatin1Char(' ')
                          + QString::fromLatin1(hash.result().toHex()));
        } else {
            return false;
        }
        return true;
    });
    if (!read)
        return false;
    // The directory walk has no fixed order, so two trees can only be compared by their sorted
    // lines.
    lines->sort();
    return true;
}

// Copies one level and calls itself for each subfolder. The target must not exist yet, or mkdir()
// answers false. After a failure the part already copied stays for the caller to clear.
bool copyTree(const QString &from, const QString &to)
{
    struct stat top {};
    if (!lstatOf(from, &top) || !S_ISDIR(top.st_mode) || !QDir().mkdir(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + it.fileName();
        struct stat st {};
        if (!lstatOf(source, &st))
            return false;
        if (S_ISDIR(st.st_mode)) {
            if (!copyTree(source, target))
                return false;
        } else if (S_ISLNK(st.st_mode)) {
            // The link's text is copied and not what it points to, so a relative link leads to the
            // same place within the copy.
            if (::symlink(QFile::encodeName(linkTarget(source)).constData(), QFile::encodeName(target).constData())
                != 0)
                return false;
        } else if (S_ISREG(st.st_mode)) {
            // chmod() sets the exact mode, whatever the umask made of the new file, because
            // describeTree() compares it.
            if (!QFile::copy(source, target)
                || ::chmod(QFile::encodeName(target).constData(), st.st_mode & 07777) != 0)
                return false;
        } else {
            return false;
        }
    }
    // The folder's own mode comes last: with a mode such as 0555 set earlier, an ordinary user
    // could not fill it.
    return ::chmod(QFile::encodeName(to).constData(), top.st_mode & 07777) == 0;
}

bool isPlainFolder(const QString &path)
{
    struct stat st {};
    return lstatOf(path, &st) && S_ISDIR(st.st_mode);
}

// A broken link counts as existing, unlike with QFileInfo::exists(), so a name taken by one is
// noticed.
bool exists(const QString &path)
{
    struct stat st {};
    return lstatOf(path, &st);
}

// rename() moves a whole tree in one step, but only within one file system. That is why the
// staging and previous folders lie inside the prefix.
bool renamePath(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

QString AppInstaller::tarProgram() { return QStringLiteral("/usr/bin/tar"); }
QString AppInstaller::stagingName() { return QStringLiteral(".orbicon-staging"); }
QString AppInstaller::previousName() { return QStringLiteral(".orbicon-previous"); }

AppInstaller::AppInstaller(const QString &installPrefix)
    : prefix(QDir::cleanPath(installPrefix))
{
}

bool AppInstaller::failWith(const QString &why)
{
    error = why;
    return false;
}

bool AppInstaller::isAllowedMember(const QString &name)
{
    QString rest = name;
    // Turns ./bin/Orbicon into bin/Orbicon. The package's top entry ./ becomes empty and is
    // accepted below.
    while (rest.startsWith(QLatin1String("./")))
        rest.remove(0, 2);
    if (rest.isEmpty() || rest == QLatin1String("."))
        return true;
    if (rest.startsWith(QLatin1Char('/')))
        return false;
    // Compared part by part: bin/../x has a ".." part and is refused, bin/a..b is accepted, and
    // bin2/x fails on its first part.
    const QStringList parts = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return false;
    return kTrees.contains(parts.first());
}

namespace {

// Only the package decides what tar does: no options from the environment.
QProcessEnvironment tarEnvironment()
{
    QProcessEnvironment env;
    // For -j tar runs bzip2 as a separate program and finds it through this PATH. The C locale
    // below keeps the listing's format fixed for ArchiveMembers.
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
}

} // namespace

bool AppInstaller::runTar(const QStringList &arguments, QByteArray *out)
{
    QProcess tar;
    tar.setProcessEnvironment(tarEnvironment());
    tar.start(tarProgram(), arguments);
    // The limit applies to the start and to the run separately.
    if (!tar.waitForStarted(timeLimitMs))
        return failWith(QStringLiteral("tar did not start: ") + tar.errorString());
    if (!tar.waitForFinished(timeLimitMs)) {
        // The wait after kill() has no limit, so the process has ended before its QProcess is
        // destroyed.
        tar.kill();
        tar.waitForFinished(-1);
        return failWith(QStringLiteral("tar took longer than %1 ms").arg(timeLimitMs));
    }
    // Handed over before the exit code is looked at, so *out counts only when runTar() answers
    // true.
    if (out)
        *out = tar.readAllStandardOutput();
    if (tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        return failWith(QStringLiteral("tar failed (%1): ").arg(tar.exitCode())
                        + QString::fromLocal8Bit(tar.readAllStandardError()).trimmed());
    return true;
}

bool AppInstaller::checkUnpackedTree(const QString &root)
{
    QString problem;
    QString unreadable;
    const bool plain = forEachEntry(
        root,
        [&root, &problem](const QString &path, const QString &relative, const struct stat &st) {
            if (S_ISLNK(st.st_mode)) {
                const QString target = linkTarget(path);
                // The target is joined to the link's own folder. With root /w/u, Resources/a to
                // ../bin/x becomes /w/u/bin/x and passes, while bin/a to ../../x becomes /w/x and
                // is refused. The slash after root keeps a neighbour such as /w/u2 from matching.
                const QString resolved = QDir::cleanPath(QFileInfo(path).path() + QLatin1Char('/') + target);
                if (target.isEmpty() || target.startsWith(QLatin1Char('/'))
                    || !resolved.startsWith(root + QLatin1Char('/'))) {
                    problem = QStringLiteral("a link of the package points out of it: ") + relative
                              + QStringLiteral(" -> ") + target;
                    return false;
                }
            } else if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
                // copyTree() and describeTree() know only folders, links and files, so another
                // kind is stopped here with its name.
                problem = QStringLiteral("the package holds a special file: ") + relative;
                return false;
            }
            return true;
        },
        &unreadable);
    // An empty problem means that the walk itself stopped at an entry it could not read, and
    // unreadable names it.
    if (!plain)
        return failWith(problem.isEmpty() ? QStringLiteral("cannot read the unpacked ") + unreadable : problem);
    for (const QString &tree : kTrees) {
        if (!isPlainFolder(root + QLatin1Char('/') + tree))
            return failWith(QStringLiteral("the package has no folder ") + tree);
    }
    struct stat program {};
    // Must be a regular file with the owner's execute bit; a link to one does not count.
    if (!lstatOf(root + QStringLiteral("/bin/Orbicon"), &program) || !S_ISREG(program.st_mode)
        || !(program.st_mode & S_IXUSR))
        return failWith(QStringLiteral("the package has no program bin/Orbicon"));
    return true;
}

bool AppInstaller::prepareOwnFolder(const QString &path, bool clearLeftover)
{
    // A folder left by an earlier install that stopped half-way is ours (a
    // left copy may go; a left installed tree may not); a file or link there
    // is not, and is never followed or removed.
    if (exists(path)) {
        if (!isPlainFolder(path))
            return failWith(QStringLiteral("the staging place is taken: ") + path);
        // rmdir() removes only an empty folder, so trees that an earlier install moved aside stop
        // this one instead of being deleted.
        if (!clearLeftover && !QDir().rmdir(path))
            return failWith(QStringLiteral("an earlier installation is left in ") + path);
        if (clearLeftover && !QDir(path).removeRecursively())
            return failWith(QStringLiteral("cannot clear ") + path);
    }
    // mkdir() fails if the name has been taken since the check. Mode 0700 keeps other users out of
    // the folder.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return failWith(QStringLiteral("cannot make ") + path);
    return true;
}

bool AppInstaller::stage(const QString &unpacked, const QString &staging)
{
    if (!prepareOwnFolder(staging, true))
        return false;
    for (const QString &tree : kTrees) {
        if (!copyTree(unpacked + QLatin1Char('/') + tree, staging + QLatin1Char('/') + tree))
            return failWith(QStringLiteral("cannot copy %1 into ").arg(tree) + staging);
        QStringList want, have;
        // Reads both trees from disk again, so an incomplete copy is found before swapIn() touches
        // the installed program. A tree that cannot be described fails as well.
        if (!describeTree(unpacked + QLatin1Char('/') + tree, &want)
            || !describeTree(staging + QLatin1Char('/') + tree, &have) || want != have)
            return failWith(QStringLiteral("the staged copy of %1 differs from the package").arg(tree));
    }
    return true;
}

bool AppInstaller::swapIn(const QString &staging, const QString &previous)
{
    if (!prepareOwnFolder(previous, false))
        return false;
    // Each step done, so a failure can put back what was moved.
    struct Move
    {
        QString from, to;
    };
    QList<Move> done;
    // The order must be backwards. If the new Resources cannot be moved in, done holds: old bin
    // aside, new bin in, old Resources aside. Undoing returns the old Resources, then moves the
    // new bin to staging, which frees the name for the old bin.
    const auto undo = [&done] {
        for (int i = done.size() - 1; i >= 0; --i)
            renamePath(done.at(i).to, done.at(i).from);
    };
    for (const QString &tree : kTrees) {
        const QString installed = prefix + QLatin1Char('/') + tree;
        // A tree that was not installed before has nothing to move aside, and undo() then leaves
        // its place empty again.
        if (exists(installed)) {
            if (!renamePath(installed, previous + QLatin1Char('/') + tree)) {
                undo();
                return failWith(QStringLiteral("cannot move aside ") + installed);
            }
            done.append({installed, previous + QLatin1Char('/') + tree});
        }
        if (!renamePath(staging + QLatin1Char('/') + tree, installed)) {
            undo();
            return failWith(QStringLiteral("cannot move the new %1 into place").arg(tree));
        }
        // Recorded only after the rename succeeded, so undo() does not touch a tree that never
        // moved.
        done.append({staging + QLatin1Char('/') + tree, installed});
    }
    return true;
}

bool AppInstaller::install(const QString &archive)
{
    error.clear();
    // Cleared so that a run that fails early does not show the command of the one before.
    unpackLine.clear();
    if (!isPlainFolder(prefix))
        return failWith(QStringLiteral("no installation at ") + prefix);
    // tar takes a name with a colon before the first slash as host:file; an absolute path starts
    // with a slash and is read as a local file.
    const QString absoluteArchive = QFileInfo(archive).absoluteFilePath();

    QByteArray listing;
    // With -P tar does not strip leading slashes, so an absolute name reaches isAllowedMember() as
    // it is. Escape quoting writes a newline in a name as \n, so each line is one member.
    if (!runTar({QStringLiteral("-t"), QStringLiteral("-j"), QStringLiteral("-P"),
                 QStringLiteral("--quoting-style=escape"), QStringLiteral("-f"), absoluteArchive},
                &listing))
        return false;
    for (const QByteArray &line : listing.split('\n')) {
        if (line.isEmpty())
            continue;
        const QString member = QString::fromUtf8(line);
        if (!isAllowedMember(member))
            return failWith(QStringLiteral("refused member of the package: ") + member);
    }
    // The sizes the package declares: refused past the cap of any package,
    // and the unpacking stopped where the data outgrows them.
    QByteArray verbose;
    // Lists the same archive with the same quoting, so that ArchiveMembers can read both listings
    // together. Numeric owners keep user names, which may hold spaces, out of the columns.
    if (!runTar({QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("-j"), QStringLiteral("-P"),
                 QStringLiteral("--numeric-owner"), QStringLiteral("--quoting-style=escape"), QStringLiteral("-f"),
                 absoluteArchive},
                &verbose))
        return false;
    QList<ArchiveMembers::Member> members;
    if (!ArchiveMembers::fromTarListing(listing, verbose, &members))
        return failWith(QStringLiteral("cannot read the sizes in the package's listing"));
    const qint64 declared = ArchiveMembers::declaredBytes(members);
    if (declared > ArchiveMembers::kMaxUnpackedBytes)
        return failWith(QStringLiteral("package too large: more than %1 bytes unpacked")
                            .arg(ArchiveMembers::kMaxUnpackedBytes));

    const QString work = workFolder.isEmpty() ? Paths::updaterDir() : workFolder;
    // QTemporaryDir deletes the folder when install() returns, after a failure too. It may lie on
    // another file system than the prefix, hence the copy made by stage().
    QTemporaryDir unpacked(work + QStringLiteral("/unpack-XXXXXX"));
    if (!unpacked.isValid())
        return failWith(QStringLiteral("cannot make a folder to unpack into under ") + work);
    // Without -P, unlike the listings, so tar strips leading slashes here. --no-same-owner gives
    // the files to the user running the install, even when that is root.
    const QStringList arguments{QStringLiteral("-x"), QStringLiteral("-j"), QStringLiteral("--no-same-owner"),
                                QStringLiteral("-f"), absoluteArchive, QStringLiteral("-C"), unpacked.path()};
    // A record for reading only: the arguments are joined without quoting, and the run below uses
    // the list. Set beforehand, so it is there when tar fails.
    unpackLine = tarProgram() + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    const QProcessEnvironment env = tarEnvironment();
    const BoundedUnpack::Run run =
        BoundedUnpack::run(tarProgram(), arguments, unpacked.path(), declared, timeLimitMs, &env);
    if (run.result != BoundedUnpack::Result::Done)
        return failWith(QStringLiteral("tar: ") + BoundedUnpack::describe(run) + QLatin1Char(' ')
                        + QString::fromLocal8Bit(run.standardError).trimmed());
    // Cleaned because checkUnpackedTree() compares cleaned paths with it and forEachEntry() cuts
    // paths by its length.
    const QString root = QDir::cleanPath(unpacked.path());
    if (!checkUnpackedTree(root))
        return false;

    const QString staging = prefix + QLatin1Char('/') + stagingName();
    const QString previous = prefix + QLatin1Char('/') + previousName();
    if (!stage(root, staging)) {
        // stage() also fails when a file or link holds the staging name; that is not ours, so only
        // a real folder is removed.
        if (isPlainFolder(staging))
            QDir(staging).removeRecursively();
        return false;
    }
    if (!swapIn(staging, previous)) {
        QDir(staging).removeRecursively();
        // Empty unless putting the old tree back failed: then it stays there.
        QDir().rmdir(previous);
        return false;
    }
    // The old trees are deleted only now that both new ones are in place; until here they are the
    // way back.
    QDir(previous).removeRecursively();
    QDir(staging).removeRecursively();
    return true;
}
