#pragma once

#include "installer/InstallerPane.h"

#include <QObject>

// The plug-in's entry: makes the installation pane.
class SelvanePlugin : public QObject, public InstallerPanePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID InstallerPanePlugin_iid FILE "Selvane.json")
    Q_INTERFACES(InstallerPanePlugin)
public:
    InstallerPane *createPane(QWidget *parent) override;
};
