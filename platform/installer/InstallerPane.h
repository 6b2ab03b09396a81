#pragma once

#include <QString>
#include <QWidget>
#include <QtPlugin>

// One page of the installer, made by a plug-in. The host asks for title()
// when it shows the pane and shouldExitPane() when the user leaves it; a
// pane may move on by itself with gotoNextPane(). Main thread only.
class InstallerPane : public QWidget
{
    Q_OBJECT
public:
    enum class Direction { Forward, Backward };
    Q_ENUM(Direction)

    explicit InstallerPane(QWidget *parent = nullptr) : QWidget(parent) {}

    virtual QString title() = 0;
    // True lets the host leave the pane in that direction.
    virtual bool shouldExitPane(Direction direction)
    {
        Q_UNUSED(direction)
        return true;
    }

    // Asks the host for the next pane.
    void gotoNextPane() { emit nextPaneRequested(); }

signals:
    void nextPaneRequested();
};

// What an installer-pane plug-in exports (QPluginLoader's instance).
class InstallerPanePlugin
{
public:
    virtual ~InstallerPanePlugin() = default;
    virtual InstallerPane *createPane(QWidget *parent) = 0;
};

#define InstallerPanePlugin_iid "com.zolt.Orbicon.InstallerPanePlugin/1.0"
Q_DECLARE_INTERFACE(InstallerPanePlugin, InstallerPanePlugin_iid)
