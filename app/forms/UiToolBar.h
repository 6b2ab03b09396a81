#pragma once

#include <QToolBar>

class UiToolButton;

// A tool bar whose buttons are drawn from image sets; tells its buttons when
// the language changes.
// GUI thread.
class UiToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit UiToolBar(QWidget *parent = nullptr);
    UiToolBar(const QString &title, QWidget *parent = nullptr);

    void addToolButton(UiToolButton *button);

signals:
    void sendChangeLanguage();

protected:
    void changeEvent(QEvent *event) override;
};
