#include "FuzzRegistry.h"

#include "FirmwareUnpackStrategy.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A firmware package's member listing as the system's tar prints it: the
// names (tar -tP) and the long lines (tar -tvP), split at the input's first
// zero byte. Rules: an accepted listing has as many long lines as names,
// only plain files and folders, and no name that leaves the folder; a
// refused member is one of the listed names.

namespace {

QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> out = text.split('\n');
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

void broken(const char *what)
{
    FuzzHarness::onViolation()(QString::fromLatin1(what));
}

} // namespace

ORBICON_FUZZ_TARGET(fuzz_tarlisting)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int split = input.indexOf('\0');
    const QByteArray names = split < 0 ? input : input.left(split);
    const QByteArray verbose = split < 0 ? QByteArray() : input.mid(split + 1);
    QString rejected = QStringLiteral("unset");
    const bool safe = FirmwareUnpackStrategy::listingIsSafe(names, verbose, &rejected);
    const QList<QByteArray> nameLines = lines(names);
    const QList<QByteArray> typeLines = lines(verbose);
    if (safe) {
        if (!rejected.isEmpty())
            broken("an accepted listing names a refused member");
        if (nameLines.size() != typeLines.size())
            broken("a listing with unequal lists was accepted");
        for (const QByteArray &name : nameLines) {
            if (name.startsWith('/') || name.split('/').contains(".."))
                broken("a member that leaves the folder was accepted");
        }
        for (const QByteArray &line : typeLines) {
            if (line.isEmpty() || (line.at(0) != '-' && line.at(0) != 'd'))
                broken("a member that is no plain file or folder was accepted");
        }
        return 0;
    }
    if (!rejected.isEmpty()) {
        bool listed = false;
        for (const QByteArray &name : nameLines)
            listed = listed || QString::fromLocal8Bit(name) == rejected;
        if (!listed)
            broken("the refused member is not in the listing");
    }
    return 0;
}
