/*
 * Drives two device jobs from one dialog: a record-and-play microphone test and a dump of audio
 * data to a file. The test is a chain of callbacks, from Start through a one-second wait, a beep,
 * ten seconds of recording and a second beep to playback, with both buttons disabled until it ends
 * or fails. The dump runs beside two timers, one for the countdown and one as a time limit. Its
 * message boxes share a single static slot, which also keeps a second dump from starting while one
 * of them is on screen.
 */
#include "UiSpeakerphoneDialog.h"

#include "IfSpeakerPhone.h"
#include "PhoneModels.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "UserQuestions.h"

#include "LogCategories.h"
#include "system/Paths.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {
constexpr int kWaitBeforeRecordingMs = 1000;
constexpr int kRecordingMs = 10000;
constexpr int kDumpTickMs = 1000;
const char kImages[] = ":/images/bin/images/";

// One box for every dialog of the class: the countdown, then the outcome.
QPointer<QMessageBox> &sharedDumpBox()
{
    // Boxes delete themselves on close, and the QPointer turns null when that happens, so a box
    // the user has closed is not reached through a stale pointer.
    static QPointer<QMessageBox> box;
    return box;
}

QString countdownText(int seconds)
{
    return QStringLiteral("We will gather some audio information,\nPlease wait a few minutes.\nRecording time remaining (%1)")
        .arg(seconds);
}
} // namespace

UiSpeakerphoneDialog::UiSpeakerphoneDialog(QWidget *parent, const QString &, const QString &name)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("UiSpeakerphoneDialog"));
    setWindowModality(Qt::WindowModal);
    buildForm();
    audioDumpLabel->hide();
    speakerPhone = new IfSpeakerPhone(QString(), QString(), 255);
    connect(speakerPhone, &IfSpeakerPhone::finishRecording, this, &UiSpeakerphoneDialog::onRecordFinish);
    connect(speakerPhone, &IfSpeakerPhone::finishPlayering, this, &UiSpeakerphoneDialog::onPlayFinish);
    connect(speakerPhone, &IfSpeakerPhone::finishDumpFile, this, &UiSpeakerphoneDialog::onDumpFinish);
    connect(speakerPhone, &IfSpeakerPhone::updateVolume, this, &UiSpeakerphoneDialog::onUpdateVolume);
    // This timer repeats by itself; onWaitTimerTick stops it after the first tick.
    waitTimer.setInterval(kWaitBeforeRecordingMs);
    connect(&waitTimer, &QTimer::timeout, this, &UiSpeakerphoneDialog::onWaitTimerTick);
    dumpTimeoutTimer.setSingleShot(true);
    dumpTimeoutTimer.setInterval(IfSpeakerPhone::kDumpLimitMs);
    connect(&dumpTimeoutTimer, &QTimer::timeout, this, &UiSpeakerphoneDialog::onDumpTimeout);
    dumpTickTimer.setInterval(kDumpTickMs);
    connect(&dumpTickTimer, &QTimer::timeout, this, &UiSpeakerphoneDialog::onDumpRec);
    // A rename of onUpdateVolume must be repeated in this string, which the compiler does not
    // check.
    if (UVCZirPtr zir = getUVCZirInstance(255))
        connect(zir.get(), SIGNAL(updateVolume(int)), this, SLOT(onUpdateVolume(int)));

    picture = PhoneModels::testPicture(name);
    // An empty name keeps the general picture set in buildForm.
    if (!picture.isEmpty())
        label->setPixmap(QPixmap(QLatin1String(kImages) + picture));
    if (PhoneModels::hasWidePicture(name)) {
        label->setGeometry(20, 40, 200, 32);
        // The text box is cut by 60 to 390, so that it ends at 230 + 390 = 620, inside the fixed
        // width of 635.
        label_2->setGeometry(230, 20, 450 - 60, 90);
    } else {
        label->setGeometry(20, 20, 125, 123);
        label_2->setGeometry(160, 20, 450, 90);
    }
    deviceName = name;
}

UiSpeakerphoneDialog::~UiSpeakerphoneDialog()
{
    delete speakerPhone;
}

void UiSpeakerphoneDialog::buildForm()
{
    setWindowTitle(tr("Dialog"));
    setFixedSize(635, 271);
    setStyleSheet(QStringLiteral("QDialog#UiSpeakerphoneDialog{background-color:rgb(255,255,255);}"));
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setPixmap(QPixmap(QStringLiteral(":/images/bin/images/speakerphone.png")));
    label_2 = new QLabel(this);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setFont(QFont(QStringLiteral("Arial"), 11));
    label_2->setWordWrap(true);
    label_2->setText(tr("1. Press the [Start] button\n2. Record a 10 seconds message after the tone.\n\nIt will be playback to test microphone functionality."));
    volumeLabel = new QLabel(this);
    volumeLabel->setObjectName(QStringLiteral("volumeLabel"));
    volumeLabel->setGeometry(160, 120, 300, 40);
    volumeLabel->hide();
    startButton = new QPushButton(tr("Start"), this);
    startButton->setObjectName(QStringLiteral("startButton"));
    startButton->setFont(QFont(QStringLiteral("Arial"), 10));
    startButton->setGeometry(300, 210, 150, 35);
    finishButton = new QPushButton(tr("Abort Diagnostic"), this);
    finishButton->setObjectName(QStringLiteral("finishButton"));
    finishButton->setFont(QFont(QStringLiteral("Arial"), 10));
    finishButton->setGeometry(465, 210, 150, 35);
    audioDumpLabel = new QLabel(tr("<a href>Audio Dump</a>"), this);
    audioDumpLabel->setObjectName(QStringLiteral("audioDumpLabel"));
    audioDumpLabel->setFont(QFont(QStringLiteral("Arial")));
    audioDumpLabel->setGeometry(20, 220, 120, 20);
    // Bound by hand, so connectSlotsByName should not be added here: it could make one click run
    // its slot twice.
    connect(startButton, &QPushButton::clicked, this, &UiSpeakerphoneDialog::on_startButton_clicked);
    connect(finishButton, &QPushButton::clicked, this, &UiSpeakerphoneDialog::on_finishButton_clicked);
    connect(audioDumpLabel, &QLabel::linkActivated, this, &UiSpeakerphoneDialog::on_audioDumpLabel_linkActivated);
}

QMessageBox *UiSpeakerphoneDialog::dumpBox()
{
    return sharedDumpBox().data();
}

// ---- the record-and-play test ----

void UiSpeakerphoneDialog::setButtonsEnabled(bool on)
{
    startButton->setEnabled(on);
    finishButton->setEnabled(on);
}

void UiSpeakerphoneDialog::on_startButton_clicked()
{
    waitTimer.start();
    setButtonsEnabled(false);
}

// Common end for a failed recording or playback: clears the level and enables the buttons that
// Start had disabled.
void UiSpeakerphoneDialog::unplugWarning()
{
    UserQuestions::message(this, UserQuestions::Icon::Warning, tr("Warning"), tr("The speakerphone is unplug, please plug in\n"));
    onUpdateVolume(0);
    setButtonsEnabled(true);
}

void UiSpeakerphoneDialog::onWaitTimerTick()
{
    QApplication::beep();
    waitTimer.stop();
    onUpdateVolume(0);
    volumeLabel->show();
    if (!speakerPhone) {
        unplugWarning();
        return;
    }
    const QString path = IfSpeakerPhone::recordingPath();
    const bool connectedModel = speakerphoneConnected && PhoneModels::recordsWhenConnected(deviceName);
    // IfSpeakerPhone's calls differ in what they return: 0 means started for a recording, 1 for
    // playing, and -1 means failure for a dump. The first attempt is for a connected model that
    // PhoneModels lists for it; if that is skipped or fails, another is made when at least one
    // speakerphone is counted.
    bool started = connectedModel && speakerPhone->startRecording(kRecordingMs, path) == 0;
    if (!started && speakerPhone->getSpeakerphoneCount(255) >= 1)
        started = speakerPhone->startRecording(kRecordingMs, path) == 0;
    if (!started)
        unplugWarning();
}

void UiSpeakerphoneDialog::onRecordFinish()
{
    QApplication::beep();
    volumeLabel->hide();
    // On success the buttons stay disabled until onPlayFinish.
    if (speakerPhone && speakerPhone->startPlaying(IfSpeakerPhone::recordingPath()) == 1)
        return;
    unplugWarning();
}

void UiSpeakerphoneDialog::onPlayFinish()
{
    onUpdateVolume(0);
    setButtonsEnabled(true);
}

void UiSpeakerphoneDialog::onUpdateVolume(int level)
{
    // The level is part of the picture's file name, so level 3 loads vol3.png; the property keeps
    // the number readable from the label.
    volumeLabel->setPixmap(QPixmap(QStringLiteral(":/images/bin/images/volume/vol%1.png").arg(level)));
    volumeLabel->setProperty("level", level);
}

void UiSpeakerphoneDialog::on_finishButton_clicked()
{
    reject();
}

// ---- the audio dump ----

void UiSpeakerphoneDialog::on_audioDumpLabel_linkActivated(const QString &)
{
    on_dumpButton_clicked(0);
}

void UiSpeakerphoneDialog::on_dumpButton_clicked(int zirId)
{
    if (!speakerPhone)
        return;
    const QString folder = Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/AudioDump");
    QDir().mkpath(folder);
    const QString file = UserQuestions::saveFileName(this, tr("Save dump file"), folder, tr("Dump file(*.dat)"));
    if (file.isEmpty())
        return;
    // Checked after the file chooser, so a box opened by another dialog in the meantime stops this
    // dump too. An outcome still on screen counts as well.
    if (sharedDumpBox())
        return;
    // Started before the box and the timers, so a refusal leaves nothing to undo.
    if (speakerPhone->startDump(file, zirId) == -1) {
        UserQuestions::message(this, UserQuestions::Icon::Warning, tr("Warning"),
                               tr("Gather audio information fail,\n Please try again!"));
        return;
    }
    dumpCountdown = kDumpCountdown;
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Warning"), countdownText(dumpCountdown), QMessageBox::NoButton,
                                nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    sharedDumpBox() = box;
    dumpTimeoutTimer.start();
    dumpTickTimer.start();
    // Shown without a nested event loop: the dump and the timers drive it.
    box->show();
    box->raise();
}

void UiSpeakerphoneDialog::onDumpRec()
{
    // Closing the countdown does not end the dump; the ticks just find no box, and the outcome is
    // still shown later.
    QMessageBox *box = sharedDumpBox();
    if (!box)
        return;
    // The test uses the value before the decrement: from 3, the ticks show 2, then 1, and the
    // third switches to the writing text. The time limit keeps running after that, so it covers
    // the writing too.
    const int before = dumpCountdown--;
    if (before < 2) {
        box->setText(QStringLiteral("Record complete! Writing..."));
        dumpTickTimer.stop();
    } else {
        box->setText(countdownText(dumpCountdown));
    }
}

void UiSpeakerphoneDialog::onDumpTimeout()
{
    // The device took too long: the dump is given up and its file removed.
    if (speakerPhone && speakerPhone->isDumping())
        speakerPhone->abandonDump();
    else
        onDumpFinish(false);
}

void UiSpeakerphoneDialog::onDumpFinish(bool fileWritten)
{
    // Both timers stop before the outcome box takes the shared slot; a late tick would write
    // countdown text into it.
    dumpTimeoutTimer.stop();
    dumpTickTimer.stop();
    qCDebug(lcCamera, "onDumpFinish");
    if (QMessageBox *box = sharedDumpBox()) {
        // The slot is emptied before the box is closed and deleted, so nothing that runs on
        // closing finds it there.
        sharedDumpBox() = nullptr;
        box->reject();
        delete box;
    }
    showDumpOutcome(fileWritten);
}

void UiSpeakerphoneDialog::showDumpOutcome(bool fileWritten)
{
    auto *box = fileWritten
                    ? new QMessageBox(QMessageBox::Information, tr("Warning"), tr("Gather audio information success!"),
                                      QMessageBox::Ok, nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint)
                    : new QMessageBox(QMessageBox::Warning, tr("Warning"), tr("Gather audio information fail,\n Please try again!"),
                                      QMessageBox::Ok, nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    sharedDumpBox() = box;
    // Deletion on close comes later, from the event loop, so the slot is emptied at once to let a
    // new dump begin; the comparison protects a newer box that has taken the slot.
    connect(box, &QMessageBox::finished, box, [box] {
        if (sharedDumpBox() == box)
            sharedDumpBox() = nullptr;
    });
    box->show();
}

// ---- keys and looks ----

void UiSpeakerphoneDialog::keyPressEvent(QKeyEvent *event)
{
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+D does not count. The label starts hidden,
    // and this is what brings it out.
    if (event->key() == Qt::Key_D && event->modifiers() == Qt::ControlModifier && PhoneModels::offersAudioDump(deviceName)) {
        audioDumpLabel->setVisible(!audioDumpLabel->isVisible());
        return;
    }
    // No other key, Escape included, acts on the dialog.
    event->accept();
}

void UiSpeakerphoneDialog::onResetStyleSheet()
{
    label_2->setStyleSheet(QStringLiteral("QLabel#label_2{color:rgb(0, 0, 0); font-size: 8pt;}"));
}

void UiSpeakerphoneDialog::onSignalLanguage(int language)
{
    // Other language values leave the present sheet alone.
    if (language == 0 || language == 1)
        label_2->setStyleSheet(QStringLiteral("QLabel#label_2{color:rgb(33,33,33); font-size: 8pt;}"));
}

void UiSpeakerphoneDialog::onSetSpeakerphoneStatus(bool connected)
{
    // Takes effect at the next onWaitTimerTick; a recording already running is not touched.
    speakerphoneConnected = connected;
}
