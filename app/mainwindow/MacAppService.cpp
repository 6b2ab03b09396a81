/*
 * Provides the shell's log redirection, window hiding and Option key test; hiding leaves a mark on
 * each window that showing reads back.
 */
#include "MacAppService.h"
#include "LogCategories.h"

#include "LogManager.h"

#include <QApplication>
#include <QDebug>
#include <QTimer>
#include <QWidget>

MacAppService::MacAppService(QObject *parent)
    : QObject(parent)
{
}

void MacAppService::redirectLogToTxt(bool enable)
{
    // A running timer makes a second call do nothing, so the redirection is never set up twice.
    if (!enable || logTimer)
        return;
    LogManager::initialize();
    qCDebug(lcShell, "[%s] set log to documents: %d", "redirectLogToTxt", 1);
    logTimer = new QTimer(this);
    logTimer->setInterval(1000);
    connect(logTimer, &QTimer::timeout, this, [] { LogManager::redirectLogToDocuments(); });
    logTimer->start();
}

void MacAppService::showApplication(bool show)
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (!window->isWindow() || window->windowType() == Qt::Desktop)
            continue;
        if (!show) {
            // Remembers whether the window was visible, so that showing brings back just those and
            // not dialogs that were already closed.
            window->setProperty("orbiconHidden", window->isVisible());
            window->hide();
        } else if (window->property("orbiconHidden").toBool()) {
            window->setProperty("orbiconHidden", false);
            window->show();
            window->raise();
            window->activateWindow();
        }
    }
}

bool MacAppService::isOptionKeyPressed()
{
    // Asks for the keyboard's present state, not the one at the last event.
    return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
}

void MacAppService::showTestWindows()
{
    qCDebug(lcShell, "showTestWindows: the developer window is not part of this build");
}
