#pragma once

// Firmware files and packages as the download host serves them: the
// simulated camera's firmware image, a zip package holding one member and
// the configuration's CRC text of a package; and hostile packages of every
// kind the system unpacks (ZIP, tar.gz, tar.bz2, tar.xz, 7z): a link, a hard
// link, a ".." or absolute name, a bomb that declares gigabytes but weighs
// kilobytes, and a ZIP whose data inflates past what it declares.

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <QFile>
#include <QProcess>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

namespace FirmwarePackages {

// A firmware file the simulated camera of the model takes.
inline QByteArray image(const QString &model, const QString &version, int padding = 3000)
{
    return "ZOLTFW " + model.toLatin1() + ' ' + version.toLatin1() + "\nimage bytes " + QByteArray(padding, 'i');
}

inline QString crcText(const QByteArray &bytes)
{
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()));
    return QStringLiteral("%1").arg(qulonglong(crc), 8, 16, QLatin1Char('0')).toUpper();
}

// Runs a packing tool in dir; the archive's bytes, empty when it failed.
inline QByteArray packed(const QString &program, const QStringList &arguments, const QTemporaryDir &dir,
                         const QString &archive)
{
    QProcess tool;
    tool.setWorkingDirectory(dir.path());
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QByteArray();
    QFile f(dir.filePath(archive));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray zipOf(const QString &member, const QByteArray &bytes)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(member));
    if (!f.open(QIODevice::WriteOnly))
        return QByteArray();
    f.write(bytes);
    f.close();
    return packed(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("pkg.zip"), member}, dir,
                  QStringLiteral("pkg.zip"));
}

// One member of a hand-made ZIP: its bytes (a link's target for a link),
// the size its headers declare (-1: the real one) and its unix mode.
struct ZipMember
{
    QString name;
    QByteArray data;
    qint64 declared = -1;
    quint32 mode = 0100644;
};

inline QByteArray rawDeflate(const QByteArray &bytes)
{
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&z, uLong(bytes.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// A ZIP written byte by byte, so names and sizes are what the member says,
// not what a packing tool would allow.
inline QByteArray zipOfMembers(const QList<ZipMember> &members)
{
    auto le16 = [](QByteArray &b, quint16 v) { char c[2]; qToLittleEndian(v, c); b.append(c, 2); };
    auto le32 = [](QByteArray &b, quint32 v) { char c[4]; qToLittleEndian(v, c); b.append(c, 4); };
    QByteArray body, directory;
    for (const ZipMember &m : members) {
        const QByteArray name = m.name.toUtf8();
        const QByteArray packed = rawDeflate(m.data);
        const quint32 crc = quint32(crc32(0L, reinterpret_cast<const Bytef *>(m.data.constData()), uInt(m.data.size())));
        const quint32 size = quint32(m.declared < 0 ? m.data.size() : m.declared);
        const quint32 offset = quint32(body.size());
        le32(body, 0x04034b50); le16(body, 20); le16(body, 0); le16(body, 8); le16(body, 0); le16(body, 0x21);
        le32(body, crc); le32(body, quint32(packed.size())); le32(body, size);
        le16(body, quint16(name.size())); le16(body, 0);
        body += name + packed;
        le32(directory, 0x02014b50); le16(directory, 0x031e); le16(directory, 20); le16(directory, 0);
        le16(directory, 8); le16(directory, 0); le16(directory, 0x21); le32(directory, crc);
        le32(directory, quint32(packed.size())); le32(directory, size); le16(directory, quint16(name.size()));
        le16(directory, 0); le16(directory, 0); le16(directory, 0); le16(directory, 0);
        le32(directory, m.mode << 16); le32(directory, offset);
        directory += name;
    }
    QByteArray end;
    le32(end, 0x06054b50); le16(end, 0); le16(end, 0); le16(end, quint16(members.size()));
    le16(end, quint16(members.size())); le32(end, quint32(directory.size())); le32(end, quint32(body.size()));
    le16(end, 0);
    return body + directory + end;
}

// The flaws a hostile package is made with.
enum class Flaw { None, SymbolicLink, HardLink, ParentName, AbsoluteName, Bomb, Inflating };

inline const char *flawName(Flaw flaw)
{
    switch (flaw) {
    case Flaw::None: return "good";
    case Flaw::SymbolicLink: return "symbolic link";
    case Flaw::HardLink: return "hard link";
    case Flaw::ParentName: return "\"..\" name";
    case Flaw::AbsoluteName: return "absolute name";
    case Flaw::Bomb: return "bomb";
    case Flaw::Inflating: return "inflating";
    }
    return "?";
}

// A bomb's declared size: past the 2 GiB any package may unpack to.
constexpr qint64 kBombBytes = qint64(3) << 30;

// A ZIP holding member (bytes) with the flaw: a link named member pointing
// outside, a device node, a ".." or absolute twin of member, member declared
// 3 GiB, or member declaring 1000 bytes and inflating to 32 MiB. A hard link
// has no form in a ZIP; a character device stands in for it.
inline QByteArray zipPackage(const QString &member, const QByteArray &bytes, Flaw flaw)
{
    switch (flaw) {
    case Flaw::None: return zipOfMembers({{member, bytes}});
    case Flaw::SymbolicLink: return zipOfMembers({{member, "/etc/hostname", -1, 0120777}});
    case Flaw::HardLink: return zipOfMembers({{member, bytes}, {QStringLiteral("dev"), QByteArray(), 0, 020644}});
    case Flaw::ParentName: return zipOfMembers({{member, bytes}, {QStringLiteral("../") + member, bytes}});
    case Flaw::AbsoluteName: return zipOfMembers({{member, bytes}, {QStringLiteral("/tmp/") + member, bytes}});
    case Flaw::Bomb: return zipOfMembers({{member, QByteArray(1 << 20, '\0'), kBombBytes}});
    case Flaw::Inflating: return zipOfMembers({{member, QByteArray(32 << 20, '\0'), 1000}});
    }
    return QByteArray();
}

inline bool writeFileAt(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A tar package (compressFlag "z", "j" or "J") of the folder "update" with
// the files (name under update/ -> bytes), and the flaw: update/link.bin
// pointing outside, update/copy.bin a hard link of the first file, a member
// stored as "../escaped.bin" or under an absolute name, or update/huge.bin
// a sparse file declared 3 GiB.
inline QByteArray tarPackage(const QString &compressFlag, const QMap<QString, QByteArray> &files, Flaw flaw)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("src"));
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!writeFileAt(root + QStringLiteral("/update/") + it.key(), it.value()))
            return QByteArray();
    }
    QStringList members{QStringLiteral("update")};
    QString flags = QStringLiteral("-c") + compressFlag + QStringLiteral("f");
    switch (flaw) {
    case Flaw::None:
    case Flaw::Inflating:
        break;
    case Flaw::SymbolicLink:
        if (!QFile::link(QStringLiteral("/etc/hostname"), root + QStringLiteral("/update/link.bin")))
            return QByteArray();
        break;
    case Flaw::HardLink:
        if (::link(QFile::encodeName(root + QStringLiteral("/update/") + files.firstKey()).constData(),
                   QFile::encodeName(root + QStringLiteral("/update/copy.bin")).constData()) != 0)
            return QByteArray();
        break;
    case Flaw::ParentName:
        if (!writeFileAt(dir.filePath(QStringLiteral("escaped.bin")), "outside"))
            return QByteArray();
        members << QStringLiteral("../escaped.bin");
        flags = QStringLiteral("-cP") + compressFlag + QStringLiteral("f");
        break;
    case Flaw::AbsoluteName:
        if (!writeFileAt(dir.filePath(QStringLiteral("absolute.bin")), "outside"))
            return QByteArray();
        members << dir.filePath(QStringLiteral("absolute.bin"));
        flags = QStringLiteral("-cP") + compressFlag + QStringLiteral("f");
        break;
    case Flaw::Bomb: {
        QFile huge(root + QStringLiteral("/update/huge.bin"));
        if (!huge.open(QIODevice::WriteOnly) || !huge.resize(kBombBytes))
            return QByteArray();
        // Sparse: the archive holds the size, not the zeros.
        flags = QStringLiteral("-cS") + compressFlag + QStringLiteral("f");
        break;
    }
    }
    QProcess tool;
    tool.setWorkingDirectory(root);
    tool.start(QStringLiteral("tar"), QStringList{flags, dir.filePath(QStringLiteral("pkg"))} + members);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QByteArray();
    QFile f(dir.filePath(QStringLiteral("pkg")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A 7z package of the files (relative name -> bytes) with the flaw: a link
// pointing outside, a member stored under an absolute name (7za -spf), a
// ".." name, or a member of kBombBytes zeros (read from a sparse file: some
// seconds of compression, 0.7 MB of archive). A 7z stores hard links as
// plain files: they have no form here.
inline QByteArray sevenZipPackage(const QString &archiver, const QMap<QString, QByteArray> &files, Flaw flaw)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("src/inner"));
    QStringList members;
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!writeFileAt(root + QLatin1Char('/') + it.key(), it.value()))
            return QByteArray();
        members << it.key();
    }
    QStringList options{QStringLiteral("a"), QStringLiteral("-bd")};
    switch (flaw) {
    case Flaw::SymbolicLink:
        if (!QFile::link(QStringLiteral("/etc/hostname"), root + QStringLiteral("/link.ini")))
            return QByteArray();
        options << QStringLiteral("-snl");
        members << QStringLiteral("link.ini");
        break;
    case Flaw::AbsoluteName:
        if (!writeFileAt(dir.filePath(QStringLiteral("absolute.ini")), "outside"))
            return QByteArray();
        options << QStringLiteral("-spf");
        members << dir.filePath(QStringLiteral("absolute.ini"));
        break;
    case Flaw::ParentName:
        if (!writeFileAt(dir.filePath(QStringLiteral("src/escaped.ini")), "outside"))
            return QByteArray();
        options << QStringLiteral("-spf");
        members << QStringLiteral("../escaped.ini");
        break;
    case Flaw::Bomb: {
        QFile huge(root + QStringLiteral("/huge.bin"));
        if (!huge.open(QIODevice::WriteOnly) || !huge.resize(kBombBytes))
            return QByteArray();
        options << QStringLiteral("-mx=1");
        members << QStringLiteral("huge.bin");
        break;
    }
    default:
        break;
    }
    QProcess tool;
    tool.setWorkingDirectory(root);
    tool.start(archiver, options + QStringList{dir.filePath(QStringLiteral("pkg.7z"))} + members);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QByteArray();
    QFile f(dir.filePath(QStringLiteral("pkg.7z")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The update configuration's section for one device.
inline QByteArray configSection(const QString &code, const QString &version, const QString &path, const QString &crc)
{
    return QStringLiteral("[%1]\nVersion=\"%2\"\nPath=\"%3\"\nCRC=\"%4\"\n").arg(code, version, path, crc).toLatin1();
}

} // namespace FirmwarePackages
