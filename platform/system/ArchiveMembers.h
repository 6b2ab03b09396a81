#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The members of a package archive as its tool lists them (tar, unzip's
// zipinfo, 7za), and the check made before anything of it is unpacked: only
// plain files and folders, names that stay inside the folder, and a declared
// total within the cap. Plain functions; any thread.
class ArchiveMembers
{
public:
    struct Member
    {
        QString name;
        // The first letter of the listed mode: '-' a file, 'd' a folder,
        // anything else a link or special file.
        char kind = '?';
        qint64 size = -1;
    };

    // The most a package may unpack to: the devices' transfers count a
    // file's size in 32 signed bits.
    static constexpr qint64 kMaxUnpackedBytes = qint64(2) << 30;

    // tar: the "-tPf" names and the "-tvPf --numeric-owner" lines, in the
    // same order. False when the two do not agree or a line is unreadable.
    static bool fromTarListing(const QByteArray &names, const QByteArray &verbose, QList<Member> *members);
    // unzip: the "-Z1" names and the "-Zl" listing.
    static bool fromZipListing(const QByteArray &names, const QByteArray &verbose, QList<Member> *members);
    // 7za: the "l -slt" listing.
    static bool fromSevenZipListing(const QByteArray &technical, QList<Member> *members);

    struct Verdict
    {
        // Why the package may not be unpacked; empty when it may.
        QString reason;
        // The member refused, or the one whose size passes the cap.
        QString member;
        bool accepted() const { return reason.isEmpty(); }
    };
    static Verdict check(const QList<Member> &members, qint64 maxBytes = kMaxUnpackedBytes);
    static qint64 declaredBytes(const QList<Member> &members);
    // Relative, no ".." step, no drive letter.
    static bool nameStaysInside(const QString &name);
};
