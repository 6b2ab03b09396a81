/*
 * Drives a settings panel that shows one view at a time: the paired device, the unpair question,
 * the unpaired choice, the address entry, or pairing progress and failure. Two values run side by
 * side: currentView is what is on screen, state is what the form holds to be true of the pairing.
 * Requests go through dongleBT and timers poll for their outcome: check for a device picked from
 * the list, add for a typed address, pair as the time limit and refresh for changes outside an
 * attempt. Until onChangeDevice() has received a dongle's name, refresh ticks do nothing.
 */
#include "UiSettingDongleForm.h"

#include "AppCursor.h"
#include "BluetoothModels.h"
#include "IfDongleBT.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMovie>
#include <QPushButton>
#include <QRegExpValidator>

namespace {
QString trDongle(const char *source)
{
    return QCoreApplication::translate("UiSettingDongleForm", source);
}

// The three-argument arg() fills all markers in one pass, so a percent sign inside a name would
// not be expanded again. Without colour the second marker becomes empty.
QString imageSheet(const QString &name, const char *image, bool colour)
{
    return QStringLiteral("QPushButton#%1{%2border-image:url(:/images/bin/images/%3);}")
        .arg(name, colour ? QStringLiteral("color:rgb(33, 33, 33);") : QString(), QLatin1String(image));
}
} // namespace

UiSettingDongleForm::UiSettingDongleForm(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UiSettingDongleForm"));
    resize(500, 338);
    setStyleSheet(QStringLiteral("QWidget#UiSettingDongleForm{background-color:rgb(255,255,255);}"));

    // Widgets of different views share places: Confirm, Scan and Pair all sit at (130, 200).
    // showView() therefore has to hide one set when it shows another.
    pairedDevicePromptLabel = addLabel("pairedDevicePromptLabel", trDongle("Paired device"), QRect(40, 60, 200, 24));
    pairedDeviceLabel = addLabel("pairedDeviceLabel", QString(), QRect(240, 60, 240, 24));
    macAddressPromptLabel = addLabel("macAddressPromptLabel", trDongle("MAC Address"), QRect(40, 100, 200, 24));
    macAddressLabel = addLabel("macAddressLabel", QString(), QRect(240, 100, 240, 24));
    unpairButton = addButton("unpairButton", "Unpair", QRect(183, 200, 134, 36), "buttonWidth134.png", "buttonWidth212-dn.png",
                             "buttonWidth212.png", false);
    unpairPromptLabel = addLabel("unpairPromptLabel", trDongle("Are you sure you want to unpair?"), QRect(40, 100, 420, 24));
    confirmButton = addButton("confirmButton", "Confirm", QRect(130, 200, 101, 36), "buttonWidth101.png",
                              "buttonWidth101-dn.png", "buttonWidth101.png", false);
    cancelButton = addButton("cancelButton", "Cancel", QRect(270, 200, 101, 36), "buttonWidth101.png", "buttonWidth101-dn.png",
                             "buttonWidth101.png", false);
    clearedLabel = addLabel("clearedLabel", trDongle("You have cleared the paired device,\nPlease choose the way to pair."),
                            QRect(40, 80, 420, 48));
    scanButton = addButton("scanButton", "Scan", QRect(130, 200, 101, 36), "buttonWidth101.png", "buttonWidth101-dn.png",
                           "buttonWidth101.png", false);
    // The object name, not the member's, selects the slot on_addButton_clicked(); the member is
    // named differently because addButton() is the helper that creates buttons.
    addButtonWidget = addButton("addButton", "Add", QRect(270, 200, 101, 36), "buttonWidth101.png", "buttonWidth101-dn.png",
                                "buttonWidth101.png", false);
    pairingPromptLabel = addLabel("pairingPromptLabel", trDongle("Pairing device..."), QRect(40, 60, 420, 24));
    pairingIconLabel = addLabel("pairingIconLabel", QString(), QRect(200, 100, 100, 60));
    pairingDeviceNameLabel = addLabel("pairingDeviceNameLabel", QString::fromLatin1(BluetoothModels::donglePairingPlaceholder()),
                                      QRect(40, 180, 420, 24));
    stopPairingButton = addButton("stopPairingButton", "Cancel", QRect(183, 240, 134, 36), "buttonWidth134.png",
                                  "buttonWidth134-dn.png", "buttonWidth134.png", true);
    addPromptLabel = addLabel("addPromptLabel",
                              trDongle("Please turn on your device's Bluetooth pairing\n    and enter the MAC address of the device\n"
                                       "                     you want to pair."),
                              QRect(40, 20, 420, 72));
    // The fields and dashes are children of this frame: their coordinates are relative to it, and
    // showing or hiding the frame takes them along.
    macAddressFrame = new QFrame(this);
    macAddressFrame->setObjectName(QStringLiteral("macAddressFrame"));
    macAddressFrame->setGeometry(40, 110, 420, 40);
    addLabel("label", trDongle("MAC address"), QRect(0, 8, 100, 24), macAddressFrame);
    // Together with the length limit this admits one or two hex digits per field. A single digit
    // is enough for pairing: "5" becomes the byte 0x05 in addressBytes().
    validator = new QRegExpValidator(QRegExp(QStringLiteral("[0-9A-Fa-f]+")), this);
    for (int i = 0; i < 6; ++i) {
        QLineEdit *e = new QLineEdit(macAddressFrame);
        e->setObjectName(i == 0 ? QStringLiteral("lineEdit") : QStringLiteral("lineEdit_%1").arg(i + 1));
        // Fields are 50 pixels apart with a dash in each gap: the first spans 110 to 146, its dash
        // 148 to 158, and the second starts at 160.
        e->setGeometry(110 + i * 50, 6, 36, 28);
        e->setMaxLength(2);
        e->setValidator(validator);
        fields[i] = e;
        if (i > 0) {
            auto *dash = new QFrame(macAddressFrame);
            dash->setObjectName(i == 1 ? QStringLiteral("line") : QStringLiteral("line_%1").arg(i));
            dash->setFrameShape(QFrame::HLine);
            dash->setGeometry(148 + (i - 1) * 50, 19, 10, 2);
        }
    }
    // Two characters move the focus on; the last field keeps it.
    for (int i = 0; i < 5; ++i) {
        // textEdited reports the user's typing and not clear(), so emptying the fields in
        // clearFields() does not move the focus.
        connect(fields[i], &QLineEdit::textEdited, this, [this, i](const QString &text) {
            if (text.size() == 2)
                fields[i + 1]->setFocus();
        });
    }
    pairButton = addButton("pairButton", "Pair", QRect(130, 200, 101, 36), "buttonWidth101.png", "buttonWidth101-dn.png",
                           "buttonWidth101.png", false);
    cancelAddingButton = addButton("cancelAddingButton", "Cancel", QRect(270, 200, 101, 36), "buttonWidth101.png",
                                   "buttonWidth101-dn.png", "buttonWidth101.png", false);
    pairingDeviceMacLabel = addLabel("pairingDeviceMacLabel", QStringLiteral("11-22-33-44-55-66"), QRect(40, 180, 420, 24));
    retryButton = addButton("retryButton", "Retry", QRect(183, 240, 134, 36), "buttonWidth134.png", "buttonWidth134-dn.png",
                            "buttonWidth134.png", true);
    pairingMovie = new QMovie(QStringLiteral(":/images/bin/images/pairing.gif"), QByteArray(), this);
    failureMovie = new QMovie(QStringLiteral(":/images/bin/images/pairFailed.gif"), QByteArray(), this);

    // Has no parent, so the destructor must delete it.
    dongleBT = new IfDongleBT;
    connect(dongleBT, &IfDongleBT::revScanDev, this, &UiSettingDongleForm::onRevScanDev);
    connect(&check, &QTimer::timeout, this, &UiSettingDongleForm::onCheckTimerTick);
    connect(&add, &QTimer::timeout, this, &UiSettingDongleForm::onAddTimerTick);
    connect(&pair, &QTimer::timeout, this, &UiSettingDongleForm::onPairTimerTick);
    connect(&refresh, &QTimer::timeout, this, &UiSettingDongleForm::onRefreshTimerTick);
    // Fires once per start, unlike the other timers here, which repeat until they are stopped.
    refreshSetting.setSingleShot(true);
    connect(&refreshSetting, &QTimer::timeout, this, &UiSettingDongleForm::onRefreshDongleSetting);
    showView(View::Paired);
    // Finds the buttons by object name, so they must all exist by now.
    QMetaObject::connectSlotsByName(this);
    // Runs from the start, but its ticks return at once until onChangeDevice() has done the first
    // set-up.
    refresh.start(kTickMs);
}

// A dongle is told to stop scanning while dongleBT still exists; the object is deleted after that.
UiSettingDongleForm::~UiSettingDongleForm()
{
    if (BluetoothModels::isDongle(deviceName))
        dongleBT->setScan(0);
    delete dongleBT;
}

QLabel *UiSettingDongleForm::addLabel(const char *name, const QString &text, const QRect &place, QWidget *parent)
{
    auto *l = new QLabel(text, parent ? parent : this);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(place);
    return l;
}

// The handlers keep the image names as plain pointers, so callers must pass string literals or
// other text that outlives the button.
QPushButton *UiSettingDongleForm::addButton(const char *name, const char *text, const QRect &place, const char *image,
                                            const char *pressedImage, const char *releasedImage, bool colourOnPress)
{
    auto *b = new QPushButton(trDongle(text), this);
    const QString objectName = QLatin1String(name);
    b->setObjectName(objectName);
    b->setGeometry(place);
    b->setStyleSheet(imageSheet(objectName, image, true));
    b->installEventFilter(this);
    connect(b, &QPushButton::pressed, this, [b, objectName, pressedImage, colourOnPress] {
        b->setStyleSheet(imageSheet(objectName, pressedImage, colourOnPress));
    });
    connect(b, &QPushButton::released, this, [b, objectName, releasedImage, colourOnPress] {
        b->setStyleSheet(imageSheet(objectName, releasedImage, colourOnPress));
    });
    return b;
}

// Returns the text from the first digit 0 to 9 to the end: "Room 12 B" gives "12 B". A name
// without a digit comes back whole, and an empty one stays empty.
QString UiSettingDongleForm::suffixOf(const QString &name)
{
    for (int i = 0; i < name.size(); ++i) {
        if (name.at(i) >= QLatin1Char('0') && name.at(i) <= QLatin1Char('9'))
            return name.mid(i);
    }
    return name;
}

// The one place that sets currentView. It leaves state alone, so callers have to set that
// themselves.
void UiSettingDongleForm::showView(View view)
{
    currentView = view;
    const auto show = [](std::initializer_list<QWidget *> widgets, bool on) {
        for (QWidget *w : widgets)
            w->setVisible(on);
    };
    show({pairedDevicePromptLabel, pairedDeviceLabel, macAddressPromptLabel, macAddressLabel, unpairButton}, view == View::Paired);
    show({unpairPromptLabel, confirmButton, cancelButton}, view == View::UnpairQuestion);
    show({clearedLabel, scanButton, addButtonWidget}, view == View::Unpaired);
    show({addPromptLabel, macAddressFrame, pairButton, cancelAddingButton}, view == View::AddressEntry);
    // Progress and failure share the prompt and the icon; they differ in text, animation and the
    // extra label or button.
    const bool pairing = view == View::PairingListed || view == View::PairingByAddress || view == View::Failure;
    show({pairingPromptLabel, pairingIconLabel}, pairing);
    pairingDeviceNameLabel->setVisible(view == View::PairingListed);
    pairingDeviceMacLabel->setVisible(view == View::PairingByAddress);
    retryButton->setVisible(view == View::Failure);
    stopPairingButton->hide();
    if (pairing) {
        const bool failed = view == View::Failure;
        // The failure text contains markup, which QLabel recognises by itself and draws in red.
        pairingPromptLabel->setText(failed ? trDongle("<font color = 'red'>Pairing Failed</font>") : trDongle("Pairing device..."));
        // The other animation is stopped so that only the one on screen keeps running.
        QMovie *movie = failed ? failureMovie : pairingMovie;
        (failed ? pairingMovie : failureMovie)->stop();
        pairingIconLabel->setMovie(movie);
        movie->start();
    }
}

// If a read brings nothing, both members keep the values of an earlier one.
void UiSettingDongleForm::readPaired()
{
    dongleBT->getPairedDevice(pairedName, pairedAddress);
}

// Derives the suffix from pairedName, so readPaired() must come first. With always set, the signal
// carries true even for an empty suffix; otherwise true requires some text.
void UiSettingDongleForm::reportSuffix(bool always)
{
    deviceSuffix = suffixOf(pairedName);
    emit updateDeviceSuffix(always || !deviceSuffix.isEmpty(), deviceSuffix);
}

void UiSettingDongleForm::clearFields()
{
    for (QLineEdit *e : fields)
        e->clear();
}

// Stores the name and path on every call, but the set-up below runs once, for the first dongle
// name; later calls stop at the check.
void UiSettingDongleForm::onChangeDevice(QString name, QString path)
{
    deviceName = name;
    devicePath = path;
    if (!BluetoothModels::isDongle(name) || initialised)
        return;
    dongleBT->getState(lastDongleState);
    // The paired view is already showing from the constructor, so this branch just fills its
    // labels, while the other one has to switch views.
    if (lastDongleState == IfDongleBT::kPaired) {
        readPaired();
        reportSuffix(true);
        pairedDeviceLabel->setText(pairedName);
        macAddressLabel->setText(pairedAddress);
        state = Paired;
    } else {
        showView(View::Unpaired);
        state = Unpaired;
    }
    initialised = true;
}

void UiSettingDongleForm::on_unpairButton_clicked()
{
    // While the question is open, refresh ticks change nothing, as they act on Paired and Unpaired
    // alone.
    state = AskingUnpair;
    showView(View::UnpairQuestion);
}

void UiSettingDongleForm::on_cancelButton_clicked()
{
    state = Paired;
    showView(View::Paired);
}

void UiSettingDongleForm::on_confirmButton_clicked()
{
    // On failure the question stays on screen, so the user can confirm again or cancel.
    if (dongleBT->unpairDevice() != 0)
        return;
    deviceSuffix.clear();
    emit updateDeviceSuffix(false, QString());
    state = Unpaired;
    refresh.start(kTickMs);
    showView(View::Unpaired);
}

void UiSettingDongleForm::on_scanButton_clicked()
{
    // Left running, the refresh poll would read replies between the scan's records and could use
    // them up. onSwitchToUnScanStatus() starts it again.
    refresh.stop();
    emit switchToDeviceList();
    // The old list is cleared only once the dongle has confirmed the scan.
    if (dongleBT->setScan(1) == 0)
        emit clearBtDeviceList();
}

void UiSettingDongleForm::on_addButton_clicked()
{
    // While this is set, onRefreshDongleSetting() reports the suffix but leaves the view alone, so
    // typing is not interrupted.
    adding = true;
    showView(View::AddressEntry);
    fields[0]->setFocus();
}

void UiSettingDongleForm::on_cancelAddingButton_clicked()
{
    adding = false;
    clearFields();
    showView(View::Unpaired);
}

void UiSettingDongleForm::on_pairButton_clicked()
{
    adding = false;
    QStringList parts;
    for (QLineEdit *e : fields) {
        // One empty field is enough to stop here, before state or view change and before anything
        // is sent.
        if (e->text().isEmpty())
            return;
        parts << e->text();
    }
    const QString address = parts.join(QLatin1Char('-'));
    // Set before the request because on_stopPairingButton_clicked() uses it after a failure to
    // find the way back.
    state = PairingByAddress;
    pairingDeviceMacLabel->setText(address);
    showView(View::PairingByAddress);
    // Success means that the dongle took the request. Whether the device is paired shows later,
    // when the add ticks read the state; the pair timer limits the wait.
    if (dongleBT->pairDevice(address) == 0) {
        add.start(kTickMs);
        pair.start(kPairMs);
    } else {
        showView(View::Failure);
    }
}

// Counterpart of on_pairButton_clicked() for a device from the scan list: it polls with check
// instead of add, and the name is already known.
void UiSettingDongleForm::onPairDevice(QString name, QString mac)
{
    state = PairingListed;
    pairingName = name;
    emit switchToPairingStatus();
    pairingDeviceNameLabel->setText(name);
    showView(View::PairingListed);
    // The scan is switched off first so that its records do not mix with the pairing replies read
    // next.
    dongleBT->setScan(0);
    if (dongleBT->pairDevice(mac) == 0) {
        check.start(kTickMs);
        pair.start(kPairMs);
    } else {
        showView(View::Failure);
    }
}

void UiSettingDongleForm::onRevScanDev(QString name, QString address)
{
    emit sendScanDevice(name, address);
}

void UiSettingDongleForm::onSwitchToUnScanStatus()
{
    refresh.start(kTickMs);
    dongleBT->setScan(0);
}

// Polls until the dongle reports the paired state. The name shown is the one picked from the list,
// while the address and the suffix come from the dongle, so readPaired() has to run before both
// are used.
void UiSettingDongleForm::onCheckTimerTick()
{
    dongleBT->getState(lastDongleState);
    if (lastDongleState != IfDongleBT::kPaired)
        return;
    state = Paired;
    pairedDeviceLabel->setText(pairingName);
    showView(View::Paired);
    readPaired();
    macAddressLabel->setText(pairedAddress);
    reportSuffix(false);
    check.stop();
    pair.stop();
    refresh.start(kTickMs);
}

// Like onCheckTimerTick(), but a typed address brings no name, so the label has to wait for the
// name read from the dongle. The fields are emptied for the next entry.
void UiSettingDongleForm::onAddTimerTick()
{
    dongleBT->getState(lastDongleState);
    if (lastDongleState != IfDongleBT::kPaired)
        return;
    state = Paired;
    readPaired();
    reportSuffix(true);
    pairedDeviceLabel->setText(pairedName);
    macAddressLabel->setText(pairedAddress);
    showView(View::Paired);
    clearFields();
    add.stop();
    pair.stop();
    refresh.start(kTickMs);
}

// The time limit of an attempt. If the device is not paired by now, the dongle is told to drop it
// and the failure view appears; state keeps the kind of attempt, which Retry needs. Stopping the
// pair timer as well keeps the limit from firing again.
void UiSettingDongleForm::onPairTimerTick()
{
    if (state != Paired) {
        dongleBT->unpairDevice();
        showView(View::Failure);
    }
    check.stop();
    add.stop();
    pair.stop();
}

void UiSettingDongleForm::on_retryButton_clicked()
{
    retryButton->hide();
    on_stopPairingButton_clicked();
}

// Also does the work of Retry. An attempt by address returns to the entry with the typed fields
// still filled in, since they are cleared only on success or cancel; one from the list returns to
// the list. In any other state nothing happens.
void UiSettingDongleForm::on_stopPairingButton_clicked()
{
    if (state == PairingByAddress) {
        state = Unpaired;
        showView(View::AddressEntry);
    } else if (state == PairingListed) {
        state = Unpaired;
        emit switchToDeviceList();
        showView(View::Unpaired);
    }
}

// Compares what the form holds with what the dongle reports and acts on a difference. A lost
// pairing is shown at once, while a new one is shown after a delay through refreshSetting.
void UiSettingDongleForm::onRefreshTimerTick()
{
    if (!initialised || !dongleBT || !BluetoothModels::isDongle(deviceName))
        return;
    dongleBT->getState(lastDongleState);
    if (state == Paired && lastDongleState != IfDongleBT::kPaired) {
        deviceSuffix.clear();
        emit updateDeviceSuffix(false, QString());
        state = Unpaired;
        showView(View::Unpaired);
    } else if (state == Unpaired && lastDongleState == IfDongleBT::kPaired) {
        // Changed before the delay starts, so the next tick sees no difference and does not
        // restart the delay.
        state = Paired;
        refreshSetting.start(kRefreshDelayMs);
    }
}

void UiSettingDongleForm::onRefreshDongleSetting()
{
    if (adding) {
        readPaired();
        reportSuffix(false);
        return;
    }
    // The address entry's widgets that are on screen stay there.
    const bool entryShown = currentView == View::AddressEntry;
    // Overwrites currentView, which is why the test for the address entry comes before it.
    showView(View::Paired);
    if (entryShown) {
        for (QWidget *w : std::initializer_list<QWidget *>{addPromptLabel, macAddressFrame, pairButton, cancelAddingButton})
            w->show();
    }
    readPaired();
    // Keeps the name for a listed device in step with the one the dongle reports.
    pairingName = pairedName;
    pairedDeviceLabel->setText(pairedName);
    macAddressLabel->setText(pairedAddress);
    reportSuffix(false);
}

bool UiSettingDongleForm::eventFilter(QObject *watched, QEvent *event)
{
    // Covers all buttons made by addButton(), which installs this filter on them.
    if (qobject_cast<QPushButton *>(watched)) {
        if (event->type() == QEvent::Enter) {
            setAppCursor(Qt::PointingHandCursor);
        } else if (event->type() == QEvent::Leave) {
            // A wait cursor in force for the application is left in place when the pointer leaves
            // a button.
            const QCursor *current = QApplication::overrideCursor();
            if (!current || current->shape() != Qt::WaitCursor)
                setAppCursor(Qt::ArrowCursor);
        }
    }
    return QWidget::eventFilter(watched, event);
}
