#pragma once

#include "installer/InstallerPane.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace Ui {
class MyInstallerPane;
}

// The installation pane: a description and two check boxes. It records
// whether the user wants the virtual camera in the Documents copy of
// VirtualZirSettings.plist ("virtual_installed", "virtual_enable"), at
// construction and on every click; other keys of the file stay.
class MyInstallerPane : public InstallerPane
{
    Q_OBJECT
    Q_PROPERTY(bool canInstallVZir READ canInstallVZir)
public:
    explicit MyInstallerPane(QWidget *parent = nullptr);
    ~MyInstallerPane() override;

    QString title() override;
    bool shouldExitPane(Direction direction) override;

    bool canInstallVZir() const { return m_canInstallVZir; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    QCheckBox *mainAppCheckBox() const { return m_mainAppCheckBox; }
    QCheckBox *virtualZirCheckBox() const { return m_virtualZirCheckBox; }

    void checkVZirInstall(QCheckBox *sender);
    void setVZirCanInstallToPlist();
    // The folder under Documents, created if needed; given back in every case.
    static QUrl pathAtWithAppendingFolder(const QString &folder);

private:
    // A text of the plug-in's own strings table; the key when it has none.
    static QString localizedString(const QString &key);

    std::unique_ptr<Ui::MyInstallerPane> m_ui;
    bool m_canInstallVZir = false;
    QPointer<QLabel> m_descriptionLabel;
    QPointer<QCheckBox> m_mainAppCheckBox;
    QPointer<QCheckBox> m_virtualZirCheckBox;
};
