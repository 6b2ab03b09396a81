/*
 * Runs a three-page dialog that keeps renewing a pairing attempt while the module is idle.
 * updatePage() picks the page from the link state and may start an attempt; an accepted attempt
 * starts two timers, a one-second check that notices a connection or an early end, and a
 * two-minute limit after which the link is read again. linkState holds the last state stored, and
 * closed bars further attempts once the dialog has ended.
 */
#include "UiBluetoothThirtyEightDialog.h"

#include "AppCursor.h"
#include "BluetoothModels.h"
#include "IfBluetooth.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

namespace {
// Serves as translation context and as object name; the dialog's style selector in the constructor
// spells out the same name and must match it.
const char kContext[] = "UiBluetoothThirtyEightDialog";

QString tr38(const char *source)
{
    return QCoreApplication::translate(kContext, source);
}
} // namespace

UiBluetoothThirtyEightDialog::UiBluetoothThirtyEightDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QLatin1String(kContext));
    setWindowTitle(tr38("Test Bluetooth"));
    setStyleSheet(QStringLiteral("QDialog#UiBluetoothThirtyEightDialog{background-color:rgb(255,255,255);}"));
    setFont(QFont(QStringLiteral("Arial")));
    resize(500, 210);
    const auto label = [this](const char *name, const QString &text, const QRect &place) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(place);
        return l;
    };
    const auto button = [this](const char *name, const char *text, const QRect &place, const QString &sheet) {
        auto *b = new QPushButton(tr38(text), this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(place);
        b->setStyleSheet(sheet);
        // Lets eventFilter() change the cursor over this button.
        b->installEventFilter(this);
        return b;
    };
    promptLabel = label("promptLabel", tr38(BluetoothModels::thirtyEightPromptText()), QRect(30, 60, 440, 60));
    pairedDevicePromptLabel = label("pairedDevicePromptLabel", tr38("Paired device"), QRect(30, 40, 200, 24));
    pairedDeviceLabel = label("pairedDeviceLabel", QString(), QRect(30, 70, 440, 24));
    unpairButton = button("unpairButton", "Unpair", QRect(30, 140, 134, 36),
                          QStringLiteral("QPushButton#unpairButton{color:rgb(33, 33, 33);}"));
    unpairPromptLabel = label("unpairPromptLabel", tr38("Are you sure you want to unpair?"), QRect(30, 60, 440, 24));
    confirmButton = button("confirmButton", "Confirm", QRect(130, 140, 101, 36),
                           QStringLiteral("QPushButton#confirmButton{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth101.png);}"));
    cancelButton = button("cancelButton", "Cancel", QRect(270, 140, 101, 36),
                          QStringLiteral("QPushButton#cancelButton{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth101.png);}"));
    // Nothing is visible until showPage() has been called; page stays at -1 until then.
    for (QWidget *w : std::initializer_list<QWidget *>{promptLabel, pairedDevicePromptLabel, pairedDeviceLabel, unpairButton,
                                                       unpairPromptLabel, confirmButton, cancelButton})
        w->hide();
    connect(&pair, &QTimer::timeout, this, &UiBluetoothThirtyEightDialog::onPairTimerTick);
    connect(&check, &QTimer::timeout, this, &UiBluetoothThirtyEightDialog::onCheckTimerTick);
    bt = new IfBluetooth(this);
    bt->setTransport(IfBluetooth::AudioHid);
    setModal(true);
    QMetaObject::connectSlotsByName(this);
}

// Each of the seven widgets belongs to one page, so a single number settles the visibility of all
// of them.
void UiBluetoothThirtyEightDialog::showPage(int number)
{
    page = number;
    pairedDevicePromptLabel->setVisible(number == ConnectedPage);
    pairedDeviceLabel->setVisible(number == ConnectedPage);
    unpairButton->setVisible(number == ConnectedPage);
    unpairPromptLabel->setVisible(number == UnpairPage);
    confirmButton->setVisible(number == UnpairPage);
    cancelButton->setVisible(number == UnpairPage);
    promptLabel->setVisible(number == PromptPage);
}

// Selects the audio-class HID access before asking. A failed read gives -2, which differs from the
// module's states and from the -1 of a state not yet known.
int UiBluetoothThirtyEightDialog::readLinkState()
{
    bt->reOpenHid(1, kCamera);
    bt->setTransport(IfBluetooth::AudioHid);
    int state = -1;
    return bt->getLinkState(&state, kCamera) == 0 ? state : -2;
}

// The timers start only if the module accepts the request. Starting them again restarts their
// intervals, so an attempt gets its full 120 s.
void UiBluetoothThirtyEightDialog::startAttempt()
{
    if (closed)
        return;
    if (bt->startPairing(kCamera) == 0) {
        pair.start(kPairMs);
        check.start(kCheckMs);
    }
}

// A stored LinkConnected is shown without asking the module. Otherwise the prompt page comes first
// and the module is read; an idle link then starts an attempt, and a failed read leaves linkState
// as it was.
void UiBluetoothThirtyEightDialog::updatePage()
{
    if (linkState == IfBluetooth::LinkConnected) {
        showPage(ConnectedPage);
        return;
    }
    showPage(PromptPage);
    const int state = readLinkState();
    if (state == -2)
        return;
    linkState = state;
    if (state == IfBluetooth::LinkConnected)
        showPage(ConnectedPage);
    else if (state == IfBluetooth::LinkIdle)
        startAttempt();
}

void UiBluetoothThirtyEightDialog::setCurrentDevice(const QString &name)
{
    pairedDeviceLabel->setText(name);
}

// Runs when the two minutes are over and is also called by onCheckTimerTick() when an attempt ends
// early. Stopping the repeating timer makes it act once; startAttempt() sets it going again if the
// link is idle.
void UiBluetoothThirtyEightDialog::onPairTimerTick()
{
    pair.stop();
    if (closed)
        return;
    const int state = readLinkState();
    if (state == IfBluetooth::LinkIdle) {
        linkState = state;
        startAttempt();
    }
}

void UiBluetoothThirtyEightDialog::onCheckTimerTick()
{
    if (closed) {
        check.stop();
        return;
    }
    int state = -1;
    // A failed read changes nothing; the next tick tries again.
    if (bt->getLinkState(&state, kCamera) != 0)
        return;
    if (state == IfBluetooth::LinkOff || state == IfBluetooth::LinkIdle) {
        // Must come before the call below, which may start this timer for a new attempt; stopping
        // it afterwards would end the new checks.
        check.stop();
        onPairTimerTick();
    } else if (state == IfBluetooth::LinkConnected) {
        // The two-minute timer keeps running. When it fires, it starts a new attempt only if the
        // link is idle again by then.
        check.stop();
        linkState = state;
        QString n1, n2, n3, n4;
        // The label keeps its earlier text if the read fails or gives an empty first name.
        if (bt->getPairedDevicesHid(n1, n2, n3, n4, kCamera) == 0 && !n1.isEmpty())
            pairedDeviceLabel->setText(n1);
        showPage(ConnectedPage);
    }
}

void UiBluetoothThirtyEightDialog::on_unpairButton_clicked()
{
    showPage(UnpairPage);
}

void UiBluetoothThirtyEightDialog::on_confirmButton_clicked()
{
    showPage(PromptPage);
    bt->clearPairedDevices(kCamera);
}

void UiBluetoothThirtyEightDialog::on_cancelButton_clicked()
{
    showPage(ConnectedPage);
}

void UiBluetoothThirtyEightDialog::onResetStyleSheet()
{
    restyled = true;
}

void UiBluetoothThirtyEightDialog::onSignalLanguage(int language)
{
    languageIndex = language;
}

void UiBluetoothThirtyEightDialog::stopTimers()
{
    pair.stop();
    check.stop();
}

void UiBluetoothThirtyEightDialog::closeEvent(QCloseEvent *event)
{
    // Set before the base class handles the event, so nothing it triggers can start another
    // attempt. No method sets it back, so a dialog shown again after closing starts none either.
    closed = true;
    stopTimers();
    QDialog::closeEvent(event);
}

// In Qt, reject(), which Escape triggers, arrives here without a close event, so the same shutdown
// is needed in both places.
void UiBluetoothThirtyEightDialog::done(int result)
{
    closed = true;
    stopTimers();
    QDialog::done(result);
}

bool UiBluetoothThirtyEightDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == confirmButton || watched == cancelButton || watched == unpairButton) {
        if (event->type() == QEvent::Enter) {
            setAppCursor(Qt::PointingHandCursor);
        } else if (event->type() == QEvent::Leave) {
            // Leaving a button must not remove a wait cursor that is in force for the whole
            // application; any other shape goes back to the arrow.
            const QCursor *current = QApplication::overrideCursor();
            if (!current || current->shape() != Qt::WaitCursor)
                setAppCursor(Qt::ArrowCursor);
        }
    }
    return QDialog::eventFilter(watched, event);
}
