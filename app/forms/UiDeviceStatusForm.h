#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QVBoxLayout;

// What the status picture shows: the device, its speaker and microphone
// positions and how many of each are occupied (0 .. n-1).
struct DeviceStatusInfo
{
    QString model;
    qint32 speakerSlots = 0;
    qint32 micSlots = 0;
    qint32 speakersConnected = 0;
    qint32 micsConnected = 0;
};

// An off-screen form that draws the attached device with its speaker and
// microphone positions and the lines between them, rendered into an SVG file
// for the diagnostics page. Made, rendered and deleted within one call.
// GUI thread.
class UiDeviceStatusForm : public QWidget
{
    Q_OBJECT
public:
    explicit UiDeviceStatusForm(QWidget *parent = nullptr);

    // Lays the icons out for the record, writes the drawing to
    // <private temporary folder>/device.svg and answers that path.
    QString renderStatusSvg(const DeviceStatusInfo &info);
    // The private folder of this process that holds the picture.
    static QString pictureFolder();

    QFrame *devFrame = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUi();
    void drawLines();

    QVBoxLayout *verticalLayout = nullptr;
    QLabel *deviceIcon = nullptr;
    DeviceStatusInfo status;
};
