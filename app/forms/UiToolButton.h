#pragma once

#include <QObject>
#include <QString>

class BaseToolButton;
class QAction;
class QMenu;
class UiToolBar;

// One button of a tool bar: owns its widget and action and draws itself from
// an image set (<folder>/<name>-up/-on/-dw/-un.png).
// GUI thread.
class UiToolButton : public QObject
{
    Q_OBJECT
public:
    UiToolButton(const QString &text, const QString &imageFolder, const QString &imageName, UiToolBar *parent);
    ~UiToolButton() override;

    // The sheet of an image set: normal, hover, checked, disabled, pressed.
    static QString imageSetSheet(const QString &folder, const QString &name);

    // 0 or less keeps the standard 52 x 39 on that side.
    void setFixedSize(int width, int height);
    void setImageSet(const QString &folder, const QString &name);
    void setMenu(QMenu *menu);
    // Through the action, so the widget and the action agree.
    void setCheckable(bool on);
    void setChecked(bool on);
    bool isChecked() const;
    void setEnabled(bool on);
    bool isEnabled() const;

    BaseToolButton *widget() const { return m_widget; }
    QAction *action() const { return m_action; }
    QString text() const { return m_text; }

signals:
    void clicked();

public slots:
    void changeLanguageEvent();
    void buttonclicked();

private:
    BaseToolButton *m_widget = nullptr;
    QAction *m_action = nullptr;
    QString m_text;
};
