#pragma once

#include <QWidget>

class QLabel;

// The large translucent number over the auto-tune dialog while it counts down.
class UiCountDownForm : public QWidget
{
    Q_OBJECT
public:
    explicit UiCountDownForm(QWidget *parent);

    QLabel *secondLabelWidget() const { return secondLabel; }
    bool isStyleReset() const { return styleReset; }

public slots:
    void onUpdateWaitSecond(int sec);
    void onResetStyleSheet();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *secondLabel = nullptr;
    bool styleReset = false;
};
