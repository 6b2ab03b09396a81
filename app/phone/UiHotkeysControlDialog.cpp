/*
 * Lays out a six-row table of shortcut descriptions and their key texts, with a thin line under
 * each row, and fits two of the rows to the selected camera. The key texts are rich text put
 * together from small styled spans by static functions, so they can be had without a dialog. The
 * constructor fills the table with the backlight wording and leaves the smart-framing row in view.
 * onSetCurrentDevice therefore has to be called after construction for the rows to match a model.
 */
#include "UiHotkeysControlDialog.h"

#include "RemoteModels.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

// The four looks of a key text's pieces.
const char kKeyWord[] = " font-weight:600; color:#00b0ff;";
const char kCommandSymbol[] = " font-family:'Lucida Grande'; color:#01b0ff;";
const char kJoin[] = " font-size:small;";
const char kArrow[] = " color:#00b0ff;";
// Rich text collapses runs of spaces, so each pair here shows as one.
const char kSeparator[] = "  /  ";

// The text goes in as markup, unescaped: a key text holding < or & would have to be escaped by the
// caller.
QString span(const char *style, const QString &text)
{
    return QStringLiteral("<span style=\"%1\">%2</span>").arg(QLatin1String(style), text);
}

QString paragraph(const QString &segments)
{
    return QStringLiteral("<html><head/><body><p>") + segments + QStringLiteral("</p></body></html>");
}

QString commandPlus()
{
    return span(kKeyWord, QStringLiteral("Command ")) + span(kCommandSymbol, QStringLiteral("\u2318 "))
           + span(kJoin, QStringLiteral("+ "));
}

QString altPlus()
{
    return span(kKeyWord, QStringLiteral("Alt ( Option )  ")) + span(kJoin, QStringLiteral("+ "));
}

// Row r starts at y = 14 + 34r. The last row, 5, starts at 184 and its line ends at 215, just
// above the close button at 222; a seventh row would run into the button.
constexpr int kTop = 14;
constexpr int kRowHeight = 34;

} // namespace

UiHotkeysControlDialog::UiHotkeysControlDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("UiHotkeysControlDialog"));
    resize(500, 265);
    setStyleSheet(QStringLiteral("QDialog#UiHotkeysControlDialog{background-color:rgb(255,255,255);}"));
    setWindowTitle(tr("Dialog"));

    addLabel("panTiltLabel", 0, false)->setText(tr("Pan / Tilt"));
    addLabel("zoomLabel", 1, false)->setText(tr("Zoom In / Out"));
    // Rows 2 and 5 keep their pointers because onSetCurrentDevice changes them later; the other
    // rows stay as built.
    blcLabel = addLabel("blcLabel", 2, false);
    blcLabel->setText(tr("Backlight Control"));
    addLabel("presetLabel", 3, false)->setText(tr("Preset Load"));
    addLabel("presetSaveLabel", 4, false)->setText(tr("Preset Save"));
    autoFrameLabel = addLabel("autoFrameLabel", 5, false);
    autoFrameLabel->setText(tr("Smart Framing"));

    addLabel("panTiltKeyLabel", 0, true)->setText(panTiltKeys());
    addLabel("zoomKeyLabel", 1, true)->setText(zoomKeys());
    blcKeyLabel = addLabel("blcKeyLabel", 2, true);
    blcKeyLabel->setText(backlightKeys(false));
    addLabel("presetKeyLabel", 3, true)->setText(presetLoadKeys());
    addLabel("presetKeyLabel_2", 4, true)->setText(presetSaveKeys());
    autoFrameKeyLabel = addLabel("autoFrameKeyLabel", 5, true);
    autoFrameKeyLabel->setText(smartFramingKeys());

    addLine("line", 0);
    addLine("line_2", 1);
    addLine("line_3", 2);
    addLine("line_4", 3);
    addLine("line_5", 4);
    line6 = addLine("line_6", 5);

    setWindowTitle(tr("Hotkey Control"));
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::WindowModal);

    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setGeometry(365, 222, 115, 32);
    QFont f(font().family(), 11);
    closeButton->setFont(f);
    closeButton->setFlat(true);
    // Push buttons in a dialog are auto-default otherwise, and Return would close the help.
    closeButton->setAutoDefault(false);
    closeButton->setStyleSheet(
        QStringLiteral("QPushButton{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth101.png);}"));
    // Connected by hand. Adding connectSlotsByName would match the slot's name as well and run it
    // twice for each click.
    connect(closeButton, &QPushButton::clicked, this, &UiHotkeysControlDialog::on_closeButton_clicked);
}

// Descriptions span x 25 to 195 and key texts 200 to 485. Only descriptions get a style sheet,
// since the spans of a key text carry their own colours. The dialog owns the label.
QLabel *UiHotkeysControlDialog::addLabel(const char *name, int row, bool key)
{
    auto *l = new QLabel(this);
    l->setObjectName(QLatin1String(name));
    l->setFont(QFont(QStringLiteral("Arial"), 11));
    l->setGeometry(key ? 200 : 25, kTop + row * kRowHeight, key ? 285 : 170, 26);
    if (key)
        l->setTextFormat(Qt::RichText);
    else
        l->setStyleSheet(QStringLiteral("QLabel#%1{color: rgb(0,0,0);}").arg(QLatin1String(name)));
    return l;
}

QFrame *UiHotkeysControlDialog::addLine(const char *name, int row)
{
    auto *line = new QFrame(this);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgb(217,217,217);"));
    line->setGeometry(25, kTop + row * kRowHeight + 28, 460, 3);
    return line;
}

QString UiHotkeysControlDialog::panTiltKeys()
{
    QStringList arrows;
    // The arrows are narrow literals of several UTF-8 bytes each, so they need fromUtf8;
    // QLatin1String would turn every byte into a character of its own.
    for (const char *a : {"\u2191", "\u2193", "\u2190", "\u2192"})
        arrows << span(kArrow, QString::fromUtf8(a));
    return paragraph(commandPlus() + arrows.join(QLatin1String(kSeparator)));
}

QString UiHotkeysControlDialog::zoomKeys()
{
    // The first plus joins the keys and the second is a key itself: the row reads Command ⌘ + + /
    // -.
    return paragraph(commandPlus() + span(kKeyWord, QStringLiteral("+")) + QLatin1String(kSeparator)
                     + span(kKeyWord, QStringLiteral("-")));
}

QString UiHotkeysControlDialog::backlightKeys(bool wdr)
{
    return paragraph(commandPlus() + span(kKeyWord, wdr ? QStringLiteral("W") : QStringLiteral("L")));
}

QString UiHotkeysControlDialog::presetLoadKeys()
{
    return paragraph(altPlus() + span(kKeyWord, QStringLiteral("0~9")));
}

QString UiHotkeysControlDialog::presetSaveKeys()
{
    return paragraph(commandPlus() + altPlus() + span(kKeyWord, QStringLiteral("0~9")));
}

// Uses its own font tags in place of span and paragraph; the non-breaking spaces keep the double
// gaps that rich text would otherwise collapse.
QString UiHotkeysControlDialog::smartFramingKeys()
{
    return QStringLiteral("<font color='#00b0ff'><b>Alt ( Option )</b></font>&nbsp;&nbsp;<font size='2'>+</font>"
                          "&nbsp;&nbsp;<font color='#00b0ff'><b>F</b></font>");
}

// The two model questions are independent. With WDR the third row reads "WDR" and ends in W,
// otherwise "Backlight Control" and L. Smart framing is the last row, so hiding its two labels and
// its line leaves no gap in the table.
void UiHotkeysControlDialog::onSetCurrentDevice(QString deviceName)
{
    const bool wdr = RemoteModels::hotKeysUseWdr(deviceName);
    blcLabel->setText(wdr ? QStringLiteral("WDR") : QStringLiteral("Backlight Control"));
    blcKeyLabel->setText(backlightKeys(wdr));
    const bool framing = RemoteModels::hotKeysShowSmartFraming(deviceName);
    autoFrameLabel->setVisible(framing);
    autoFrameKeyLabel->setVisible(framing);
    line6->setVisible(framing);
}

void UiHotkeysControlDialog::on_closeButton_clicked()
{
    reject();
}

void UiHotkeysControlDialog::onResetStyleSheet() {}

void UiHotkeysControlDialog::onSignalLanguage(int) {}
