/*
 * Shows the state of a connected speakerphone and opens the tools for it. The timer, a device
 * change and a finished firmware update all lead to onUpdateAudioUi, which picks a State, shows
 * the widgets for it and sets the connection picture from what the device reports. Dialogs learn
 * the current look and language through this form's own signals, so each is connected before the
 * signals are emitted. Troubleshooting collects its files in a temporary folder and packs them on
 * a worker thread.
 */
#include "UiDiagnosticHaloForm.h"

#include "IfBluetooth.h"
#include "UiInfoForm.h"

#include "AppCursor.h"
#include "IfDiagnostic.h"
#include "IfPhone.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "TroubleshootingBundle.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "UiAutoTuneDialog.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiResetPasswordDialog.h"
#include "UiScale.h"
#include "UiSpeakerphoneDialog.h"
#include "UserQuestions.h"

#include "LogCategories.h"
#include "PhoneModels.h"
#include "system/Paths.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMetaMethod>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtConcurrent>

#include <memory>

namespace {

// How long the bundle waits for the camera's first picture.
constexpr int kBundlePictureWaitMs = 10000;
constexpr int kAutoTuneFirstField = 4;

// The rule selects by object name, so it has no effect on a label whose object name differs from
// the name given here.
QString labelSheet(const QString &name, const QString &file)
{
    return QStringLiteral("QLabel#%1{border-image:url(:/images/bin/images/%2);}").arg(name, file);
}

// The extra text lands inside the braces after the picture, so it must be complete declarations
// such as "font-size: 8pt;".
QString buttonSheet(const QString &name, const QString &file, const QString &extra = QString())
{
    return QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/%2);%3}")
        .arg(name, file, extra);
}

// A zero-padded text of at most n bytes up to its first zero byte.
QString paddedText(const char *bytes, int n)
{
    // The length search stops at n, so an array filled to its end without a zero byte is not read
    // past it.
    return QString::fromLatin1(bytes, int(qstrnlen(bytes, size_t(n))));
}

// Scales from the current size, so a second call on the same widget would enlarge it again.
// Callers run it once on a freshly made dialog or guard it with a flag.
void scaleTree(QWidget *target, bool adjustFonts)
{
    target->resize(int(target->width() * kLargeScreenFactor), int(target->height() * kLargeScreenFactor));
    // Stays empty when fonts are not to be adjusted or the UI scale is 1.0. Otherwise it
    // multiplies by 0.9 * 1.45 = 1.305 and the large-screen factor, then divides by the UI scale:
    // with a UI scale of 1.5, 10 becomes 8.7 times the large-screen factor, cut to a whole number.
    std::function<int(int)> limit;
    const double f = getUiScaleFactor();
    if (adjustFonts && f != 1.0)
        limit = [f](int p) { return int(p * 0.9 * 1.45 * kLargeScreenFactor / f); };
    scaleDescendants(target, limit);
}

} // namespace

// The order matters: buildForm makes the widgets that the event filter and onUpdateUiContent use,
// and phone has to exist before a refresh can query it.
UiDiagnosticHaloForm::UiDiagnosticHaloForm(QWidget *parent)
    : QWidget(parent)
{
    buildForm();
    movie = new QMovie(QStringLiteral(":/images/bin/images/powerBank.gif"), QByteArray(), this);
    phone = new IfPhone(nullptr, 255);
    diagnostic = new IfDiagnostic;
    for (QPushButton *b : {getProcessButton, testSpeakerphoneButton, autoTuneSpeakerphoneButton, updateButton,
                           resetPasswordButton, infoButton})
        b->installEventFilter(this);
    onUpdateUiContent();
    timer.setInterval(kRefreshMs);
    connect(&timer, &QTimer::timeout, this, &UiDiagnosticHaloForm::onTimerUpdateAudioUi);
    timer.start();
    deviceName = PhoneModels::firstDiagnosticName();
    devicePath.clear();
    // Runs last because onUpdateUiContent sets fixed geometries for some widgets; scaling before
    // it would be undone for those.
    scaleUpdateWidgets();
}

UiDiagnosticHaloForm::~UiDiagnosticHaloForm()
{
    // No refresh may start while the objects it uses are being deleted.
    timer.stop();
    // Both dialogs are children of this form and would otherwise live until the QWidget base is
    // destroyed, after the form's members, among them the downloader that the update dialog is
    // connected to. Deleting a null pointer is harmless, so a dialog that was not opened needs no
    // check.
    delete firmwareUpdateDialog.data();
    delete autoTune.data();
    delete phone;
    delete diagnostic;
}

// The object name serves twice: the style rule selects by it, and connectSlotsByName finds the
// label through it.
QLabel *UiDiagnosticHaloForm::makeLabel(const QString &name, const QString &text, const QRect &geometry)
{
    auto *l = new QLabel(text, this);
    l->setObjectName(name);
    l->setGeometry(geometry);
    l->setFont(QFont(QStringLiteral("Arial"), 10));
    l->setStyleSheet(QStringLiteral("QLabel#%1{color:rgb(33, 33, 33);}").arg(name));
    return l;
}

QPushButton *UiDiagnosticHaloForm::makeButton(const QString &name, const QString &text, const QRect &geometry)
{
    auto *b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setFlat(true);
    b->setFont(QFont(QStringLiteral("Arial"), 10));
    return b;
}

// Builds the widgets in the small layout. Texts and geometries here are starting values;
// onUpdateUiContent and the refresh methods replace many of them.
void UiDiagnosticHaloForm::buildForm()
{
    setWindowTitle(tr("Form"));
    resize(500, 338);
    setStyleSheet(QStringLiteral("background-color:white;"));
    connectionLabel = makeLabel("connectionLabel", QString(), QRect(0, 0, 500, 150));
    for (const char *name : {"pairExternalDeviceLabel", "twoPairExternalDeviceLabel"}) {
        QLabel *l = makeLabel(QLatin1String(name), QString(), QRect(0, 0, 0, 0));
        l->setStyleSheet(labelSheet(QLatin1String(name), "connectionAudio.png"));
        l->hide();
    }
    haloStatusLabel = makeLabel("haloStatusLabel", QString(), QRect(172, 1, 20, 20));
    powerBankLabel = makeLabel("powerBankLabel", QString(), QRect(153, 89, 30, 60));
    phoneStatusLabel = makeLabel("phoneStatusLabel", QString(), QRect(185, 89, 28, 60));
    const char *const micNames[] = {"micOneLabel", "micTwoLabel", "micThreeLabel", "micFourLabel"};
    // The four microphone icons start at the same place; refreshHalo61 spreads them according to
    // the number of units.
    for (int i = 0; i < 4; ++i)
        micLabels[i] = makeLabel(QLatin1String(micNames[i]), QString(), QRect(0, 18, 20, 20));
    speakerLabel = makeLabel("speakerLabel", QString(), QRect(15, 160, 20, 20));
    speakerLabel->setStyleSheet(labelSheet("speakerLabel", "speakerVolume.png"));
    microphoneLabel = makeLabel("microphoneLabel", QString(), QRect(15, 185, 20, 20));
    microphoneLabel->setStyleSheet(labelSheet("microphoneLabel", "micVolume.png"));
    speakerProgressBar = new QProgressBar(this);
    speakerProgressBar->setObjectName(QStringLiteral("speakerProgressBar"));
    speakerProgressBar->setGeometry(45, 163, 200, 14);
    microphoneProgressBar = new QProgressBar(this);
    microphoneProgressBar->setObjectName(QStringLiteral("microphoneProgressBar"));
    microphoneProgressBar->setGeometry(45, 188, 200, 14);
    for (QProgressBar *bar : {speakerProgressBar, microphoneProgressBar}) {
        bar->setRange(0, 100);
        bar->setValue(24);
        bar->setTextVisible(false);
    }
    makeLabel("label", tr("Orbicon"), QRect(15, 220, 200, 16));
    swVersionLabel = makeLabel("swVersionLabel", tr("SW 100.100.100.100"), QRect(15, 240, 250, 16));
    fwVersionLabel = makeLabel("fwVersionLabel", tr("FW 100.100.100.100"), QRect(15, 260, 250, 16));
    updateLabel = makeLabel("updateLabel", QString(), QRect(15, 280, 200, 16));
    const QString updatePath = IniSettings()
                                   .value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                                          IniKeys::SettingInfo::UpdateConfigPath, IniKeys::SettingInfo::UpdateConfigPathDefault)
                                   .toString();
    // The address stands in the link without quotes, and updateAddress cuts it out between the
    // first equals sign and the first closing bracket. Escaping turns a closing bracket inside the
    // address into an entity, so it cannot end the cut early.
    updateLabel->setText(QStringLiteral("<a href=%1>Update Now</a>")
                             .arg((IfFirmwareDownloader::downloadHost() + updatePath).toHtmlEscaped()));
    ipAddressLabel = makeLabel("ipAddressLabel", tr("IP address"), QRect(15, 218, 250, 16));
    serialNumberLabel = makeLabel("serialNumberLabel", tr("S/N"), QRect(15, 198, 200, 16));
    btMacLabel = makeLabel("btMacLabel", tr("BT MAC"), QRect(15, 300, 250, 16));
    testSpeakerphoneButton = makeButton("testSpeakerphoneButton", tr("Test Speakerphone"), QRect(273, 245, 212, 35));
    autoTuneSpeakerphoneButton = makeButton("autoTuneSpeakerphoneButton", tr("Auto Tune Speakerphone"), QRect(273, 288, 212, 35));
    getProcessButton = makeButton("getProcessButton", tr("Troubleshooting"), QRect(273, 202, 212, 35));
    updateButton = makeButton("updateButton", tr("FW Update"), QRect(273, 160, 100, 35));
    resetPasswordButton = makeButton("resetPasswordButton", tr("Reset Password"), QRect(385, 160, 100, 35));
    infoButton = makeButton("infoButton", QString(), QRect(230, 300, 16, 16));
    for (QPushButton *b : {testSpeakerphoneButton, autoTuneSpeakerphoneButton, getProcessButton})
        b->setStyleSheet(buttonSheet(b->objectName(), "buttonWidth154.png"));
    updateButton->setStyleSheet(buttonSheet("updateButton", "fwUpdate.png"));
    resetPasswordButton->setStyleSheet(buttonSheet("resetPasswordButton", "displayLink.png"));
    infoButton->setStyleSheet(buttonSheet("infoButton", "iconInfo.png"));
    // Shown by the refresh when the module works.
    infoButton->hide();
    btMacLabel->hide();
    bluetooth = new IfBluetooth(this);
    // Connects the on_..._clicked, _pressed, _released and _linkActivated slots by object name. A
    // widget created or named after this call would not be connected.
    QMetaObject::connectSlotsByName(this);
}

UiSpeakerphoneDialog *UiDiagnosticHaloForm::testDialog() const { return speakerphoneDialog; }
UiAutoTuneDialog *UiDiagnosticHaloForm::autoTuneDialog() const { return autoTune; }
UiResetPasswordDialog *UiDiagnosticHaloForm::resetPasswordDialog() const { return resetPassword; }
UiFirmwareUpdateDialog *UiDiagnosticHaloForm::updateDialog() const { return firmwareUpdateDialog; }

// Reads the download address back out of the link text, so the label is the one place that holds
// it. An equals sign further on in the address stays part of the result, because the search takes
// the first one. A text without a link gives an empty string.
QString UiDiagnosticHaloForm::updateAddress() const
{
    const QString text = updateLabel->text();
    const int from = text.indexOf(QLatin1Char('='));
    const int to = text.indexOf(QLatin1Char('>'));
    if (from < 0 || to <= from)
        return QString();
    return text.mid(from + 1, to - from - 1);
}

// ---- refresh ----

void UiDiagnosticHaloForm::onUpdateUiContent()
{
    // The version text of the application comes from a file beside the executable's folder;
    // without the file or the key the label reads "SW NULL".
    const QSettings version(Paths::executableDir() + QStringLiteral("/../Resources/Version.ini"), QSettings::IniFormat);
    swVersionLabel->setText(QStringLiteral("SW ") + version.value(QStringLiteral("VERSION/UI_TAG_STRING"), QStringLiteral("NULL")).toString());
    qCDebug(lcHub).noquote() << "SW Version: " + swVersionLabel->text();
    // Zeroed first, so that a call which writes nothing leaves an empty version text.
    char buf[32] = {};
    downloader.getFirmwareVersion(buf, 255);
    const QString fw = paddedText(buf, 32);
    fwVersionLabel->setText(QStringLiteral("FW ") + fw);
    // chooseState reports no device while this is false, so it has to be set before the refresh at
    // the end of this method.
    firmwareKnown = !fw.isEmpty();
    serialNumberLabel->setText(QStringLiteral("S/N ") + downloader.getSerialNumber());
    updateLabel->setTextFormat(Qt::RichText);
    updateLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external opening off, a click on the link raises linkActivated, which starts the update
    // check here instead of opening a browser.
    updateLabel->setOpenExternalLinks(false);
    // The large positions are the small ones times about 1.35 with the fraction cut off: 273 *
    // 1.35 = 368.55 gives 368, and 35 * 1.35 = 47.25 gives 47. A change to one set needs the same
    // change in the other.
    if (largeLayout) {
        testSpeakerphoneButton->setGeometry(368, 330, 286, 47);
        autoTuneSpeakerphoneButton->setGeometry(368, 388, 286, 47);
        serialNumberLabel->setGeometry(20, 267, 200, 16);
    } else {
        testSpeakerphoneButton->setGeometry(273, 245, 212, 35);
        autoTuneSpeakerphoneButton->setGeometry(273, 288, 212, 35);
        serialNumberLabel->setGeometry(15, 198, 200, 16);
    }
    // A version with fewer than three fields, or a third field that is not a number, counts as 0
    // and disables the button.
    autoTuneSpeakerphoneButton->setEnabled(fw.split(QLatin1Char('.')).value(2).toInt() >= kAutoTuneFirstField);
    autoTuneSpeakerphoneButton->setStyleSheet(buttonSheet("autoTuneSpeakerphoneButton", "buttonWidth212.png"));
    // Forced, so that the refresh also runs while the firmware update dialog is visible; that
    // dialog triggers this method through updateFirmwareVersion.
    onUpdateAudioUi(true);
}

// The periodic refresh is not forced and pauses while the firmware update dialog is visible.
void UiDiagnosticHaloForm::onTimerUpdateAudioUi()
{
    onUpdateAudioUi(false);
}

void UiDiagnosticHaloForm::onUpdateExpansionHaloDiagnostic()
{
    onUpdateAudioUi(false);
}

// Name and path are stored first, because the refresh picks its state from the name.
void UiDiagnosticHaloForm::onChangeDevice(QString name, QString path)
{
    deviceName = name;
    devicePath = path;
    onUpdateUiContent();
}

// The device name decides the kind, but an unknown firmware version overrules it: a recognised
// name without a version still gives None.
UiDiagnosticHaloForm::State UiDiagnosticHaloForm::chooseState() const
{
    State s = State::None;
    switch (PhoneModels::diagnosticKind(deviceName)) {
    case PhoneModels::DiagnosticKind::Halo61: s = State::Halo61; break;
    case PhoneModels::DiagnosticKind::Halo63: s = State::Halo63; break;
    case PhoneModels::DiagnosticKind::ExpansionHalo: s = State::ExpansionHalo; break;
    case PhoneModels::DiagnosticKind::None: break;
    }
    return firmwareKnown ? s : State::None;
}

void UiDiagnosticHaloForm::place(QWidget *w, int x, int y, int width, int height, double s)
{
    w->setGeometry(int(x * s), int(y * s), int(width * s), int(height * s));
}

void UiDiagnosticHaloForm::setIcon(QLabel *label, const QString &file)
{
    label->setStyleSheet(labelSheet(label->objectName(), file));
    // Keeps the file name readable on the label, which the style sheet text alone does not offer
    // directly.
    label->setProperty("picture", file);
}

void UiDiagnosticHaloForm::onUpdateAudioUi(bool force)
{
    // A hidden form saves the device queries, except for an expansion halo, which is refreshed
    // even when hidden.
    if (!isVisible() && !PhoneModels::isExpansionHalo(deviceName))
        return;
    if (!force && firmwareUpdateDialog && firmwareUpdateDialog->isVisible())
        return;
    const double s = UVCZirRegistry::instance()->largeScreen ? kLargeScreenFactor : 1.0;
    const State state = chooseState();
    shownState = state;

    // Halo61 and None share this set of widgets and differ only in what the second switch does. A
    // new widget must be shown or hidden in each state, or it keeps the visibility of the state
    // before.
    QWidget *const halo61Shown[] = {updateLabel, speakerLabel, microphoneLabel, speakerProgressBar, microphoneProgressBar,
                                    testSpeakerphoneButton, autoTuneSpeakerphoneButton};
    QWidget *const halo61Hidden[] = {ipAddressLabel, btMacLabel, serialNumberLabel, updateButton, resetPasswordButton, infoButton};
    switch (state) {
    case State::Halo61:
    case State::None:
        for (QWidget *w : halo61Shown)
            w->show();
        for (QWidget *w : halo61Hidden)
            w->hide();
        place(testSpeakerphoneButton, 273, 245, 212, 35, s);
        break;
    case State::Halo63:
        for (QWidget *w : {static_cast<QWidget *>(testSpeakerphoneButton), static_cast<QWidget *>(ipAddressLabel),
                           static_cast<QWidget *>(serialNumberLabel), static_cast<QWidget *>(updateButton),
                           static_cast<QWidget *>(resetPasswordButton)})
            w->show();
        for (QWidget *w : {static_cast<QWidget *>(updateLabel), static_cast<QWidget *>(speakerLabel),
                           static_cast<QWidget *>(microphoneLabel), static_cast<QWidget *>(speakerProgressBar),
                           static_cast<QWidget *>(microphoneProgressBar), static_cast<QWidget *>(autoTuneSpeakerphoneButton)})
            w->hide();
        // The auto tune button is hidden in this state, so the test button moves down into its
        // place at y = 288.
        place(testSpeakerphoneButton, 273, 288, 212, 35, s);
        break;
    case State::ExpansionHalo:
        serialNumberLabel->show();
        updateButton->show();
        for (QWidget *w : {static_cast<QWidget *>(updateLabel), static_cast<QWidget *>(speakerLabel),
                           static_cast<QWidget *>(microphoneLabel), static_cast<QWidget *>(speakerProgressBar),
                           static_cast<QWidget *>(microphoneProgressBar), static_cast<QWidget *>(testSpeakerphoneButton),
                           static_cast<QWidget *>(autoTuneSpeakerphoneButton), static_cast<QWidget *>(ipAddressLabel),
                           static_cast<QWidget *>(infoButton), static_cast<QWidget *>(btMacLabel),
                           static_cast<QWidget *>(resetPasswordButton)})
            w->hide();
        break;
    }

    // The first switch set the visibility; this one queries the device where needed and chooses
    // the picture applied at the end.
    switch (state) {
    case State::Halo61:
        // Returning here also skips the style sheet call at the end, so the connection picture is
        // not touched.
        if (speakerphoneDialog && speakerphoneDialog->isVisible())
            return; // a test runs: picture, levels and icons stay as they are
        refreshHalo61(s);
        break;
    case State::Halo63:
        refreshHalo63(s);
        break;
    case State::ExpansionHalo:
        place(connectionLabel, 0, 0, 500, 150, largeLayout ? kLargeScreenFactor : 1.0);
        picture = QStringLiteral("connectionHalo63Halo1.png");
        break;
    case State::None:
        picture = QStringLiteral("connectionHaloNone.png");
        // Sent again on each refresh in this state for as long as the dialog is not hidden, so the
        // receiver has to cope with repeats.
        if (autoTune && !autoTune->isHidden())
            emit haloRemoved();
        break;
    }
    // An empty picture, as refreshHalo61 leaves it when there is nothing to query, removes the
    // style sheet and with it the old image.
    connectionLabel->setStyleSheet(picture.isEmpty() ? QString() : labelSheet("connectionLabel", picture));
}

// Reads levels, unit count and the status values from the device, then moves the icons to match
// the number of units in the chain. The count is needed before the icons are placed, since their
// offsets are derived from it.
void UiDiagnosticHaloForm::refreshHalo61(double s)
{
    if (!phone || !isVisible()) {
        picture.clear();
        return;
    }
    microphoneProgressBar->setValue(phone->getMicLevel());
    UVCZirPtr master = getUVCZirInstance(255);
    // Without an instance the volume is asked for with an empty serial number.
    speakerProgressBar->setValue(phone->getOutputVolume(master ? master->getCurrentSerialNumber() : QString()));
    // Draws the new levels at once, before the further device queries below, instead of waiting
    // for the event loop.
    microphoneProgressBar->repaint();
    speakerProgressBar->repaint();
    int n = phone->getSpeakerphoneCount(255);
    // A failed count does not at once mean that the device is gone. If the vendor device is still
    // found and a count was read before, the last count is used, which keeps the picture from
    // flickering to "none"; otherwise the method ends with the "none" picture and leaves the icons
    // as they were.
    if (n == -1) {
        UVCZirPtr zir = getUVCZirInstance(255);
        if (!zir || !zir->findVendorDevice() || cachedUnitCount == -1) {
            picture = QStringLiteral("connectionHaloNone.png");
            return;
        }
        n = cachedUnitCount;
    } else {
        cachedUnitCount = n;
    }
    // The file number is one less than the unit count: three units show halo2.png.
    picture = QStringLiteral("halo%1.png").arg(n - 1);
    setIcon(haloStatusLabel, phone->getMicStatus() == 1 ? QStringLiteral("micConnect.png") : QStringLiteral("micMute.png"));
    if (phone->getPhoneInConnected() == 1) {
        phoneStatusLabel->show();
        setIcon(phoneStatusLabel, phone->getPhoneInEnabled() == 1 ? QStringLiteral("phoneNormal.png") : QStringLiteral("phoneDisabled.png"));
    } else {
        phoneStatusLabel->hide();
    }
    // The animation is started and shown only while the status is 1; otherwise just the label is
    // hidden.
    if (phone->getPhoneInActive() == 1) {
        powerBankLabel->setMovie(movie);
        movie->start();
        powerBankLabel->show();
    } else {
        powerBankLabel->hide();
    }
    const int mic[4] = {phone->getMicOneStatus(), phone->getMicTwoStatus(), phone->getMicThreeStatus(), phone->getMicFourStatus()};
    for (int i = 0; i < 4; ++i)
        setIcon(micLabels[i], mic[i] == 1 ? QStringLiteral("micConnect.png") : QStringLiteral("micMute.png"));
    // One microphone icon for each unit beyond the first: with n = 3 the first two are visible,
    // with n = 1 none. A count outside 1 to 5 leaves their visibility as it was.
    if (n >= 1 && n <= 5) {
        for (int i = 0; i < 4; ++i)
            micLabels[i]->setVisible(i < n - 1);
    }
    // The picture is centred, so each further unit shifts the right end by 32 pixels. For n = 1
    // the halo status icon is at x = 172, for n = 3 at 172 + 64 = 236.
    const int d = 32 * (n - 1);
    place(haloStatusLabel, 172 + d, 1, 20, 20, s);
    place(powerBankLabel, 153 + d, 89, 30, 60, s);
    place(phoneStatusLabel, 185 + d, 89, 28, 60, s);
    // Each icon is set back by 32 pixels more than the one before. With n = 3, d is 64 and the
    // first two stand at 156 and 92; the fourth comes out at -37, but it is hidden for that count.
    const int micX[4] = {124 + d - 32, 92 + d - 64, 59 + d - 96, 27 + d - 128};
    for (int i = 0; i < 4; ++i)
        place(micLabels[i], micX[i], 18, 20, 20, s);
}

// Takes the scale but does not use it: the connection picture follows largeLayout instead, as in
// the ExpansionHalo state.
void UiDiagnosticHaloForm::refreshHalo63(double)
{
    // A failed read leaves the text empty, and the label then shows only its caption, not an older
    // address.
    char ip[IfPhone::kIpAddressLength] = {};
    QString text;
    if (phone && phone->getIpAddress(ip, 255) == 0)
        text = paddedText(ip, IfPhone::kIpAddressLength);
    ipAddressLabel->setText(QStringLiteral("IP address ") + text);
    refreshBluetooth();
    place(connectionLabel, 0, 0, 500, 150, largeLayout ? kLargeScreenFactor : 1.0);
    int kind = 0;
    const int n = phone ? phone->getExpansionCount(&kind, 255) : -1;
    // Covers both no units and a missing phone object, which gives -1.
    if (n < 1) {
        picture = QStringLiteral("connectionHalo63Halo0.png");
        unitsPresent = false;
    } else {
        // The two picture series count differently: two units of kind 0 give
        // connectionHalo63Mic1.png, two of another kind give connectionHalo63Halo2.png.
        picture = kind == 0 ? QStringLiteral("connectionHalo63Mic%1.png").arg(n - 1) : QStringLiteral("connectionHalo63Halo%1.png").arg(n);
        // Kept for on_testSpeakerphoneButton_clicked, which passes it on to the test dialog.
        unitsPresent = true;
    }
}

// ---- looks ----

void UiDiagnosticHaloForm::onResetStyleSheet()
{
    // Restyles the widgets and sets the flags for the large look. Nothing moves here: the button
    // positions change with the next onUpdateUiContent, and dialogs are adjusted when they are
    // opened.
    for (QLabel *l : {swVersionLabel, fwVersionLabel, updateLabel, serialNumberLabel})
        l->setStyleSheet(QStringLiteral("QLabel#%1{color:rgb(33, 33, 33);}").arg(l->objectName()));
    for (QPushButton *b : {testSpeakerphoneButton, autoTuneSpeakerphoneButton, getProcessButton})
        b->setStyleSheet(buttonSheet(b->objectName(), "buttonWidth212.png"));
    updateButton->setStyleSheet(buttonSheet("updateButton", "buttonWidth212.png", QStringLiteral("font-size: 8pt;")));
    dialogStyleReset = true;
    // Separate from dialogStyleReset because the update dialog is kept between openings: its flag
    // is cleared after use, while the test and auto tune dialogs are made anew and need the
    // adjustment each time.
    updateStyleReset = true;
    largeLayout = true;
}

void UiDiagnosticHaloForm::onSignalLanguage(int value)
{
    if (value == 1) {
        for (QPushButton *b : {getProcessButton, testSpeakerphoneButton, autoTuneSpeakerphoneButton})
            b->setStyleSheet(buttonSheet(b->objectName(), "buttonWidth212.png"));
    }
    // Stored so that dialogs opened later can be told the language too.
    language = value;
}

// Passes no font mapping, unlike the dialog scaling below.
void UiDiagnosticHaloForm::scaleUpdateWidgets()
{
    if (!UVCZirRegistry::instance()->largeScreen)
        return;
    resize(int(width() * kLargeScreenFactor), int(height() * kLargeScreenFactor));
    scaleDescendants(this, {});
}

// Scales the position as well as the size, because this form sits at fixed coordinates inside its
// parent. The font mapping is passed whatever the UI scale is.
void UiDiagnosticHaloForm::scaleInfoDialogWidgets()
{
    if (!UVCZirRegistry::instance()->largeScreen || !infoForm)
        return;
    infoForm->move(int(infoForm->x() * kLargeScreenFactor), int(infoForm->y() * kLargeScreenFactor));
    infoForm->resize(int(infoForm->width() * kLargeScreenFactor), int(infoForm->height() * kLargeScreenFactor));
    const double f = getUiScaleFactor();
    scaleDescendants(infoForm, [f](int p) { return int(p * 0.9 * 1.45 * kLargeScreenFactor / f); });
}

// Like the two methods after it, does nothing without a large screen or before its dialog exists,
// so the dialog has to be created first.
void UiDiagnosticHaloForm::scaleTestSpeakerphoneDialogWidgets()
{
    if (UVCZirRegistry::instance()->largeScreen && speakerphoneDialog)
        scaleTree(speakerphoneDialog, true);
}

void UiDiagnosticHaloForm::scaleUpdateDialogWidgets()
{
    if (UVCZirRegistry::instance()->largeScreen && firmwareUpdateDialog)
        scaleTree(firmwareUpdateDialog, true);
}

void UiDiagnosticHaloForm::scaleAutoTuneDialogWidgets()
{
    if (UVCZirRegistry::instance()->largeScreen && autoTune)
        scaleTree(autoTune, true);
}

// These pairs swap in the "-dn" picture while the button is held and put the normal one back on
// release. They set the whole sheet, so declarations added elsewhere, such as a font size, are
// replaced.
void UiDiagnosticHaloForm::on_testSpeakerphoneButton_pressed() { testSpeakerphoneButton->setStyleSheet(buttonSheet("testSpeakerphoneButton", "buttonWidth212-dn.png")); }
void UiDiagnosticHaloForm::on_testSpeakerphoneButton_released() { testSpeakerphoneButton->setStyleSheet(buttonSheet("testSpeakerphoneButton", "buttonWidth212.png")); }
void UiDiagnosticHaloForm::on_autoTuneSpeakerphoneButton_pressed() { autoTuneSpeakerphoneButton->setStyleSheet(buttonSheet("autoTuneSpeakerphoneButton", "buttonWidth212-dn.png")); }
void UiDiagnosticHaloForm::on_autoTuneSpeakerphoneButton_released() { autoTuneSpeakerphoneButton->setStyleSheet(buttonSheet("autoTuneSpeakerphoneButton", "buttonWidth212.png")); }
void UiDiagnosticHaloForm::on_getProcessButton_pressed() { getProcessButton->setStyleSheet(buttonSheet("getProcessButton", "buttonWidth212-dn.png")); }
void UiDiagnosticHaloForm::on_getProcessButton_released() { getProcessButton->setStyleSheet(buttonSheet("getProcessButton", "buttonWidth212.png")); }
void UiDiagnosticHaloForm::on_updateButton_pressed() { updateButton->setStyleSheet(buttonSheet("updateButton", "fwUpdate-dn.png")); }
void UiDiagnosticHaloForm::on_updateButton_released() { updateButton->setStyleSheet(buttonSheet("updateButton", "fwUpdate.png")); }
void UiDiagnosticHaloForm::on_resetPasswordButton_pressed() { resetPasswordButton->setStyleSheet(buttonSheet("resetPasswordButton", "displayLink-dn.png")); }
void UiDiagnosticHaloForm::on_resetPasswordButton_released() { resetPasswordButton->setStyleSheet(buttonSheet("resetPasswordButton", "displayLink.png")); }

// Runs with each Halo63 refresh, so the Bluetooth widgets follow the device without a restart. The
// HID is reopened and the transport chosen before the first query.
void UiDiagnosticHaloForm::refreshBluetooth()
{
    if (!bluetooth)
        return;
    bluetooth->reOpenHid(1, 0);
    bluetooth->setTransport(IfBluetooth::AudioHid);
    // Zero means supported, so the start value must be something else; a failed call or a nonzero
    // state hides both widgets.
    int support = -1;
    if (bluetooth->getSupportState(&support, 0) != 0 || support != 0) {
        infoButton->hide();
        btMacLabel->hide();
        return;
    }
    infoButton->show();
    char mac[IfBluetooth::kMacLength] = {};
    QString text;
    // If the address cannot be read, the label stays visible with its caption alone.
    if (bluetooth->getMacAddress(mac) == 0)
        text = QString::fromLatin1(mac, int(qstrnlen(mac, IfBluetooth::kMacLength)));
    btMacLabel->setText(tr("BT MAC ") + text);
    btMacLabel->show();
}

void UiDiagnosticHaloForm::on_infoButton_clicked()
{
    // Made on the first click and then reused. Scaling and the first look and language signals
    // belong inside this block: the scaling works from the current size and would add up if it
    // were repeated.
    if (!infoForm) {
        infoForm = new UiInfoForm(this);
        connect(this, &UiDiagnosticHaloForm::resetStyleSheet, infoForm, &UiInfoForm::onResetStyleSheet);
        connect(this, &UiDiagnosticHaloForm::signalLanguage, infoForm, &UiInfoForm::onSignalLanguage);
        infoForm->setGeometry(10, 20, 260, 83);
        scaleInfoDialogWidgets();
        if (dialogStyleReset)
            emit resetStyleSheet();
        emit signalLanguage(language);
    }
    // Runs on each click, since the device may have changed after the form was made.
    infoForm->updateContent(deviceName);
    infoForm->show();
    infoForm->raise();
}

bool UiDiagnosticHaloForm::eventFilter(QObject *watched, QEvent *event)
{
    // The info form acts like a tooltip: a click opens it and it goes away when the mouse leaves
    // the button.
    if (watched == infoButton && event->type() == QEvent::Leave && infoForm)
        infoForm->hide();
    const bool button = watched == getProcessButton || watched == testSpeakerphoneButton || watched == autoTuneSpeakerphoneButton
                        || watched == updateButton || watched == resetPasswordButton || watched == infoButton;
    if (button) {
        if (event->type() == QEvent::Enter)
            setAppCursor(Qt::PointingHandCursor);
        else if (event->type() == QEvent::Leave)
            setAppCursor(Qt::ArrowCursor);
    }
    // Nothing is swallowed; the buttons still receive each event.
    return QWidget::eventFilter(watched, event);
}

// ---- actions ----

void UiDiagnosticHaloForm::on_testSpeakerphoneButton_clicked()
{
    // A new dialog is made for each click so that it starts with the current path and name. The
    // old one is deleted together with its connections.
    delete speakerphoneDialog.data();
    speakerphoneDialog = new UiSpeakerphoneDialog(this, devicePath, deviceName);
    connect(this, &UiDiagnosticHaloForm::resetStyleSheet, speakerphoneDialog, &UiSpeakerphoneDialog::onResetStyleSheet);
    connect(this, &UiDiagnosticHaloForm::signalLanguage, speakerphoneDialog, &UiSpeakerphoneDialog::onSignalLanguage);
    connect(this, &UiDiagnosticHaloForm::setSpeakerphoneStatus, speakerphoneDialog, &UiSpeakerphoneDialog::onSetSpeakerphoneStatus);
    // Signals reach only receivers already connected, so look and language are sent after the
    // connects above. Scaling comes before the fixed size is set.
    if (dialogStyleReset) {
        scaleTestSpeakerphoneDialogWidgets();
        emit resetStyleSheet();
        emit signalLanguage(language);
    }
    emit setSpeakerphoneStatus(unitsPresent);
    // Freezes the size reached after scaling; with a fixed size set earlier, the resize in
    // scaleTree would have no effect.
    speakerphoneDialog->setFixedSize(speakerphoneDialog->width(), speakerphoneDialog->height());
    speakerphoneDialog->show();
}

void UiDiagnosticHaloForm::on_autoTuneSpeakerphoneButton_clicked()
{
    delete autoTune.data();
    autoTune = new UiAutoTuneDialog(this, devicePath, deviceName);
    // Lets the dialog react when a refresh finds the device gone while the dialog is open.
    connect(this, &UiDiagnosticHaloForm::haloRemoved, autoTune, &UiAutoTuneDialog::onHaloRemoved);
    connect(this, &UiDiagnosticHaloForm::resetStyleSheet, autoTune, &UiAutoTuneDialog::onResetStyleSheet);
    connect(this, &UiDiagnosticHaloForm::signalLanguage, autoTune, &UiAutoTuneDialog::onSignalLanguage);
    if (dialogStyleReset) {
        scaleAutoTuneDialogWidgets();
        emit resetStyleSheet();
        emit signalLanguage(language);
    }
    autoTune->setFixedSize(autoTune->width(), autoTune->height());
    autoTune->show();
}

void UiDiagnosticHaloForm::on_resetPasswordButton_clicked()
{
    delete resetPassword.data();
    resetPassword = new UiResetPasswordDialog(this);
    resetPassword->show();
}

void UiDiagnosticHaloForm::on_updateLabel_linkActivated(const QString &)
{
    // The address in the signal is ignored, because the update slot reads it from the label
    // itself.
    on_updateButton_clicked();
}

void UiDiagnosticHaloForm::on_updateButton_clicked()
{
    // The dialog survives between clicks, so its connections are made once; repeating them would
    // deliver each signal several times.
    if (!firmwareUpdateDialog) {
        firmwareUpdateDialog = new UiFirmwareUpdateDialog(this);
        connect(&downloader, &IfFirmwareDownloader::saveFileToDisk, firmwareUpdateDialog, &UiFirmwareUpdateDialog::onSaveFileToDisk);
        connect(&downloader, &IfFirmwareDownloader::networkNoResponding, firmwareUpdateDialog,
                &UiFirmwareUpdateDialog::onNetworkNoResponding);
        connect(firmwareUpdateDialog, &UiFirmwareUpdateDialog::updateFirmwareVersion, this, &UiDiagnosticHaloForm::onUpdateUiContent);
        connect(firmwareUpdateDialog, &UiFirmwareUpdateDialog::ispReboot, this, &UiDiagnosticHaloForm::ispReboot);
        connect(this, &UiDiagnosticHaloForm::resetStyleSheet, firmwareUpdateDialog, &UiFirmwareUpdateDialog::onResetStyleSheet);
    }
    // Applied at the next opening after a style reset; clearing the flag keeps later openings from
    // scaling the dialog again.
    if (updateStyleReset) {
        emit resetStyleSheet();
        scaleUpdateDialogWidgets();
        updateStyleReset = false;
    }
    firmwareUpdateDialog->setFixedSize(firmwareUpdateDialog->width(), firmwareUpdateDialog->height());
    const QString address = updateAddress();
    // With a device, the check dialog is prepared first and the download started last, when the
    // dialog is ready to receive its signals. Offline, no download starts; without a device, the
    // dialog opens with the "not found" message.
    if (downloader.isDeviceConnected()) {
        const bool online = IfFirmwareDownloader::isNetworkConnected();
        firmwareUpdateDialog->prepareCheck();
        if (!online)
            firmwareUpdateDialog->setNetworkConnected(false);
        firmwareUpdateDialog->showCheckingMessage();
        firmwareUpdateDialog->deviceName = deviceName;
        downloader.setPackageDownload(false);
        if (online)
            downloader.startDownload(QUrl(address), false, false);
    } else {
        firmwareUpdateDialog->prepareCheck();
        firmwareUpdateDialog->showDeviceNotFound();
    }
    firmwareUpdateDialog->show();
}

// The bundle works in a folder of its own inside F, so an entry of the
// user's named "debug" is never packed or removed, and the removal does not
// follow links out of it.
void UiDiagnosticHaloForm::on_getProcessButton_clicked()
{
    // A cancelled question gives an empty folder, and nothing is created.
    const QString folder = UserQuestions::existingDirectory(this, tr("Open Directory"));
    if (folder.isEmpty())
        return;
    // Shared between the closures below, since the folder must outlive this slot. The XXXXXX is
    // replaced by random characters. If the steps are dropped midway, the folder is deleted with
    // the last copy of the pointer.
    auto work = std::make_shared<QTemporaryDir>(QDir(folder).filePath(QStringLiteral("debug-XXXXXX")));
    if (!work->isValid()) {
        qCWarning(lcHub, "bundle: cannot make a work folder in %s", qPrintable(folder));
        return;
    }
    TroubleshootingBundle::writeReport(diagnostic, work->path());
    // The rest follows the picture: the GUI thread runs on while the hub
    // waits for frames.
    QPointer<UiDiagnosticHaloForm> self(this);
    // Takes a guarded pointer instead of this, because the form may be destroyed before the
    // picture arrives; in that case the bundle is abandoned.
    const auto rest = [self, folder, work] {
        if (!self)
            return;
        emit self->captureCamera(work->path());
        // The logs and the archiver are waited for on a worker.
        QtConcurrent::run([archiver = self->archiver, folder, work] {
            // Works on copies of the strings and calls a static method, so the worker does not
            // touch the form, which may be gone by then.
            finishBundle(archiver, folder, work->path());
            // Only after the archiver has ended, since it reads from this folder.
            work->remove();
        });
    };
    // With no listener nobody would call the continuation, so it is run directly and the bundle is
    // made without waiting for a picture.
    if (isSignalConnected(QMetaMethod::fromSignal(&UiDiagnosticHaloForm::pictureWanted)))
        emit pictureWanted(kBundlePictureWaitMs, rest);
    else
        rest();
}

// Blocks until the archiver is done, which is why it is called on a worker. The archive is written
// to the user's folder and not to the work folder, so it is not packed into itself.
void UiDiagnosticHaloForm::finishBundle(const QString &archiver, const QString &folder, const QString &work)
{
    IfDiagnostic::copyLogFiles(work);
    const QString archive = QStringLiteral("%1/info.zip").arg(folder);
    // Removes the result of an earlier run, so that its entries are not mixed with the new ones
    // and a failure leaves no old archive that could pass for the new one.
    QFile::remove(archive);
    if (!TroubleshootingBundle::runArchiver(archiver, archive, work))
        QFile::remove(archive); // no half-written archive
}
