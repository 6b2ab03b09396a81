#include "ArchiveMembers.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QList<QByteArray> outputLines(const QByteArray &output)
{
    QList<QByteArray> lines = output.split('\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The whitespace-separated fields of a listing line, the first count of them.
QList<QByteArray> leadingFields(const QByteArray &line, int count)
{
    QList<QByteArray> fields;
    for (const QByteArray &field : line.simplified().split(' ')) {
        if (fields.size() == count)
            break;
        if (!field.isEmpty())
            fields << field;
    }
    return fields;
}

bool toSize(const QByteArray &text, qint64 *size)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0)
        return false;
    *size = value;
    return true;
}

} // namespace

bool ArchiveMembers::nameStaysInside(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || (name.size() > 1 && name.at(1) == QLatin1Char(':')))
        return false;
    const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

bool ArchiveMembers::fromTarListing(const QByteArray &names, const QByteArray &verbose, QList<Member> *members)
{
    const QList<QByteArray> nameLines = outputLines(names);
    const QList<QByteArray> typeLines = outputLines(verbose);
    if (nameLines.size() != typeLines.size())
        return false;
    QList<Member> out;
    for (int i = 0; i < nameLines.size(); ++i) {
        Member m;
        m.name = QString::fromLocal8Bit(nameLines.at(i));
        // "mode uid/gid size date time name"; a device's size column is
        // "major,minor", and it is refused for its kind anyway.
        const QList<QByteArray> fields = leadingFields(typeLines.at(i), 3);
        m.kind = fields.isEmpty() || fields.first().isEmpty() ? '?' : fields.first().at(0);
        if (fields.size() < 3 || !toSize(fields.at(2), &m.size)) {
            if (m.kind == '-' || m.kind == 'd')
                return false;
            m.size = 0;
        }
        out << m;
    }
    *members = out;
    return true;
}

bool ArchiveMembers::fromZipListing(const QByteArray &names, const QByteArray &verbose, QList<Member> *members)
{
    const QList<QByteArray> nameLines = outputLines(names);
    const QList<QByteArray> lines = outputLines(verbose);
    // "Archive: ...", "Zip file size: N bytes, number of entries: M", the M
    // member lines, the totals.
    static const QRegularExpression entries(QStringLiteral("number of entries: (\\d+)"));
    int first = -1;
    int count = -1;
    for (int i = 0; i < lines.size() && first < 0; ++i) {
        const QRegularExpressionMatch match = entries.match(QString::fromLatin1(lines.at(i)));
        if (match.hasMatch()) {
            first = i + 1;
            count = match.captured(1).toInt();
        }
    }
    if (first < 0 || count != nameLines.size() || first + count > lines.size())
        return false;
    QList<Member> out;
    for (int i = 0; i < count; ++i) {
        // "mode version os size type csize method date time name"
        const QList<QByteArray> fields = leadingFields(lines.at(first + i), 4);
        Member m;
        m.name = QString::fromLocal8Bit(nameLines.at(i));
        if (fields.size() < 4 || fields.first().isEmpty() || !toSize(fields.at(3), &m.size))
            return false;
        m.kind = fields.first().at(0);
        out << m;
    }
    *members = out;
    return true;
}

bool ArchiveMembers::fromSevenZipListing(const QByteArray &technical, QList<Member> *members)
{
    QList<Member> out;
    bool pastHeader = false;
    Member *current = nullptr;
    for (const QByteArray &raw : technical.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // The archive's own "Path =" comes before the line of dashes.
        if (line.startsWith(QLatin1String("----------"))) {
            pastHeader = true;
            continue;
        }
        if (!pastHeader || line.isEmpty())
            continue;
        // Every line of a member is "Key = value": anything else is the rest
        // of a name with a line break in it.
        if (!line.contains(QLatin1String(" = ")) && !line.endsWith(QLatin1String(" =")))
            return false;
        if (line.startsWith(QLatin1String("Path = "))) {
            Member m;
            m.name = line.mid(7);
            m.kind = '-';
            m.size = 0;
            out << m;
            current = &out.last();
        } else if (current && line.startsWith(QLatin1String("Size = "))) {
            const QByteArray text = line.mid(7).toLatin1();
            if (!text.isEmpty() && !toSize(text, &current->size))
                return false;
        } else if (current && line.startsWith(QLatin1String("Folder = +"))) {
            current->kind = 'd';
        } else if (current && line.startsWith(QLatin1String("Attributes = "))) {
            // "A -rw-r--r--", "D drwxr-xr-x", or only the DOS letters.
            const QStringList parts = line.mid(13).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.size() >= 2 && !parts.at(1).isEmpty())
                current->kind = parts.at(1).at(0).toLatin1();
            else if (!parts.isEmpty() && parts.first().contains(QLatin1Char('D')))
                current->kind = 'd';
        }
    }
    *members = out;
    return true;
}

qint64 ArchiveMembers::declaredBytes(const QList<Member> &members)
{
    qint64 total = 0;
    for (const Member &m : members) {
        // Past the cap of any package: stop before the sum can overflow.
        const qint64 ceiling = kMaxUnpackedBytes * 4;
        if (m.kind == '-')
            total += qMin(qMax<qint64>(0, m.size), ceiling - total + 1);
        if (total > ceiling)
            break;
    }
    return total;
}

ArchiveMembers::Verdict ArchiveMembers::check(const QList<Member> &members, qint64 maxBytes)
{
    if (members.isEmpty())
        return {QStringLiteral("empty package"), QString()};
    for (const Member &m : members) {
        if (m.kind != '-' && m.kind != 'd')
            return {QStringLiteral("link or special member: ") + m.name, m.name};
        if (!nameStaysInside(m.name))
            return {QStringLiteral("member outside the folder: ") + m.name, m.name};
    }
    qint64 total = 0;
    for (const Member &m : members) {
        if (m.kind != '-')
            continue;
        // Compared before it is added: a declared size near the top of
        // 64 bits would wrap the sum around below the cap.
        const qint64 size = qMax<qint64>(0, m.size);
        if (size > maxBytes - total)
            return {QStringLiteral("package too large: more than %1 bytes unpacked").arg(maxBytes), m.name};
        total += size;
    }
    return {};
}
