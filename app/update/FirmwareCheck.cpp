/*
 * Decides from dotted version texts whether an update is offered, whether an upload may start and
 * whether to show a reminder. Versions are ordered as text by sortsBefore, while the rules for
 * particular models work on numbers cut out of single fields. The functions share no state, and
 * readValue is the one that opens a file.
 */
#include "FirmwareCheck.h"

#include "FirmwareModels.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

namespace FirmwareCheck {

namespace {

QString field(const QString &version, int index)
{
    return version.split(QLatin1Char('.')).value(index);
}

bool isReleaseBuild(int major) { return major % 2 == 0 || major == 9; }

QString tr(const char *text) { return QCoreApplication::translate("UiFirmwareUpdateDialog", text); }

} // namespace

// Finds the first line holding both "[" and the code, then the first line below it that holds the
// key and a quote. A line such as key="1.0.2" yields 1.0.2. Both are matched by containment, not
// equality.
QString readValue(const QString &path, const QString &sectionCode, const QString &key)
{
    QFile file(path);
    if (sectionCode.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    bool inSection = false;
    while (!file.atEnd()) {
        QByteArray raw = file.readLine();
        const int zero = raw.indexOf('\0');
        if (zero >= 0)
            raw.truncate(zero);
        const QString line = QString::fromLatin1(raw);
        if (!inSection) {
            inSection = line.contains(sectionCode) && line.contains(QLatin1Char('['));
            continue;
        }
        // The next header ends the section; a key found below it would belong to another one.
        if (line.contains(QLatin1Char('[')))
            return QString();
        if (!line.contains(key))
            continue;
        const int open = line.indexOf(QLatin1Char('"'));
        if (open < 0)
            continue;
        const int close = line.indexOf(QLatin1Char('"'), open + 1);
        return close < 0 ? line.mid(open + 1) : line.mid(open + 1, close - open - 1);
    }
    return QString();
}

int majorNumber(const QString &version) { return field(version, 2).toInt(); }
int minorNumber(const QString &version) { return field(version, 3).toInt(); }
// Takes the first two characters of the third field: "1.0.2104.7" gives 21.
int firmwareType(const QString &version) { return field(version, 2).left(2).toInt(); }

bool sortsBefore(const QString &current, const QString &latest) { return QString::compare(current, latest) < 0; }

bool offersUpdate(const QString &deviceName, const QString &current, const QString &latest)
{
    if (FirmwareModels::hasHalo61Rules(deviceName)) {
        const int major = majorNumber(current);
        // For these models a current major of 1 gets an offer at minor 26 alone, whatever the
        // latest version is. Major 0, also the result of a missing field, gets none.
        if (major == 1)
            return minorNumber(current) == 26;
        return major > 1 && sortsBefore(current, latest);
    }
    return sortsBefore(current, latest);
}

UploadVerdict uploadVerdict(const QString &deviceName, const QString &currentVersion, const QString &newVersion)
{
    const bool halo61 = FirmwareModels::hasHalo61Rules(deviceName);
    const int newMajor = majorNumber(newVersion);
    const int newType = firmwareType(newVersion);
    int currentMajor = majorNumber(currentVersion);
    int currentType = firmwareType(currentVersion);
    if (halo61 && newType == 0 && newMajor > 1 && currentMajor == 1 && minorNumber(currentVersion) <= 25)
        return UploadVerdict::WrongFirmware;
    // Here the third field gives no type, so major and type are both taken from the first field.
    if (FirmwareModels::isExpansionHalo(deviceName) && currentType == 0) {
        const QString first = field(currentVersion, 0);
        currentMajor = first.toInt();
        currentType = first.left(2).toInt();
    }
    // Without model rules, a third field going from "004" to "002" is refused, since both are
    // release builds, while "005" to "002" may start.
    bool downgradeRule = isReleaseBuild(newMajor) && isReleaseBuild(currentMajor);
    // Major 1 is odd and so no release build, yet for these models it still falls under the rule:
    // "002" to "001" is refused.
    if (halo61 && (newMajor == 1 || currentMajor == 1))
        downgradeRule = true;
    if (newType != currentType)
        return UploadVerdict::WrongFirmware;
    if (downgradeRule && newMajor < currentMajor)
        return UploadVerdict::CantDowngrade;
    return UploadVerdict::Start;
}

// Drops the last four characters as the extension: "1.0.21.bin" gives "1.0.21", while "1.0.bin"
// leaves a single dot and gives an empty text.
QString versionOfFileName(const QString &fileName)
{
    const QString version = fileName.left(fileName.size() - 4);
    return version.count(QLatin1Char('.')) >= 2 ? version : QString();
}

QString uploadFailureMessage(int code)
{
    switch (code) {
    case 1: case 2: case 3: case 5: return QStringLiteral("FAILED");
    case 4: return QStringLiteral("WRONG_FW");
    default: return QString();
    }
}

QString uploadFailurePage(int code)
{
    switch (code) {
    case 1: case 5: return tr("Upload file fail, Please try again!");
    case 2: return tr("Can not find the device, please make sure the device is\nconnected.");
    case 3: return tr("Please connect to DC 12V power before updating FW!");
    case 4: return tr("This firmware is incompatible with the selected device!");
    default: return QString();
    }
}

bool hasExpansionUnits(const QString &deviceName)
{
    return FirmwareModels::hasExpansionUnits(deviceName);
}

Reminder reminderFor(const ReminderFacts &f)
{
    Reminder out;
    const bool reminding = f.remind != QLatin1String("No");
    // A known version of "0" is replaced by the current one, so a newer latest then counts as not
    // seen before.
    const QString lastKnown = f.latestKnown == QLatin1String("0") ? f.current : f.latestKnown;
    QString latest = f.latest;
    out.latestKnown = latest;
    const int minor = field(f.current, 2).toInt();
    const int build = field(f.current, 3).toInt();
    const bool expansionModel = hasExpansionUnits(f.deviceName);
    bool anyUnit = false;
    QString lowest;
    if (expansionModel) {
        lowest = f.latestKnownExp;
        if (!f.expansion[0].isEmpty())
            lowest = f.expansion[0];
        for (int i = 1; i < 3; ++i) {
            if (!f.expansion[i].isEmpty() && sortsBefore(f.expansion[i], lowest))
                lowest = f.expansion[i];
        }
        out.latestKnownExp = f.latestExp;
        anyUnit = !f.expansion[0].isEmpty() || !f.expansion[1].isEmpty() || !f.expansion[2].isEmpty();
        if (anyUnit) {
            bool unitBehind = false;
            for (const QString &unit : f.expansion)
                unitBehind = unitBehind || sortsBefore(unit, f.latestExp);
            // A unit behind makes the camera count as behind itself.
            if (unitBehind)
                latest = f.current.left(f.current.lastIndexOf(QLatin1Char('.')) + 1) + QString::number(build + 1);
        }
    }
    // The early returns from here on still report the latest versions, which were filled in above,
    // but set no offer.
    if (f.deviceName.isEmpty())
        return out;
    if (FirmwareModels::hasHalo61Rules(f.deviceName) && minor == 1 && build < 26)
        return out;
    if (!sortsBefore(f.current, latest))
        return out;
    if (!expansionModel) {
        // A version not seen before sets remindYes and is offered even when remind is "No"; a
        // known one is offered only while it is not.
        if (latest != lastKnown)
            out.remindYes = true;
        else if (!reminding)
            return out;
        out.offer = Reminder::Later;
        return out;
    }
    // The raised build number was needed only for the test above; from here the real latest
    // version counts again.
    if (anyUnit)
        latest = f.latest;
    if (f.latestExp == lowest && !sortsBefore(f.current, latest))
        return out;
    out.offer = Reminder::Now;
    return out;
}

} // namespace FirmwareCheck
