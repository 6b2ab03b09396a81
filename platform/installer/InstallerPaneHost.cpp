/*
 * Runs plug-in panes as a step-by-step window. loadPane() adds a pane to both m_panes and the
 * stack, begin() shows the first, and the buttons or a pane's own request then move m_current
 * through show(). Load the panes before begin(): with none loaded it emits finished at once.
 */
#include "InstallerPaneHost.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPluginLoader>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

InstallerPaneHost::InstallerPaneHost(QWidget *parent)
    : QWidget(parent), m_stack(new QStackedWidget(this)), m_title(new QLabel(this)),
      m_back(new QPushButton(tr("Back"), this)), m_continue(new QPushButton(tr("Continue"), this))
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_continue);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_stack, 1);
    layout->addLayout(buttons);
    connect(m_back, &QPushButton::clicked, this, &InstallerPaneHost::goBack);
    connect(m_continue, &QPushButton::clicked, this, &InstallerPaneHost::goForward);
}

// A QPointer reads as null once its pane has been deleted elsewhere, so the delete below then does
// nothing.
InstallerPaneHost::~InstallerPaneHost()
{
    // The panes' code lives in the plug-ins: the panes go first.
    for (const QPointer<InstallerPane> &p : m_panes)
        delete p.data();
    m_panes.clear();
    for (QPluginLoader *loader : m_loaders)
        loader->unload();
}

bool InstallerPaneHost::loadPane(const QString &absolutePath, QString *error)
{
    if (!QDir::isAbsolutePath(absolutePath)) {
        if (error)
            *error = QStringLiteral("not an absolute path: %1").arg(absolutePath);
        return false;
    }
    auto *loader = new QPluginLoader(absolutePath, this);
    // instance() gives null when the library cannot be loaded, and the cast gives null for a
    // plug-in of another kind, so both failures end in the branch below.
    auto *plugin = qobject_cast<InstallerPanePlugin *>(loader->instance());
    if (!plugin) {
        if (error)
            *error = loader->errorString().isEmpty() ? QStringLiteral("not an installer pane") : loader->errorString();
        delete loader;
        return false;
    }
    InstallerPane *pane = plugin->createPane(m_stack);
    if (!pane) {
        if (error)
            *error = QStringLiteral("the plug-in made no pane");
        delete loader;
        return false;
    }
    m_loaders.append(loader);
    m_panes.append(pane);
    m_stack->addWidget(pane);
    connect(pane, &InstallerPane::nextPaneRequested, this, &InstallerPaneHost::next);
    return true;
}

QString InstallerPaneHost::shownTitle() const
{
    return m_title->text();
}

void InstallerPaneHost::begin()
{
    show(0);
}

void InstallerPaneHost::show(int index)
{
    m_current = index;
    // One past the last index means finished: with 3 panes, show(3) leaves m_current at 3, and
    // next(), goForward() and goBack() then return without effect.
    if (index >= m_panes.size()) {
        m_back->setEnabled(false);
        m_continue->setEnabled(false);
        emit finished();
        return;
    }
    InstallerPane *pane = m_panes.at(index);
    m_stack->setCurrentWidget(pane);
    m_title->setText(pane->title());
    m_back->setEnabled(index > 0);
    m_continue->setEnabled(true);
    emit paneShown(index);
}

void InstallerPaneHost::next()
{
    // Ignores a request made before begin(), when m_current is -1, or after the end.
    // shouldExitPane() is asked in goForward(), not here, so a pane's own request moves on without
    // it.
    if (m_current >= 0 && m_current < m_panes.size())
        show(m_current + 1);
}

void InstallerPaneHost::goForward()
{
    if (m_current < 0 || m_current >= m_panes.size())
        return;
    if (m_panes.at(m_current)->shouldExitPane(InstallerPane::Direction::Forward))
        next();
}

void InstallerPaneHost::goBack()
{
    if (m_current < 0 || m_current >= m_panes.size())
        return;
    if (m_panes.at(m_current)->shouldExitPane(InstallerPane::Direction::Backward) && m_current > 0)
        show(m_current - 1);
}
