// The camera diagnostics page's Bluetooth part: the test dialogs by model,
// the two info tooltips and the TX35+ bar's support check.

#include "UiDiagnosticForm.h"
#include "Ui_UiDiagnosticForm.h"

#include "BluetoothModels.h"
#include "IfBluetooth.h"
#include "UiBluetoothDialog.h"
#include "UiBluetoothPlusDialog.h"
#include "UiBluetoothThirtyEightDialog.h"
#include "UiInfoForm.h"
#include "UiInfoThirtyEightForm.h"
#include "UiScale.h"

#include <QEvent>
#include <QPushButton>
#include <QTimer>

namespace {
// Answers the Bluetooth test button with the test dialog that suits the current model, the two
// info buttons with a tooltip, and places the bar's test buttons once a support query succeeds.
// The handlers share the page's one Bluetooth interface, its device name, and its style and
// language state. A new dialog or tooltip is connected to the page's style and language signals
// first, because the emits that follow reach only what is already connected. Test dialogs are
// rebuilt on each click, while tooltips are built once, refilled on later clicks and hidden by the
// event filter.
constexpr int kCamera = 0;
constexpr int kSupportRetryMs = 500;
// The cast drops the fraction instead of rounding: at a factor of 1.35, 50 gives 67.5 and so 67.
int scaled(int v) { return int(v * kLargeScreenFactor); }
const QRect kInfoPlace(128, 50, 260, 83);
const QRect kInfoThirtyEightPlace(40, 45, 190, 83);

// Takes the first filled slot in argument order, so "", "A", "B", "" gives "A"; four empty slots
// give an empty string. The pointers are dereferenced unchecked and must not be null.
QString firstNonEmpty(std::initializer_list<const QString *> names)
{
    for (const QString *n : names) {
        if (!n->isEmpty())
            return *n;
    }
    return QString();
}
} // namespace

// Models that don't read support return before the interface is touched, which leaves their button
// layout as it was.
void UiDiagnosticForm::applyBarBluetooth()
{
    if (!BluetoothModels::ptzReadsSupport(deviceName))
        return;
    Ui::UiDiagnosticForm &f = *ui;
    bluetooth->reOpenHid(1, kCamera);
    bluetooth->setTransport(IfBluetooth::AudioHid);
    int value = -1;
    if (bluetooth->getSupportState(&value, kCamera) != 0) {
        // A failed read is retried through the whole content update, and only once the firmware
        // version has been read. Passing the page as context drops the pending retry if the page
        // is destroyed first.
        if (firmwareVersionRead)
            QTimer::singleShot(kSupportRetryMs, this, &UiDiagnosticForm::onUpdateUiContent);
        return;
    }
    // Zero from a successful query is the value that brings out the buttons; the initial -1, or
    // another value, changes nothing here.
    if (value == 0) {
        showAt(f.testCameraButton, Place::R2);
        showAt(f.testSpeakerphoneButton, Place::R3);
        showAt(f.testBluetoothButton, Place::R4);
        f.infoButton->show();
        f.infoThirtyEightButton->hide();
    }
}

// Expects the dialog to be connected to both signals already. They are broadcasts, so other
// connected dialogs and tooltips restyle too. The size is frozen last, since fixing it before the
// scaler ran would lock in the unscaled size.
void UiDiagnosticForm::styleDialog(QWidget *dialog, void (UiDiagnosticForm::*scaler)())
{
    if (styleReset) {
        (this->*scaler)();
        emit resetStyleSheet();
        emit signalLanguage(language);
    }
    dialog->setFixedSize(dialog->size());
}

void UiDiagnosticForm::on_testBluetoothButton_clicked()
{
    IfBluetooth *bt = bluetooth;
    QDialog *shown = nullptr;
    void (UiDiagnosticForm::*scaler)() = nullptr;
    switch (BluetoothModels::dialogFor(deviceName)) {
    case BluetoothModels::Dialog::Plus: {
        // The previous click's dialog goes first, so at most one of this kind exists; on the first
        // click the pointer is null and the delete does nothing.
        delete testBluetoothPlusDialog;
        auto *d = new UiBluetoothPlusDialog(this);
        testBluetoothPlusDialog = d;
        connect(this, &UiDiagnosticForm::resetStyleSheet, d, &UiBluetoothPlusDialog::onResetStyleSheet);
        connect(this, &UiDiagnosticForm::signalLanguage, d, &UiBluetoothPlusDialog::onSignalLanguage);
        d->setBluetooth(bt);
        bt->reOpenHid(1, kCamera);
        bt->setTransport(IfBluetooth::AudioHid);
        int state = -1;
        bt->getLinkState(&state, kCamera);
        // The state is read again after enabling the link, as the earlier reading predates it. The
        // chain stops at the first failure, and then no paired names are asked for and the dialog
        // opens without a current device.
        if (bt->enableLink(kCamera) == 0 && bt->getLinkState(&state, kCamera) == 0 && state == IfBluetooth::LinkConnected) {
            QString n1, n2, n3, n4;
            if (bt->getPairedDevicesHid(n1, n2, n3, n4, kCamera) == 0)
                d->setCurrentDevice(firstNonEmpty({&n1, &n2, &n3, &n4}));
        }
        shown = d;
        scaler = &UiDiagnosticForm::scaleTestBluetoothPlusDialogWidgets;
        break;
    }
    case BluetoothModels::Dialog::ThirtyEight: {
        delete testBluetoothThirtyEightDialog;
        auto *d = new UiBluetoothThirtyEightDialog(this);
        testBluetoothThirtyEightDialog = d;
        connect(this, &UiDiagnosticForm::resetStyleSheet, d, &UiBluetoothThirtyEightDialog::onResetStyleSheet);
        connect(this, &UiDiagnosticForm::signalLanguage, d, &UiBluetoothThirtyEightDialog::onSignalLanguage);
        bt->reOpenHid(1, kCamera);
        bt->setTransport(IfBluetooth::AudioHid);
        int state = -1;
        // Unlike the other two cases, this one doesn't enable the link; it shows the state as
        // found. If the read fails, the dialog opens without a state being set.
        if (bt->getLinkState(&state, kCamera) == 0) {
            d->setLinkState(state);
            d->updatePage();
            QString n1, n2, n3, n4;
            // Only the first slot counts here: with n1 empty, a name in n2 is not used.
            if (state == IfBluetooth::LinkConnected && bt->getPairedDevicesHid(n1, n2, n3, n4, kCamera) == 0 && !n1.isEmpty())
                d->setCurrentDevice(n1);
        }
        shown = d;
        scaler = &UiDiagnosticForm::scaleTestBluetoothThirtyEightDialogWidgets;
        break;
    }
    case BluetoothModels::Dialog::Rl21: {
        delete testBluetoothDialog;
        auto *d = new UiBluetoothDialog(this);
        testBluetoothDialog = d;
        connect(this, &UiDiagnosticForm::resetStyleSheet, d, &UiBluetoothDialog::onResetStyleSheet);
        connect(this, &UiDiagnosticForm::signalLanguage, d, &UiBluetoothDialog::onSignalLanguage);
        d->setBluetooth(bt);
        int state = -1;
        bt->getLinkState(&state, kCamera);
        // Remembered devices are also fetched only over a connected link, but independently of the
        // paired names, so one list can fail and the other still be shown.
        if (bt->enableLink(kCamera) == 0 && bt->getLinkState(&state, kCamera) == 0 && state == IfBluetooth::LinkConnected) {
            QString n1, n2, n3, n4;
            if (bt->getPairedDevices(n1, n2, n3, n4) == 0)
                d->setCurrentDevice(firstNonEmpty({&n1, &n2, &n3, &n4}));
            QString r1, r2, r3, r4;
            if (bt->getRememberedDevices(r1, r2, r3, r4) == 0)
                d->setRememberedDevices(r1, r2, r3, r4);
        }
        shown = d;
        scaler = &UiDiagnosticForm::scaleTestBluetoothDialogWidgets;
        break;
    }
    }
    styleDialog(shown, scaler);
    shown->show();
}

void UiDiagnosticForm::on_infoButton_clicked()
{
    // Creation, placing and first styling happen once. The large or normal place is therefore
    // picked from the layout at the first click.
    if (!infoForm) {
        infoForm = new UiInfoForm(this);
        connect(this, &UiDiagnosticForm::resetStyleSheet, infoForm, &UiInfoForm::onResetStyleSheet);
        connect(this, &UiDiagnosticForm::signalLanguage, infoForm, &UiInfoForm::onSignalLanguage);
        infoForm->setGeometry(largeLayout ? QRect(scaled(kInfoPlace.x()), scaled(kInfoPlace.y()), scaled(kInfoPlace.width()),
                                                  scaled(kInfoPlace.height()))
                                          : kInfoPlace);
        if (styleReset)
            emit resetStyleSheet();
        emit signalLanguage(language);
    }
    // Refilled on every click, because the selected device may have changed since the tooltip was
    // made.
    infoForm->updateContent(deviceName);
    infoForm->show();
    infoForm->raise();
}

void UiDiagnosticForm::on_infoThirtyEightButton_clicked()
{
    if (!infoThirtyEightForm) {
        infoThirtyEightForm = new UiInfoThirtyEightForm(this);
        connect(this, &UiDiagnosticForm::resetStyleSheet, infoThirtyEightForm, &UiInfoThirtyEightForm::onResetStyleSheet);
        connect(this, &UiDiagnosticForm::signalLanguage, infoThirtyEightForm, &UiInfoThirtyEightForm::onSignalLanguage);
        const QRect r = kInfoThirtyEightPlace;
        infoThirtyEightForm->setGeometry(largeLayout ? QRect(scaled(r.x()), scaled(r.y()), scaled(r.width()), scaled(r.height())) : r);
        if (styleReset)
            emit resetStyleSheet();
        emit signalLanguage(language);
    }
    infoThirtyEightForm->updateContent(deviceName);
    infoThirtyEightForm->show();
    infoThirtyEightForm->raise();
}

// Hides a tooltip when the pointer leaves its button. The null checks cover a pointer passing over
// before the first click. The event is not consumed but goes on to the base class, so the button
// still handles its own leave.
bool UiDiagnosticForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Leave) {
        if (watched == ui->infoButton && infoForm)
            infoForm->hide();
        else if (watched == ui->infoThirtyEightButton && infoThirtyEightForm)
            infoThirtyEightForm->hide();
    }
    return QWidget::eventFilter(watched, event);
}
