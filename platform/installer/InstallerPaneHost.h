#pragma once

#include "InstallerPane.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPluginLoader;
class QPushButton;
class QStackedWidget;

// The installer's window: panes from plug-ins loaded by absolute path, a
// title, Back and Continue. Continue asks the pane (forward) and moves on
// when it agrees; a pane's own gotoNextPane moves on too; Back asks the
// pane (backward) and goes back when it agrees. Past the last pane the
// host is finished.
class InstallerPaneHost : public QWidget
{
    Q_OBJECT
public:
    explicit InstallerPaneHost(QWidget *parent = nullptr);
    ~InstallerPaneHost() override;

    // Loads the plug-in and adds its pane; a relative path is refused.
    bool loadPane(const QString &absolutePath, QString *error = nullptr);

    int paneCount() const { return m_panes.size(); }
    // -1 before the first pane is shown; paneCount() once finished.
    int currentIndex() const { return m_current; }
    InstallerPane *pane(int index) const { return m_panes.value(index); }
    QString shownTitle() const;
    QPushButton *backButton() const { return m_back; }
    QPushButton *continueButton() const { return m_continue; }

    // Shows the first pane.
    void begin();
    void goBack();
    void goForward();

signals:
    void paneShown(int index);
    void finished();

private:
    void show(int index);
    void next();

    QList<QPluginLoader *> m_loaders;
    QList<QPointer<InstallerPane>> m_panes;
    QStackedWidget *m_stack;
    QLabel *m_title;
    QPushButton *m_back;
    QPushButton *m_continue;
    int m_current = -1;
};
