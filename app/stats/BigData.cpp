/*
 * Turns numbered commands into analytics posts. receiveCommand drops everything while the stored
 * choice is 0, then sorts by command number: pages go to postPage, user events to postUserEvent,
 * and both hand finished texts to the GoogleAnalytic child. That child is created inactive and
 * switched on as the constructor's last step, so the stored choice and the identity are in place
 * before it may send. The choice lives twice, in the atomic m_enable and in the client's active
 * flag, and setCollectEnable updates both.
 */
#include "BigData.h"

#include "AnalyticsEndpoints.h"
#include "ComputerInfo.h"
#include "GoogleAnalytic.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "LogCategories.h"
#include "system/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QUuid>

#include <atomic>
#include <iterator>
#include <mutex>

namespace {

// Taken by a collector that finds it null and cleared only by that same one, so a further
// collector neither replaces the first nor unregisters it.
std::atomic<BigData *> s_instance {nullptr};

// Keeps Qt's TLS warnings out of the log without replacing the filter rules
// others set: the rules are process-wide, a filter can be chained.
QLoggingCategory::CategoryFilter s_previousFilter = nullptr;

void quietSslWarnings(QLoggingCategory *category)
{
    // The earlier filter runs first; run afterwards, it could switch the warnings back on.
    if (s_previousFilter)
        s_previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.network.ssl") == 0)
        category->setEnabled(QtWarningMsg, false);
}

void installSslFilter()
{
    // A second installation would return quietSslWarnings itself as the previous filter, and the
    // chained call would then recurse without end.
    static std::once_flag once;
    std::call_once(once, [] { s_previousFilter = QLoggingCategory::installFilter(quietSslWarnings); });
}

// Values come as texts, numbers or the bytes of a request parameter (UTF-8).
QString text(const QVariant &value)
{
    if (value.userType() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

// The position is the mode number, so the order must stay: 0 gives "Manual Frame", 2 gives "Off".
// Mode 16 lies outside the table and is handled on its own.
const char *const kTrackingLabels[] = {"Manual Frame",  "Auto Frame",           "Off",
                                       "Preset Framing", "Audio Tracking",      "Audio Frame",
                                       "Audio Preset Tracking", "Presentation Mode"};
const char *const kSpeedLabels[] = {"High", "Middle", "Slow"}; // indexes 1..3
constexpr int kSmartCompositionIndex = 16;

struct PageRow
{
    int command;
    const char *page;
};
const PageRow kPages[] = {
    {BigData::Page_PTZContrl, "PTZControl"},
    {BigData::Page_Setting, "Setting"},
    {BigData::Page_System, "System"},
    {BigData::Page_Audio, "Audio"},
};

} // namespace

BigData::BigData(QObject *parent) : BigData(AnalyticsEndpoints::fromSettings(), parent) {}

BigData::BigData(const AnalyticsEndpoints &endpoints, QObject *parent) : QObject(parent)
{
    installSslFilter();
    // The choice is read first: before the user allowed it nothing leaves
    // the machine, the country lookup included.
    m_enable = readStoredEnable();
    m_analytic = new GoogleAnalytic(endpoints, this);
    m_analytic->setIdentity(loadUserId(), QString(), QString());
    m_computerInfo = new ComputerInfo(this);
    m_versionText = readVersionText();
    BigData *none = nullptr;
    s_instance.compare_exchange_strong(none, this);
    m_analytic->setActive(m_enable != 0);
}

BigData::~BigData()
{
    BigData *self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

BigData *BigData::instance()
{
    // The constructor registers the new object in s_instance, so the pointer need not be stored
    // here.
    if (BigData *current = s_instance.load())
        return current;
    // Lives with the application object.
    return new BigData(QCoreApplication::instance());
}

BigData *BigData::existing()
{
    return s_instance.load();
}

// While the new file does not exist, the old file's choice is copied into it. Once it exists the
// old one is ignored, even if the new one lacks the key. A missing value reads as 0, so collection
// stays off until it is allowed.
int BigData::readStoredEnable()
{
    namespace K = IniKeys::BigDataApp;
    IniSettings ini;
    if (ini.fileExists(K::File))
        return ini.value(K::File, K::Collect, K::Enable, 0).toInt();
    const int old = ini.value(K::OldFile, K::Collect, K::Enable, 0).toInt();
    ini.setValue(K::File, K::Collect, K::Enable, QString::number(old));
    return old;
}

QString BigData::readVersionText()
{
    const QSettings version(Paths::resourcesDir() + QLatin1Char('/') + IniKeys::Direct::VersionIni,
                            QSettings::IniFormat);
    return version.value(IniKeys::Direct::UiTagString, QStringLiteral("NULL")).toString();
}

// An empty stored id counts as missing and is replaced. The sync writes the new id out at once,
// and the value returned is the one read back from the settings.
QString BigData::loadUserId()
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("UserInfo"));
    if (!QFile::exists(settings.fileName()) || settings.value(QStringLiteral("userID")).toString().isEmpty()) {
        settings.setValue(QStringLiteral("userID"), QUuid::createUuid().toString());
        settings.sync();
    }
    return settings.value(QStringLiteral("userID")).toString();
}

void BigData::setCollectEnable(int enable)
{
    namespace K = IniKeys::BigDataApp;
    IniSettings().setValue(K::File, K::Collect, K::Enable, QString::number(enable));
    m_enable = enable;
    m_analytic->setActive(enable != 0);
}

// Gives one text such as "MainPage?Country=Germany&Language=de_DE&OS=...". Nothing is encoded here
// because pageviewBody encodes the text as a whole.
QString BigData::startupPage() const
{
    const ComputerInfo &info = *m_computerInfo;
    return QStringLiteral("MainPage?Country=") + info.countryName() + QStringLiteral("&Language=") + info.localeName()
           + QStringLiteral("&OS=") + info.osVersionText() + QStringLiteral("&CPUType=") + info.cpuBrand()
           + QStringLiteral("&Cores=") + info.coreCount() + QStringLiteral("&RAM=") + info.memoryText()
           + QStringLiteral("&ScreenResolution=") + info.screenResolution();
}

void BigData::receiveCommand(int command, QVariant data1, QVariant data2, QVariant data3, QVariant data4,
                             QVariant data5, QVariant data6, QVariant data7)
{
    Q_UNUSED(data7);
    if (m_enable == 0)
        return;
    // The top byte picks the group: 0x10000003 masks to 0x10000000 and is a page, while 0x11000002
    // masks to 0x11000000 and falls through to the next test.
    if ((command & 0xFF000000) == 0x10000000) {
        postPage(command, data1);
        return;
    }
    // Other values, Program_exit among them, match neither test and end in the debug line without
    // a post.
    if (command == Program_UserProcessEvent) {
        postUserEvent(data1, data2, data3, data4, data5, data6);
        return;
    }
    qCDebug(lcStats, "BigData Command Error");
}

void BigData::postPage(int command, const QVariant &data1)
{
    const QString language = m_computerInfo->localeName();
    // Only the start page carries the computer's facts and its platform text. The pages in kPages
    // take their platform from data1, and an empty one leaves "ua" and "sc" out of the body.
    if (command == Program_start) {
        m_analytic->postPageview(startupPage(), QStringLiteral("MainPage"), language,
                                 m_computerInfo->userAgentPlatform());
        return;
    }
    for (const PageRow &row : kPages) {
        if (row.command == command) {
            const QString page = QString::fromLatin1(row.page);
            m_analytic->postPageview(page, page, language, text(data1));
            return;
        }
    }
    qCDebug(lcStats, "BigData Command Error");
}

// Action starts as the device text and label as data6; the branches replace them for the names
// they know, and other names go out with these defaults. For example "Framing Speed" with device
// "CamA" and data3 "2" is posted with action "Middle" and label "DeviceID=CamA".
void BigData::postUserEvent(const QVariant &data1, const QVariant &data2, const QVariant &data3, const QVariant &data4,
                            const QVariant &data5, const QVariant &data6)
{
    const QString name = text(data1);
    const QString device = text(data2);
    QString action = device;
    QString label = text(data6);
    const QString deviceId = QStringLiteral("DeviceID=") + device;
    // A text that is no number gives 0, which "Framing Speed" treats as out of range.
    const int index = text(data3).toInt();
    auto outOfRange = [&name, index](int range) {
        qCDebug(lcStats).noquote() << QStringLiteral("BigData about %1 index: %2 out of range: %3")
                                          .arg(name)
                                          .arg(index)
                                          .arg(range);
    };

    if (name == QLatin1String("setpreset") || name == QLatin1String("gopreset")) {
        action = QStringLiteral("Preset=") + text(data3);
        label = deviceId;
    } else if (name == QLatin1String("sethotkey")) {
        action = QStringLiteral("enable=") + device;
    } else if (name == QLatin1String("startvc")) {
        action = QStringLiteral("ip=") + device;
    } else if (name == QLatin1String("Firmware Update")) {
        action = text(data3);
        label = deviceId;
    } else if (name == QLatin1String("Tracking Mode")) {
        if (index >= 0 && index < int(std::size(kTrackingLabels)))
            action = QString::fromLatin1(kTrackingLabels[index]);
        else if (index == kSmartCompositionIndex)
            action = QStringLiteral("Smart Compostion");
        label = deviceId;
    } else if (name == QLatin1String("Framing Speed")) {
        // Speeds count from 1 and the table from 0, so 1 reads "High". For 0 or 4 the problem is
        // logged and the action stays the device text.
        if (index >= 1 && index <= int(std::size(kSpeedLabels)))
            action = QString::fromLatin1(kSpeedLabels[index - 1]);
        else
            outOfRange(int(std::size(kSpeedLabels)));
        label = deviceId;
    } else if (name == QLatin1String("Image Flip") || name == QLatin1String("Image Mirror")) {
        if (index == 0 || index == 1)
            action = index == 0 ? QStringLiteral("Off") : QStringLiteral("On");
        else
            outOfRange(2);
        label = deviceId;
    }
    m_analytic->postEventGA4(name, action, label, text(data3), text(data4), text(data5), m_versionText);
}
