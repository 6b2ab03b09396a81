/*
 * Switches a bar between two pages by showing and hiding button/label pairs, and tells the outside
 * through signals. setupUi creates the three pairs and records them in pairs, which the event
 * filter and the style functions then work from. Hovering either half of a pair restyles the other
 * half, and pressing a label clicks its button, so both ways of clicking end in the same
 * on_..._clicked slot. The page slots change the visible widgets first and emit afterwards, so
 * receivers find the bar already switched.
 */
#include "UiTestToolBar.h"

#include "FormResources.h"
#include "FormWidgets.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace {
const QString kFolder = QStringLiteral(":/ToolBar/bin/images/ToolBar/test");

QPushButton *makeButton(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *button = formChild<QPushButton>(parent, name, geometry);
    button->setFlat(true);
    return button;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *label = formChild<QLabel>(parent, name, geometry);
    label->setFont(arialFont(12, true));
    return label;
}
} // namespace

UiTestToolBar::UiTestToolBar(QWidget *parent)
    : QWidget(parent)
{
    FormResources::load();
    setupUi();
    toPtzButton->hide();
    toPtzLabel->hide();
    setMouseTracking(true);
    // Both halves are watched, since the pointer can enter either one and the other has to follow.
    for (const Pair &pair : qAsConst(pairs)) {
        pair.button->installEventFilter(this);
        pair.label->installEventFilter(this);
    }
}

void UiTestToolBar::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UiTestToolBar"));
    resize(500, 62);
    setStyleSheet(QStringLiteral("QWidget#UiTestToolBar{background-color:rgb(62,206,249);}"));
    toAdvButton = makeButton(this, "toAdvButton", QRect(466, 24, 9, 13));
    toAdvLabel = makeLabel(this, "toAdvLabel", QRect(157, 21, 301, 20));
    toAdvLabel->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    // The PTZ pair has the same geometry as the Back pair below, so only one of the two may be
    // visible at a time; the constructor starts with Back.
    toPtzButton = makeButton(this, "toPtzButton", QRect(25, 24, 9, 13));
    toPtzLabel = makeLabel(this, "toPtzLabel", QRect(42, 21, 301, 20));
    backButton = makeButton(this, "backButton", QRect(25, 24, 9, 13));
    backLabel = makeLabel(this, "backLabel", QRect(42, 21, 301, 20));
    // Filled once, after the widgets exist. pairOf hands out pointers into this list, so changing
    // it later could leave them dangling.
    pairs = {{toAdvButton, toAdvLabel, QStringLiteral("right")},
             {toPtzButton, toPtzLabel, QStringLiteral("left")},
             {backButton, backLabel, QStringLiteral("left")}};
    for (const Pair &pair : qAsConst(pairs))
        setNormalSheets(pair);
    retranslateUi();
    // Matches children by object name to the on_<object>_<signal> slots, so it has to run after
    // the buttons are created.
    QMetaObject::connectSlotsByName(this);
}

void UiTestToolBar::retranslateUi()
{
    setWindowTitle(tr("Form"));
    toAdvLabel->setText(tr("Advanced Control"));
    toPtzLabel->setText(tr("PTZ Control"));
    backLabel->setText(tr("Back"));
}

// Finds the pair from either of its halves; null for any other object, which eventFilter then
// passes on untouched.
const UiTestToolBar::Pair *UiTestToolBar::pairOf(QObject *widget) const
{
    for (const Pair &pair : pairs) {
        if (pair.button == widget || pair.label == widget)
            return &pair;
    }
    return nullptr;
}

// The #name selector keeps the rule to this one button. For toAdvButton the image is "right",
// which gives right-up.png normally and right-on.png under the pointer.
QString UiTestToolBar::buttonSheet(const Pair &pair)
{
    const QString name = pair.button->objectName();
    return QStringLiteral("QPushButton#%1{border-image:url(%2/%3-up.png);}"
                          "QPushButton#%1:hover{border-image:url(%2/%3-on.png);}")
        .arg(name, kFolder, pair.image);
}

// Sets the lit picture without :hover, because the pointer is over the label and the button's own
// hover state is off.
QString UiTestToolBar::buttonHoverSheet(const Pair &pair)
{
    return QStringLiteral("QPushButton#%1{border-image:url(%2/%3-on.png);}")
        .arg(pair.button->objectName(), kFolder, pair.image);
}

QString UiTestToolBar::labelSheet(const Pair &pair)
{
    return QStringLiteral("QLabel#%1{color:rgb(33,33,33);}QLabel#%1:hover{color:rgb(255,255,255);}")
        .arg(pair.label->objectName());
}

QString UiTestToolBar::labelHoverSheet(const Pair &pair)
{
    return QStringLiteral("QLabel#%1{color:rgb(255,255,255);}").arg(pair.label->objectName());
}

// Puts the :hover rules back on both halves, ending a forced highlight on whichever one had it.
void UiTestToolBar::setNormalSheets(const Pair &pair)
{
    pair.button->setStyleSheet(buttonSheet(pair));
    pair.label->setStyleSheet(labelSheet(pair));
}

// A button and its label light up together, and a click on the label is a
// click on its button.
bool UiTestToolBar::eventFilter(QObject *watched, QEvent *event)
{
    if (const Pair *pair = pairOf(watched)) {
        const bool onButton = watched == pair->button;
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            if (onButton)
                pair->label->setStyleSheet(labelHoverSheet(*pair));
            else
                pair->button->setStyleSheet(buttonHoverSheet(*pair));
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            setNormalSheets(*pair);
            break;
        case QEvent::MouseButtonPress:
            // Only a label needs this; the button handles its own press, and a click() here would
            // trigger it a second time.
            if (!onButton)
                pair->button->click();
            break;
        default:
            break;
        }
    }
    // The base filter returns false, so the widget still receives the event.
    return QWidget::eventFilter(watched, event);
}

void UiTestToolBar::on_toAdvButton_clicked()
{
    toAdvLabel->hide();
    toAdvButton->hide();
    backLabel->hide();
    backButton->hide();
    toPtzLabel->show();
    toPtzButton->show();
    emit switchToSettings();
}

// Reverses on_toAdvButton_clicked. It also emits switchToPtz when called directly from code, not
// just after a click on the PTZ button.
void UiTestToolBar::showPtzPage()
{
    toAdvLabel->show();
    toAdvButton->show();
    backLabel->show();
    backButton->show();
    toPtzLabel->hide();
    toPtzButton->hide();
    emit switchToPtz();
}

void UiTestToolBar::on_toPtzButton_clicked()
{
    showPtzPage();
}

// Only reports the request; the visible page of the bar stays as it is.
void UiTestToolBar::on_backButton_clicked()
{
    emit abortDiagnostic();
}

// Drops a forced white text colour from the labels; the buttons' sheets are not touched.
void UiTestToolBar::onResetStyleSheet()
{
    for (const Pair &pair : qAsConst(pairs))
        pair.label->setStyleSheet(labelSheet(pair));
}

// Language 1 resets the labels; other values do nothing.
void UiTestToolBar::onSignalLanguage(int language)
{
    if (language == 1)
        onResetStyleSheet();
}
