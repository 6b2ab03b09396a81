#include "WebPage.h"
#include "LogCategories.h"

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>

namespace WebPage {

QString address()
{
    return QStringLiteral("http://localhost:36680/index.html");
}

Launch launchFor(const QString &url)
{
    Launch launch;
    // The desktop's opener picks the default browser itself, so there is
    // no per-browser choice to make here.
    launch.program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!launch.program.isEmpty())
        launch.arguments << url;
    return launch;
}

bool open()
{
    const Launch launch = launchFor(address());
    if (launch.program.isEmpty()) {
        qCWarning(lcShell, "No program to open %s", qPrintable(address()));
        return false;
    }
    // Detached: some openers wait until the browser window closes.
    return QProcess::startDetached(launch.program, launch.arguments);
}

} // namespace WebPage

void openWebPage()
{
    WebPage::open();
}
