/*
 * Runs a pairing dialog on three timers. The state timer refreshes the device names from
 * construction until the dialog ends. Manual pairing starts the other two: one limits the
 * attempt's length, the other looks for an early end. Subclasses build the labels and buttons
 * through the helpers here and supply the name refresh, while requests go through bt, which is
 * either the dialog's own object or one set from outside.
 */
#include "BluetoothPairingDialog.h"

#include "AppCursor.h"
#include "IfBluetooth.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

namespace {
const char kButtonImage[] = "buttonWidth212";
}

BluetoothPairingDialog::BluetoothPairingDialog(QWidget *parent, const char *objectName, int pairPeriod)
    : QDialog(parent), pairMs(pairPeriod)
{
    setObjectName(QLatin1String(objectName));
    setWindowTitle(QStringLiteral("Dialog"));
    setStyleSheet(QStringLiteral("QDialog#%1{background-color:rgb(255,255,255);}").arg(QLatin1String(objectName)));
    setFont(QFont(QStringLiteral("Arial")));
    own = new IfBluetooth(this);
    // bt is the object in use and own the fallback, so setBluetooth(nullptr) can return to it.
    bt = own;
    movie = new QMovie(QStringLiteral(":/images/bin/images/bluetoothPairing.gif"), QByteArray(), this);
    connect(&pair, &QTimer::timeout, this, &BluetoothPairingDialog::onPairTimerTick);
    connect(&check, &QTimer::timeout, this, &BluetoothPairingDialog::onCheckTimerTick);
    connect(&state, &QTimer::timeout, this, &BluetoothPairingDialog::onStateTimerTick);
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::WindowModal);
    // The first tick needs the event loop and comes after kStateMs. By then the subclass must have
    // created currentFirstDeviceLabel, which the tick uses without a null check.
    state.start(kStateMs);
}

BluetoothPairingDialog::~BluetoothPairingDialog() = default;

QString BluetoothPairingDialog::text(const char *source) const
{
    // metaObject() is virtual, so a subclass with Q_OBJECT has its texts looked up under its own
    // class name.
    return QCoreApplication::translate(metaObject()->className(), source);
}

QPushButton *BluetoothPairingDialog::addButton(const char *name, const char *label, const QRect &place)
{
    auto *b = new QPushButton(text(label), this);
    // The name must be set before setButtonImage, whose style rule selects the button by it.
    b->setObjectName(QLatin1String(name));
    b->setGeometry(place);
    setButtonImage(b, false);
    watchButton(b);
    return b;
}

QLabel *BluetoothPairingDialog::addLabel(const char *name, const QString &content, const QRect &place)
{
    auto *l = new QLabel(content, this);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(place);
    return l;
}

void BluetoothPairingDialog::setButtonImage(QPushButton *button, bool pressed)
{
    // For manualButton pressed, the selector is QPushButton#manualButton and the image
    // buttonWidth212-dn.png; released, the "-dn" is dropped.
    button->setStyleSheet(QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/%2%3.png);}")
                              .arg(button->objectName(), QLatin1String(kButtonImage),
                                   pressed ? QStringLiteral("-dn") : QString()));
}

void BluetoothPairingDialog::watchButton(QPushButton *button)
{
    button->installEventFilter(this);
}

void BluetoothPairingDialog::setBluetooth(IfBluetooth *bluetooth)
{
    bt = bluetooth ? bluetooth : own;
}

void BluetoothPairingDialog::setCurrentDevice(const QString &name)
{
    currentFirstDeviceLabel->setText(name);
}

void BluetoothPairingDialog::onStateTimerTick()
{
    // The slots are public and can be called without a timer, so stopping the timers is not enough
    // to keep a closed dialog silent.
    if (closed)
        return;
    int link = -1;
    // The result can be ignored: getLinkState writes only after a good read, so a failure leaves
    // -1, which falls outside 0 to 2.
    bt->getLinkState(&link, kCamera);
    if (link >= 0 && link <= 2)
        currentFirstDeviceLabel->setText(text("No bluetooth device is paired."));
    else
        refreshCurrentNames(); // connected, or a failed read
    refreshRemembered();
}

void BluetoothPairingDialog::on_manualButton_clicked()
{
    if (closed)
        return;
    bluetoothPairingLabel->show();
    bluetoothPairingLabel->setMovie(movie);
    movie->start();
    // The timers run only if the module accepted the request. A second click during an attempt
    // restarts both periods.
    if (bt->startPairing(kCamera) == 0) {
        pair.start(pairMs);
        check.start(kCheckMs);
    }
}

void BluetoothPairingDialog::onCheckTimerTick()
{
    if (closed)
        return;
    // A failed read counts as still pairing: the attempt goes on until a later check succeeds or
    // the pair timer fires.
    if (bt->getLinkState(&lastLinkState, kCamera) == 0 && lastLinkState != IfBluetooth::LinkPairing) {
        check.stop();
        pair.stop();
        bluetoothPairingLabel->hide();
    }
}

void BluetoothPairingDialog::onPairTimerTick()
{
    // A QTimer repeats by default; stopping it here makes the attempt's period a single shot.
    pair.stop();
    bluetoothPairingLabel->hide();
}

void BluetoothPairingDialog::on_abortButton_clicked()
{
    // The hook runs while the timers are active and closed is still false. reject() then passes
    // through done(), which sets closed and stops the timers once more, without effect.
    beforeAbort();
    stopTimers();
    reject();
}

void BluetoothPairingDialog::stopTimers()
{
    pair.stop();
    check.stop();
    state.stop();
}

// The window's close button and Escape end the dialog's polling as well:
// a hidden dialog must not keep the module in pairing mode or keep asking it.
void BluetoothPairingDialog::closeEvent(QCloseEvent *event)
{
    closed = true;
    stopTimers();
    QDialog::closeEvent(event);
}

void BluetoothPairingDialog::done(int result)
{
    // Nothing sets closed back to false, so polling and manual pairing stay off if this object is
    // shown again.
    closed = true;
    stopTimers();
    QDialog::done(result);
}

void BluetoothPairingDialog::onResetStyleSheet()
{
    restyled = true;
}

void BluetoothPairingDialog::onSignalLanguage(int language)
{
    languageIndex = language;
}

void BluetoothPairingDialog::on_manualButton_pressed()
{
    setButtonImage(manualButton, true);
}

void BluetoothPairingDialog::on_manualButton_released()
{
    setButtonImage(manualButton, false);
}

void BluetoothPairingDialog::on_abortButton_pressed()
{
    setButtonImage(abortButton, true);
}

void BluetoothPairingDialog::on_abortButton_released()
{
    setButtonImage(abortButton, false);
}

bool BluetoothPairingDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (qobject_cast<QPushButton *>(watched)) {
        if (event->type() == QEvent::Enter)
            setAppCursor(Qt::PointingHandCursor);
        else if (event->type() == QEvent::Leave)
            setAppCursor(Qt::ArrowCursor);
    }
    // Hovering is only observed; the event is passed on so that the button still handles it.
    return QDialog::eventFilter(watched, event);
}
