#pragma once

#include "IniSettings.h"

#include <QDialog>

#include <memory>

namespace Ui {
class UiVStreamDialog;
}

// Asks for a network camera's IP address and, optionally, its account and
// password; builds its "live_st1" RTSP address, stores it ("vStreamPath",
// its password enciphered) and announces it with setStreamURL. Lives on the
// GUI thread, a child of the settings page.
class UiVStreamDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UiVStreamDialog(QWidget *parent = nullptr);
    ~UiVStreamDialog() override;

signals:
    void setStreamURL(QString url, bool fromConfig);

private slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();

private:
    void fillFromStoredAddress();

    std::unique_ptr<Ui::UiVStreamDialog> ui;
    IniSettings iniSettings;
};
