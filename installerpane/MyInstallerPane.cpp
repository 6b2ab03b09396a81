/*
 * Shows an installer pane whose lasting effect is a small plist under the Documents folder. The
 * constructor starts from yes and writes that at once; a click on the virtual zir check box then
 * updates m_canInstallVZir and writes the file again. Leaving the pane therefore stores nothing
 * itself. The widgets get their localized texts from title(), not from the constructor.
 */
#include "MyInstallerPane.h"

#include "PlistFile.h"
#include "system/Paths.h"
#include "ui_MyInstallerPane.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcInstallerPane, "orbicon.installerpane")

namespace {
const QString kFolder = QStringLiteral("Zolt/Zolt_Tevo");
const QString kFile = QStringLiteral("VirtualZirSettings.plist");
} // namespace

MyInstallerPane::MyInstallerPane(QWidget *parent) : InstallerPane(parent), m_ui(std::make_unique<Ui::MyInstallerPane>())
{
    m_ui->setupUi(this);
    m_descriptionLabel = m_ui->descriptionLabel;
    m_mainAppCheckBox = m_ui->mainAppCheckBox;
    m_virtualZirCheckBox = m_ui->virtualZirCheckBox;
    // clicked comes from user action and not from setChecked(), so a change made in code must call
    // checkVZirInstall() to reach the file.
    connect(m_ui->virtualZirCheckBox, &QCheckBox::clicked, this, [this] { checkVZirInstall(m_virtualZirCheckBox); });
    m_canInstallVZir = true;
    // The file says yes before the user has seen the pane.
    setVZirCanInstallToPlist();
}

MyInstallerPane::~MyInstallerPane() = default;

QString MyInstallerPane::localizedString(const QString &key)
{
    // Built once, on the first call. If the resource cannot be opened the table stays empty for
    // the life of the process, and each key is then shown as its own text.
    static const QMap<QString, QString> table = [] {
        QMap<QString, QString> t;
        QFile f(QStringLiteral(":/Selvane/Localizable.strings"));
        if (!f.open(QIODevice::ReadOnly))
            return t;
        // Takes one entry per line and lets a backslash protect a quote inside the text: "A" =
        // "say \"hi\""; gives key A and value say "hi". Lines of another form, such as comments or
        // blank lines, are skipped.
        static const QRegularExpression entry(QStringLiteral("^\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\s*=\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\s*;"));
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = entry.match(line);
            if (m.hasMatch())
                t.insert(m.captured(1), m.captured(2).replace(QLatin1String("\\\""), QLatin1String("\"")));
        }
        return t;
    }();
    return table.value(key, key);
}

QString MyInstallerPane::title()
{
    // The members are QPointers, so a widget that has been deleted reads as null here and is
    // passed over.
    if (m_descriptionLabel)
        m_descriptionLabel->setText(localizedString(QStringLiteral("PaneDescription")));
    if (m_mainAppCheckBox)
        m_mainAppCheckBox->setText(localizedString(QStringLiteral("PaneCheckMainAppTitle")));
    if (m_virtualZirCheckBox) {
        // A check box does not wrap its text: a long title gets room by its size policy instead.
        m_virtualZirCheckBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
        m_virtualZirCheckBox->setText(localizedString(QStringLiteral("PaneCheckVirtualTitle")));
    }
    return localizedString(QStringLiteral("PaneTitle"));
}

void MyInstallerPane::checkVZirInstall(QCheckBox *sender)
{
    // A null sender counts as no.
    m_canInstallVZir = sender && sender->isChecked();
    setVZirCanInstallToPlist();
}

bool MyInstallerPane::shouldExitPane(Direction direction)
{
    qCDebug(lcInstallerPane, "[InstallPane %s]: user agree install virtual zir: %d", "-[MyInstallerPane shouldExitPane:]",
            int(m_canInstallVZir));
    if (direction != Direction::Forward)
        return true;
    // Going forward is requested here, so the answer below is false; other directions are simply
    // allowed.
    gotoNextPane();
    return false;
}

QUrl MyInstallerPane::pathAtWithAppendingFolder(const QString &folder)
{
    // The trailing slash makes the URL name a folder: a relative URL resolved against it lands
    // inside the folder, not beside it.
    const QUrl url = QUrl::fromLocalFile(QDir(Paths::documentsDir()).filePath(folder) + QLatin1Char('/'));
    qCDebug(lcInstallerPane, "Get path at: %s", qPrintable(url.toString()));
    // mkpath() also succeeds when the folder already exists. A failure is only logged, and shows
    // up later when the file cannot be created.
    if (!QDir().mkpath(url.toLocalFile()))
        qCDebug(lcInstallerPane, "Create dir fail with error: %s", qPrintable(QStringLiteral("cannot create %1").arg(url.toLocalFile())));
    return url;
}

void MyInstallerPane::setVZirCanInstallToPlist()
{
    const QString path = QDir(pathAtWithAppendingFolder(kFolder).toLocalFile()).filePath(kFile);
    bool haveDictionary = false;
    QVariantMap dictionary;
    // Used for a new file only; an existing one keeps the permissions it has.
    QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (QFileInfo::exists(path)) {
        // A file that holds no dictionary is left as it is.
        dictionary = PlistFile::read(path, &haveDictionary);
        permissions = QFile::permissions(path);
    } else {
        // Being able to create the file stands for having an empty dictionary to fill. The QFile
        // closes at the end of this block, before PlistFile::write() gets the same path.
        QFile created(path);
        haveDictionary = created.open(QIODevice::WriteOnly);
    }
    bool written = false;
    if (haveDictionary) {
        dictionary.insert(QStringLiteral("virtual_installed"), m_canInstallVZir);
        dictionary.insert(QStringLiteral("virtual_enable"), m_canInstallVZir);
        written = PlistFile::write(path, dictionary, permissions);
    }
    qCDebug(lcInstallerPane, "[%s] is write setting success: %d", "-[MyInstallerPane setVZirCanInstallToPlist]", int(written));
}
