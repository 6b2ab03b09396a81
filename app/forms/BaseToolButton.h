#pragma once

#include <QToolButton>

// A 52 x 39 tool button that paints itself without the menu indicator.
// GUI thread.
class BaseToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit BaseToolButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
