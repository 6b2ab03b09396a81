/*
 * Hands the host a newly allocated pane on each call.
 */
#include "SelvanePlugin.h"

#include "MyInstallerPane.h"

InstallerPane *SelvanePlugin::createPane(QWidget *parent)
{
    return new MyInstallerPane(parent);
}
