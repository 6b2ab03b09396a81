/*
 * Wraps a caller's widget in a top-level window and gives it back on close. open() builds, sizes,
 * places and shows the window; closeEvent() then detaches the content before Qt deletes the
 * window, since deleting a parent widget also deletes its children.
 */
#include "HostWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

HostWindow::HostWindow(QWidget *content)
    : QWidget(nullptr)
    , m_content(content)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(this);
    layout->addWidget(content);
    content->show();
}

HostWindow *HostWindow::open(QWidget *content, const QString &title, const QSize &size, const QSize &minimum,
                             Level level, const QPoint &position)
{
    auto *window = new HostWindow(content);
    window->setWindowTitle(title);
    if (level == StatusLevel)
        window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint
                               | Qt::WindowStaysOnTopHint);
    window->resize(size);
    if (minimum.isValid())
        window->setMinimumSize(minimum);
    // A negative x, as in the default (-1, -1), asks for centring: a 500 x 300 window gets its top
    // left corner 250 left of and 150 above the centre of the available area.
    if (position.x() >= 0) {
        window->move(position);
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    // The QPointer is null here if the content was destroyed while the window was open.
    if (m_content) {
        m_content->hide();
        m_content->setParent(nullptr);
    }
    event->accept();
}
