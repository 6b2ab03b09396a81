#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;

// Help on the keyboard shortcuts that drive the selected camera: pan and
// tilt, zoom, backlight (or WDR), preset load and save, smart framing. The
// backlight row and the smart-framing row follow the model word the
// settings page gives. Made anew by each opening; GUI thread.
class UiHotkeysControlDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UiHotkeysControlDialog(QWidget *parent);

    // The key texts of the rows, as the dialog shows them.
    static QString panTiltKeys();
    static QString zoomKeys();
    static QString backlightKeys(bool wdr);
    static QString presetLoadKeys();
    static QString presetSaveKeys();
    static QString smartFramingKeys();

public slots:
    void onSetCurrentDevice(QString deviceName);
    void on_closeButton_clicked();
    void onResetStyleSheet();
    void onSignalLanguage(int language);

private:
    QLabel *addLabel(const char *name, int row, bool key);
    QFrame *addLine(const char *name, int row);

    QLabel *blcLabel = nullptr;
    QLabel *blcKeyLabel = nullptr;
    QLabel *autoFrameLabel = nullptr;
    QLabel *autoFrameKeyLabel = nullptr;
    QFrame *line6 = nullptr;
    QPushButton *closeButton = nullptr;
};
