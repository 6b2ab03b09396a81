#pragma once

#include "IfPresent.h"

#include <QDialog>
#include <QTimer>

#include <memory>

class QLabel;
class QPushButton;

// The diagnostics page's presentation test on an RL21: the active source,
// the HDMI input's and output's resolution and frame rate, refreshed every
// 2 s while shown; Toggle switches between the camera picture and the HDMI
// input, Abort leaves present mode. Closing the dialog any other way leaves
// present mode too, so the camera does not keep the presentation source
// with no dialog left to end it. GUI thread.
class UiPresentDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UiPresentDialog(QWidget *parent);
    ~UiPresentDialog() override;

    void refreshSource();
    void updateInputInfo();

    int currentSource() const { return source; }
    int storedLanguage() const { return language; }
    QTimer *infoTimer() { return &timer; }
    const PresentSignalInfo &lastSignalInfo() const { return signalInfo; }

public slots:
    void onSetPresentState(int presentState);
    void onCheckInfoTimer();
    void on_toggleButton_clicked();
    void on_abortButton_clicked();
    void on_toggleButton_pressed();
    void on_toggleButton_released();
    void on_abortButton_pressed();
    void on_abortButton_released();
    void onResetStyleSheet();
    void onSignalLanguage(int language);
    // Every way of closing (Abort, the window button, Escape) ends here.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    void leavePresentMode();

    QLabel *promptLabel = nullptr;
    QLabel *inputLabel = nullptr;
    QLabel *outputLabel = nullptr;
    QLabel *inputTitleLabel = nullptr;
    QLabel *inputInfoLabel = nullptr;
    QLabel *outputTitleLabel = nullptr;
    QLabel *outputInfoLabel = nullptr;
    QPushButton *toggleButton = nullptr;
    QPushButton *abortButton = nullptr;
    QTimer timer;
    std::unique_ptr<IfPresent> present;
    int source = IfPresent::HdmiInput;
    int language = -1;
    PresentSignalInfo signalInfo;
};
