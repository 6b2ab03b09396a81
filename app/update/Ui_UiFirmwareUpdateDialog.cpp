/*
 * Builds the firmware update dialog from code. setupUi makes the widgets as children of the dialog
 * at fixed positions through one helper, then hands over to retranslateUi for the texts, and last
 * connects the dialog's slots by widget name. The object names carry weight: both the style sheet
 * selectors and the slot binding look widgets up by them.
 */
#include "Ui_UiFirmwareUpdateDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Arial, with a point size where the form gives one.
QFont arial(int points = -1)
{
    // Without a positive size the font keeps the point size QFont starts with.
    QFont font(QStringLiteral("Arial"));
    if (points > 0)
        font.setPointSize(points);
    return font;
}

// The dialog is the parent, so it owns the widget and deletes it. The name has to be the one used
// in the "#name" selectors and in on_<name>_<signal> slots.
template<typename W>
W *child(QDialog *dialog, const char *name, int x, int y, int w, int h)
{
    auto *widget = new W(dialog);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QString tr(const char *text)
{
    // The context has to stay the one the translations are filed under, or the lookup falls back
    // to the English source text.
    return QCoreApplication::translate("UiFirmwareUpdateDialog", text);
}

} // namespace

namespace Ui {

void UiFirmwareUpdateDialog::setupUi(QDialog *dialog)
{
    // A name the dialog already has is kept; the style sheet below matches only a dialog named
    // UiFirmwareUpdateDialog.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("UiFirmwareUpdateDialog"));
    dialog->resize(500, 210);
    dialog->setStyleSheet(QStringLiteral("QDialog#UiFirmwareUpdateDialog{background-color:rgb(255,255,255);}"));

    promptLabel = child<QLabel>(dialog, "promptLabel", 25, 25, 450, 41);
    promptLabel->setFont(arial(11));
    cancelButton = child<QPushButton>(dialog, "cancelButton", 25, 155, 134, 35);
    cancelButton->setFont(arial());
    cancelButton->setStyleSheet(QStringLiteral("QPushButton#cancelButton{color:rgb(0,0,0);}"));
    cancelButton->setFlat(false);
    downloadUpdateButton = child<QPushButton>(dialog, "downloadUpdateButton", 341, 155, 134, 35);
    downloadUpdateButton->setFont(arial());
    okButton = child<QPushButton>(dialog, "okButton", 341, 115, 134, 35);
    okButton->setFont(arial(9));
    fwProgressBar = child<QProgressBar>(dialog, "fwProgressBar", 25, 50, 475, 23);
    fwProgressBar->setValue(24);
    manualUpdateButton = child<QPushButton>(dialog, "manualUpdateButton", 192, 155, 134, 35);
    manualUpdateButton->setFont(arial());
    warningLabel = child<QLabel>(dialog, "warningLabel", 25, 90, 450, 21);
    warningLabel->setFont(arial(12));
    remindCheck = child<QCheckBox>(dialog, "remindCheck", 192, 187, 311, 24);
    remindCheck->setFont(arial());
    // Lies inside the bar's rectangle (x 430 within 25 to 500, same y). Being created after the
    // bar, it is stacked above it and stays readable.
    percentageLabel = child<QLabel>(dialog, "percentageLabel", 430, 50, 59, 16);
    percentageLabel->setFont(arial(10));
    replugLabel = child<QLabel>(dialog, "replugLabel", 25, 120, 50, 20);
    noticeLabel = child<QLabel>(dialog, "noticeLabel", 25, 137, 450, 42);
    noticeLabel->setFont(arial(12));

    retranslateUi(dialog);
    // Has to come last: it searches the dialog's existing children by object name, so a widget
    // made after it would get no slot.
    QMetaObject::connectSlotsByName(dialog);
}

// Sets every text back to the form's initial one, so a call while the dialog is in use also
// overwrites the current prompt and percentage.
void UiFirmwareUpdateDialog::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(tr("Dialog"));
    promptLabel->setText(tr("Current firmware version:X.XXX.1\nChecking latest firmware"));
    cancelButton->setText(tr("Cancel"));
    downloadUpdateButton->setText(tr("Auto Update"));
    okButton->setText(tr("OK"));
    manualUpdateButton->setText(tr("Manual Update"));
    warningLabel->setText(tr("<font color = 'red'>Please make sure USB & Power are connected!</font>"));
    remindCheck->setText(tr("Do not remind me for this version, please."));
    percentageLabel->setText(tr("1%"));
    replugLabel->clear();
    noticeLabel->setText(tr("<font color = 'red'>Notice: The Expansion speakerphone must be independently <br>USB cable "
                            "connected to the computer for firmware updating!!</font>"));
}

} // namespace Ui
