/*
 * Leads the user through an auto-tune in three stages: a question, a three-second countdown, and a
 * progress display polled from the device once a second. Yes starts waitTimer, whose third tick
 * starts the tuning and hands over to checkTimer. Polling ends with a final result, the check
 * limit, a removal or the user leaving. The one remaining button serves as Abort and later as OK,
 * and every exit rejects the dialog.
 */
#include "UiAutoTuneDialog.h"

#include "IfPhone.h"
#include "UVCZirRegistry.h"
#include "UiCountDownForm.h"
#include "UiScale.h"
#include "UserQuestions.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
constexpr int kTickMs = 1000;
// Only these two results are final; with any other value polling goes on until the check limit.
constexpr int kDone = 0;
constexpr int kTooNoisy = -1;
const QString kButtonSheet = QStringLiteral(
    "QPushButton{border-image:url(:/images/bin/images/buttonWidth212.png);}"
    "QPushButton:pressed{border-image:url(:/images/bin/images/buttonWidth212-dn.png);}");
} // namespace

UiAutoTuneDialog::UiAutoTuneDialog(QWidget *parent, const QString &, const QString &)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("UiAutoTuneDialog"));
    setWindowModality(Qt::WindowModal);
    buildForm();
    // Has no parent, so the destructor deletes it.
    phone = new IfPhone(nullptr, 255);
    waitTimer.setInterval(kTickMs);
    checkTimer.setInterval(kTickMs);
    connect(&waitTimer, &QTimer::timeout, this, &UiAutoTuneDialog::onWaitTimerTick);
    connect(&checkTimer, &QTimer::timeout, this, &UiAutoTuneDialog::onCheckTimerTick);
}

UiAutoTuneDialog::~UiAutoTuneDialog()
{
    delete phone;
}

void UiAutoTuneDialog::buildForm()
{
    setWindowTitle(tr("Dialog"));
    resize(500, 439);
    setStyleSheet(QStringLiteral("QDialog#UiAutoTuneDialog{background-color:rgb(255,255,255);}"));
    captionLabel = new QLabel(tr("Auto Tune Speakerphone"), this);
    captionLabel->setObjectName(QStringLiteral("captionLabel"));
    QFont caption(QStringLiteral("Arial"), 14);
    caption.setBold(true);
    captionLabel->setFont(caption);
    captionLabel->setGeometry(25, 30, 450, 30);
    promptLabel = new QLabel(tr("During tuning process, please minimize any noise or speech.\nDo you want to start Auto Tune?"), this);
    promptLabel->setObjectName(QStringLiteral("promptLabel"));
    promptLabel->setFont(QFont(QStringLiteral("Arial"), 11));
    promptLabel->setWordWrap(true);
    promptLabel->setGeometry(25, 90, 450, 120);
    autoTuneProgressBar = new QProgressBar(this);
    autoTuneProgressBar->setObjectName(QStringLiteral("autoTuneProgressBar"));
    autoTuneProgressBar->setGeometry(25, 250, 450, 23);
    autoTuneProgressBar->setValue(0);
    // Shown only once the countdown is over.
    autoTuneProgressBar->hide();
    abortButton = new QPushButton(tr("Abort"), this);
    abortButton->setObjectName(QStringLiteral("abortButton"));
    abortButton->setGeometry(25, 370, 212, 35);
    okButton = new QPushButton(tr("Yes"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setGeometry(263, 370, 212, 35);
    for (QPushButton *b : {abortButton, okButton}) {
        b->setFont(QFont(QStringLiteral("Arial"), 11));
        b->setStyleSheet(kButtonSheet);
    }
    // Connects the click slots by object name, so the buttons must be named before this call.
    QMetaObject::connectSlotsByName(this);
}

void UiAutoTuneDialog::on_okButton_clicked()
{
    waitTimer.start();
    // Created on first use and kept as a child of the dialog; the connections are made only here,
    // so they are not doubled.
    if (!countDownForm) {
        countDownForm = new UiCountDownForm(this);
        connect(this, &UiAutoTuneDialog::updateWaitSecond, countDownForm, &UiCountDownForm::onUpdateWaitSecond);
        connect(this, &UiAutoTuneDialog::resetStyleSheet, countDownForm, &UiCountDownForm::onResetStyleSheet);
        countDownForm->setGeometry(0, 0, 500, 439);
    }
    // The form did not exist when onResetStyleSheet ran, so scaling and styling are caught up on
    // here.
    if (styleSheetReset) {
        scaleCountDownDialogWidgets();
        emit resetStyleSheet();
    }
    countDownForm->show();
    // Shows 3 at once, as the first tick comes only a second later.
    emit updateWaitSecond(3);
}

// Counting from 0, the first tick shows 2 and the second shows 1. The third starts the tuning,
// about three seconds after the click.
void UiAutoTuneDialog::onWaitTimerTick()
{
    const int before = tickCount++;
    if (before == 0 || before == 1) {
        emit updateWaitSecond(2 - before);
        return;
    }
    if (before != 2)
        return;
    if (countDownForm)
        countDownForm->hide();
    waitTimer.stop();
    promptLabel->setText(tr("Please minimize any noise or speech.\n"));
    autoTuneProgressBar->show();
    okButton->hide();
    // Takes over the place of the hidden Yes button and stays hidden itself until the tuning has
    // an outcome.
    abortButton->move(okButton->pos());
    abortButton->hide();
    checks = 0;
    checkTimer.start();
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    // Changing the window flags hides a window in Qt, so it has to be shown again.
    show();
    // Comes last so that a refused start finds the tuning layout in place: tuningDidNotFinish then
    // stops the timer and brings the button back.
    if (phone->startAutoTune() != 0)
        tuningDidNotFinish();
}

void UiAutoTuneDialog::onCheckTimerTick()
{
    int progress = 0;
    // A failed read shows as 0 but still counts as a check, so a device that stops answering runs
    // into the limit.
    if (phone->getAutoTuneProgress(&progress) != 0)
        progress = 0;
    autoTuneProgressBar->setValue(progress);
    ++checks;
    if (progress >= 100) {
        // 1 is neither of the final results, so a failed read simply leads to another check.
        int result = 1;
        if (phone->getAutoTuneResult(&result) != 0)
            result = 1; // read failed: not finished
        if (result == kTooNoisy) {
            abortButton->show();
            UserQuestions::message(this, UserQuestions::Icon::Warning, tr("Warning"),
                                   tr("Too much noise, please minimize noise or speech during Auto Tune.   "));
            phone->stopAutoTune();
            checkTimer.stop();
            reject();
            return;
        }
        if (result == kDone) {
            promptLabel->setText(tr("Process is completed.\n"));
            // The dialog stays open on success. OK is still abortButton, so pressing it runs
            // stopAll and reject like an abort.
            abortButton->setText(tr("OK"));
            abortButton->show();
            checkTimer.stop();
            return;
        }
    }
    // Also reached at 100 percent without a final result, which keeps the wait bounded. Checks are
    // a second apart, so the limit is roughly in seconds.
    if (checks >= kCheckLimit)
        tuningDidNotFinish();
}

// The device gave no final result in time (or refused to start): it is told
// to stop and the user gets the button back.
void UiAutoTuneDialog::tuningDidNotFinish()
{
    checkTimer.stop();
    phone->stopAutoTune();
    promptLabel->setText(tr("Auto Tune did not finish, please try again.\n"));
    abortButton->show();
}

// Sends the stop command whatever the stage, even when the user leaves before any tuning has
// begun.
void UiAutoTuneDialog::stopAll()
{
    waitTimer.stop();
    checkTimer.stop();
    phone->stopAutoTune();
}

void UiAutoTuneDialog::on_abortButton_clicked()
{
    stopAll();
    reject();
}

void UiAutoTuneDialog::closeEvent(QCloseEvent *event)
{
    stopAll();
    reject();
    event->accept();
}

void UiAutoTuneDialog::onHaloRemoved()
{
    if (removalHandled)
        return;
    // Set before the message, so a second removal notice arriving while it is up does not open
    // another.
    removalHandled = true;
    UserQuestions::message(this, UserQuestions::Icon::Critical, tr("Error"),
                           tr("Halo61 has been removed, the process stopped.   "));
    stopAll();
    reject();
}

void UiAutoTuneDialog::onResetStyleSheet()
{
    captionLabel->setStyleSheet(QStringLiteral("QLabel#captionLabel{color:rgb(0, 0, 0);}"));
    promptLabel->setStyleSheet(QStringLiteral("QLabel#promptLabel{color:rgb(0, 0, 0);}"));
    // Remembered for the countdown form, which is created later and gets its style on the Yes
    // click.
    styleSheetReset = true;
}

// Does nothing on a normal screen or before the form exists. Position and size grow by the same
// factor, each truncated to whole pixels.
void UiAutoTuneDialog::scaleCountDownDialogWidgets()
{
    if (!UVCZirRegistry::instance()->largeScreen || !countDownForm)
        return;
    countDownForm->resize(int(countDownForm->width() * kLargeScreenFactor), int(countDownForm->height() * kLargeScreenFactor));
    countDownForm->move(int(countDownForm->x() * kLargeScreenFactor), int(countDownForm->y() * kLargeScreenFactor));
    const double u = getUiScaleFactor();
    // Stays empty at a UI scale of exactly 1.0. Otherwise it maps a number to that number times
    // 1.305 times kLargeScreenFactor, divided by the scale: 10 at scale 1.5 gives 8.7 times the
    // factor, truncated.
    std::function<int(int)> limit;
    if (u != 1.0)
        limit = [u](int p) { return int(p * 0.9 * 1.45 * kLargeScreenFactor / u); };
    scaleDescendants(countDownForm, limit);
}
