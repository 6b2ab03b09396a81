#pragma once

#include <QString>
#include <QStringList>

// The application's web page and how the shell opens it in the browser.
namespace WebPage {

// "http://localhost:36680/index.html"
QString address();

// The program and arguments that open the page in the user's default
// browser: the desktop's opener by its absolute path, the address as its one
// argument. An empty program when no opener is installed.
struct Launch
{
    QString program;
    QStringList arguments;
};
Launch launchFor(const QString &url);

// Starts the opener detached (no shell, result not looked at); false when
// there is none or it could not be started.
bool open();

} // namespace WebPage

// The shell's name for opening the page (tray, second instance, start-up).
void openWebPage();
