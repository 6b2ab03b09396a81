#include "FuzzRegistry.h"

#include "system/ArchiveMembers.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A firmware or AI package's member listing as unzip (-Z1 names, zero byte,
// -Zl lines) or 7za (l -slt) prints it, chosen by the input's first byte
// (even: zip, odd: 7z), then the check made before unpacking. Rules: an
// accepted package holds only plain files and folders, no name that leaves
// the folder, and declares at most the cap; a refused member is one of the
// members read; the unpacking budget never falls below the cap when the
// check said "too large".

namespace {

void broken(const char *what)
{
    FuzzHarness::onViolation()(QString::fromLatin1(what));
}

bool leavesFolder(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return true;
    QString slashed = name;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return slashed.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

} // namespace

ORBICON_FUZZ_TARGET(fuzz_archivelisting)
{
    if (size == 0)
        return 0;
    const bool sevenZip = data[0] & 1;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QList<ArchiveMembers::Member> members;
    bool read = false;
    if (sevenZip) {
        read = ArchiveMembers::fromSevenZipListing(input, &members);
    } else {
        const int split = input.indexOf('\0');
        const QByteArray names = split < 0 ? input : input.left(split);
        const QByteArray verbose = split < 0 ? QByteArray() : input.mid(split + 1);
        read = ArchiveMembers::fromZipListing(names, verbose, &members);
    }
    if (!read)
        return 0;
    const ArchiveMembers::Verdict verdict = ArchiveMembers::check(members);
    if (verdict.accepted()) {
        qint64 total = 0;
        for (const ArchiveMembers::Member &m : members) {
            if (m.kind != '-' && m.kind != 'd')
                broken("a member that is no plain file or folder was accepted");
            if (leavesFolder(m.name))
                broken("a member that leaves the folder was accepted");
            if (m.kind == '-') {
                if (m.size > ArchiveMembers::kMaxUnpackedBytes - total)
                    broken("a package past the cap was accepted");
                else
                    total += qMax<qint64>(0, m.size);
            }
        }
        if (ArchiveMembers::declaredBytes(members) != total)
            broken("the unpacking budget is not the declared total");
        return 0;
    }
    if (verdict.reason.startsWith(QLatin1String("package too large"))
        && ArchiveMembers::declaredBytes(members) <= ArchiveMembers::kMaxUnpackedBytes)
        broken("a package too large gets a budget within the cap");
    if (!verdict.member.isEmpty()) {
        bool listed = false;
        for (const ArchiveMembers::Member &m : members)
            listed = listed || m.name == verdict.member;
        if (!listed)
            broken("the refused member is not in the package");
    }
    return 0;
}
