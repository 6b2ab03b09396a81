#pragma once

#include <QDialog>

class IfCamera;
class IfPhone;
class QLabel;
class QPushButton;

// Asks before the device's web password goes back to its factory default,
// shows that default, and on Confirm sends the reset both ways: the camera's
// extension-unit command and the speakerphone's report. The default shown
// is a setting (Setting/DefaultWebPassword) and is never logged.
class UiResetPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UiResetPasswordDialog(QWidget *parent);
    ~UiResetPasswordDialog() override;

    QLabel *prompt() const { return promptLabel; }
    static QString defaultPassword();

public slots:
    void on_cancelButton_clicked();
    void on_confirmButton_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *promptLabel = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *confirmButton = nullptr;
    IfCamera *camera = nullptr;
    IfPhone *phone = nullptr;
};
