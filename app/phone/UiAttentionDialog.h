#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// Explains that the old remote control drives only devices bound to camera
// button 1 and offers the reset to camera 1. Owned by the PTZ page, which
// wires its reset to the camera-select dialog. GUI thread.
class UiAttentionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UiAttentionDialog(QWidget *parent);

    QString prompt() const;

signals:
    void resetCameraSelectID();
    void dialogClose();

public slots:
    void on_resetButton_clicked();
    void on_cancelButton_clicked();
    void onSetCurrentDevice(QString deviceName);
    void onResetStyleSheet();
    void onSignalLanguage(int language);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *addLabel(const char *name, const QRect &place, int points, bool bold = false);

    QLabel *resetPromptLabel = nullptr;
    QPushButton *resetButton = nullptr;
    QPushButton *cancelButton = nullptr;
};
