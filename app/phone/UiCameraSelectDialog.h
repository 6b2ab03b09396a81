#pragma once

#include <QDialog>
#include <QString>

class IfCamera;
class IfPhone;
class QLabel;
class QPushButton;

// Chooses the remote control's camera button (1 to 3) the device answers
// to and writes it: the camera binding of the extension unit and, for the
// bars and cameras with a speakerphone side, its report 34 too. Where the
// device may be driven by the old remote, buttons 2 and 3 are refused and
// the PTZ page shows its attention dialog instead. Owned by the PTZ page;
// GUI thread.
class UiCameraSelectDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UiCameraSelectDialog(QWidget *parent);
    ~UiCameraSelectDialog() override;

    QString binding() const { return bindingText; }
    QString device() const { return currentDevice; }
    int reportedCameraId() const { return cameraSelectId; }
    int chosenButton() const { return selectedButton; }

signals:
    void setSelectedCameraID(int irID);
    void showAttentionDialog();

public slots:
    void on_cameraOneButton_clicked();
    void on_cameraTwoButton_clicked();
    void on_cameraThreeButton_clicked();
    void on_saveButton_clicked();
    void on_abortButton_clicked();
    void onSetCameraSelectID(int irID);
    void onSetCurrentDevice(QString deviceName);
    void onResetCameraSelectID();
    void onResetStyleSheet();
    void onSignalLanguage(int language);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    void chooseButton(int button);
    void showBinding(int cameraNumber);
    void sendSpeakerphoneBinding(int button);

    QLabel *cameraSelectLabel = nullptr;
    QLabel *pictureLabel = nullptr;
    QPushButton *cameraButtons[3] = {};
    QPushButton *saveButton = nullptr;
    QPushButton *abortButton = nullptr;
    IfCamera *camera = nullptr;
    IfPhone *phone = nullptr;
    QString bindingText;
    QString currentDevice;
    int cameraSelectId = -1;
    // The chosen button 0..2; -1 until one is chosen and after Abort.
    int selectedButton = -1;
};
