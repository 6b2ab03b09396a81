/*
 * Builds a pairing test window at fixed coordinates and fills its labels with names read from the
 * module. The pairing time goes to the base class, while the two refresh overrides read the
 * connected and the remembered names and leave the labels alone when a read fails. Clearing the
 * pair memory empties the remembered list on success and then continues through the manual pairing
 * handler.
 */
#include "UiBluetoothDialog.h"

#include "BluetoothModels.h"
#include "IfBluetooth.h"

#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

namespace {

// The style selector matches by object name, so the name passed in has to be the one set on the
// frame.
QFrame *line(QWidget *parent, const char *name, const QRect &place)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setGeometry(place);
    f->setFrameShape(QFrame::HLine);
    f->setStyleSheet(QStringLiteral("QFrame#%1{color:rgb(229,229,229);}").arg(QLatin1String(name)));
    return f;
}

// Gives the first name with text, or an empty string if there is none: "", "B", "C", "" gives "B".
QString firstNonEmpty(const QString &a, const QString &b, const QString &c, const QString &d)
{
    for (const QString *s : {&a, &b, &c, &d}) {
        if (!s->isEmpty())
            return *s;
    }
    return QString();
}

} // namespace

UiBluetoothDialog::UiBluetoothDialog(QWidget *parent)
    : BluetoothPairingDialog(parent, "UiBluetoothDialog", kPairMs)
{
    resize(816, 384);
    QLabel *picture = addLabel("label", QString(), QRect(30, 30, 120, 120));
    picture->setStyleSheet(QStringLiteral("QLabel#label{border-image:url(:/images/bin/images/bluetooth.png);}"));
    addLabel("label_2", text(BluetoothModels::rl21PairingText()), QRect(170, 20, 620, 90));
    bluetoothPairingLabel = addLabel("bluetoothPairingLabel", QString(), QRect(170, 110, 40, 40));
    bluetoothPairingLabel->hide();
    addLabel("label_3", text("Currently Paired Device"), QRect(30, 160, 360, 24));
    line(this, "line", QRect(30, 186, 360, 2));
    currentFirstDeviceLabel = addLabel("currentFirstDeviceLabel", text("No bluetooth device is paired."), QRect(30, 192, 360, 24));
    currentSecondDeviceLabel = addLabel("currentSecondDeviceLabel", QString(), QRect(30, 218, 360, 24));
    for (QLabel *l : {currentFirstDeviceLabel, currentSecondDeviceLabel})
        l->setStyleSheet(QStringLiteral("QLabel#%1{color:rgb(128, 128, 128);}").arg(l->objectName()));
    line(this, "line_2", QRect(30, 246, 360, 2));
    addLabel("label_4", text("Remembered Paired Devices"), QRect(420, 160, 360, 24));
    line(this, "line_3", QRect(420, 186, 360, 2));
    const char *names[4] = {"rememberedFirstDeviceLabel", "rememberedSecondDeviceLabel", "rememberedThirdDeviceLabel",
                            "rememberedFourthDeviceLabel"};
    // Rows are 26 pixels apart: the fourth starts at 192 + 78 = 270 and ends at 294, just above
    // the line at 298.
    for (int i = 0; i < 4; ++i)
        remembered[i] = addLabel(names[i], QString(), QRect(420, 192 + 26 * i, 360, 24));
    line(this, "line_4", QRect(420, 298, 360, 2));
    manualButton = addButton("manualButton", "Manual Pairing", QRect(30, 320, 212, 40));
    clearButton = addButton("clearButton", "Clear Pair Device Memory", QRect(302, 320, 212, 40));
    abortButton = addButton("abortButton", "Abort Diagnostic", QRect(574, 320, 212, 40));
    // Has to stay last: Qt connects the on_<object name>_<signal> slots to the children that exist
    // and are named at this moment.
    QMetaObject::connectSlotsByName(this);
}

// Writes all four rows, so an empty string blanks its row.
void UiBluetoothDialog::setRememberedDevices(const QString &first, const QString &second, const QString &third,
                                             const QString &fourth)
{
    const QString *names[4] = {&first, &second, &third, &fourth};
    for (int i = 0; i < 4; ++i)
        remembered[i]->setText(*names[i]);
}

// Shows a single name, the first one found among the four. If all are empty, the label keeps its
// present text.
void UiBluetoothDialog::refreshCurrentNames()
{
    QString n1, n2, n3, n4;
    if (bt->getPairedDevices(n1, n2, n3, n4) != 0)
        return;
    const QString name = firstNonEmpty(n1, n2, n3, n4);
    if (!name.isEmpty())
        currentFirstDeviceLabel->setText(name);
}

void UiBluetoothDialog::refreshRemembered()
{
    QString n1, n2, n3, n4;
    if (bt->getRememberedDevices(n1, n2, n3, n4) == 0)
        setRememberedDevices(n1, n2, n3, n4);
}

// The rows are emptied only after the module has accepted the command; the manual pairing handler
// runs in either case.
void UiBluetoothDialog::on_clearButton_clicked()
{
    if (bt->clearPairedDevices(kCamera) == 0)
        setRememberedDevices(QString(), QString(), QString(), QString());
    on_manualButton_clicked();
}

void UiBluetoothDialog::on_clearButton_pressed()
{
    setButtonImage(clearButton, true);
}

void UiBluetoothDialog::on_clearButton_released()
{
    setButtonImage(clearButton, false);
}
