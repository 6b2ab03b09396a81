#pragma once

#include <QString>
#include <QWidget>

class IfBluetooth;
class QLabel;

// The common part of the two Bluetooth info tooltips: a translucent child
// widget over its page with one label, filled from the module of camera 0
// each time its opener asks (updateContent). GUI thread only.
class BluetoothInfoTooltip : public QWidget
{
    Q_OBJECT
public:
    void updateContent(const QString &deviceName);
    QString content() const;
    IfBluetooth *bluetooth() const { return bt; }
    bool isRestyled() const { return restyled; }
    int language() const { return languageIndex; }

public slots:
    void onResetStyleSheet();
    void onSignalLanguage(int language);

protected:
    enum class Kind { Info, ThirtyEight };
    BluetoothInfoTooltip(QWidget *parent, Kind kind);
    void paintEvent(QPaintEvent *event) override;

private:
    bool readsHid(const QString &deviceName) const;
    QString separator() const;

    Kind kind;
    IfBluetooth *bt = nullptr;
    QLabel *label = nullptr;
    QString image;
    bool restyled = false;
    int languageIndex = -1;
};
