/*
 * Builds a page with a fixed header, a scrolling list of twenty ready-made rows and a Cancel
 * footer, and fills the rows from scan results. onSendScanDevice keeps names and addresses in two
 * parallel lists, newest at index 0, and relabels the rows from them, so row k shows index k - 1.
 * A row's button leads to pairRow, which finds the address again and emits pairDevice.
 * onClearBtDeviceList has to run before a new scan, or devices still held are ignored as
 * duplicates.
 */
#include "UiSettingListForm.h"

#include "AppCursor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Uses the class name as context, as tr() inside the class would; a text without a translation
// comes back unchanged.
QString trList(const char *source)
{
    return QCoreApplication::translate("UiSettingListForm", source);
}
} // namespace

UiSettingListForm::UiSettingListForm(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UiSettingListForm"));
    resize(500, 338);
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("frame_2"));
    header->setFixedHeight(100);
    // The selector names the frame because QLabel is itself a QFrame: a plain QFrame rule would
    // also put the image behind the prompt.
    header->setStyleSheet(QStringLiteral("QFrame#frame_2{border-image:url(:/images/bin/images/backgroundWhite.png);}"));
    auto *prompt = new QLabel(trList("Please turn on your device's Bluetooth pairing\nand select the device your want to pair."), header);
    prompt->setObjectName(QStringLiteral("label"));
    prompt->setGeometry(20, 20, 460, 60);
    top->addWidget(header);

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    scrollArea->setStyleSheet(QStringLiteral("QScrollArea#scrollArea{background-color:rgb(255,255,255);}"));
    contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents_2"));
    contents->setStyleSheet(QStringLiteral("QWidget#scrollAreaWidgetContents_2{background-color:rgb(255,255,255);}"));
    auto *list = new QVBoxLayout(contents);
    list->setObjectName(QStringLiteral("verticalLayout_2"));
    list->setSpacing(0);
    list->setContentsMargins(0, 0, 0, 0);
    // k is the row number from 1, used in object names and by pairRow; the array index is k - 1.
    for (int k = 1; k <= kRows; ++k) {
        Row &r = rows[k - 1];
        r.frame = new QFrame(contents);
        r.frame->setObjectName(QStringLiteral("listItem%1").arg(k));
        r.frame->setFixedHeight(kRowHeight);
        r.frame->setFrameShape(QFrame::NoFrame);
        r.frame->setFrameShadow(QFrame::Plain);
        auto *line = new QFrame(r.frame);
        line->setObjectName(k == 1 ? QStringLiteral("line") : QStringLiteral("line_%1").arg(k));
        line->setFrameShape(QFrame::HLine);
        // The separator takes the row's last pixel line, y = 30 of 31, and the label is 30 high so
        // that it ends above it.
        line->setGeometry(0, kRowHeight - 1, 480, 1);
        r.label = new QLabel(r.frame);
        r.label->setObjectName(QStringLiteral("listLabel%1").arg(k));
        r.label->setGeometry(20, 0, 360, kRowHeight - 1);
        r.button = new QPushButton(trList("Pair"), r.frame);
        r.button->setObjectName(QStringLiteral("listButton%1").arg(k));
        r.button->setGeometry(395, 3, 75, 24);
        // Needs the button and its object name in place, since the style rule is built from that
        // name.
        setRowButtonImage(k, false);
        r.button->installEventFilter(this);
        // k is captured by value, so each button keeps its own row number after the loop.
        connect(r.button, &QPushButton::clicked, this, [this, k] { pairRow(k); });
        connect(r.button, &QPushButton::pressed, this, [this, k] { setRowButtonImage(k, true); });
        connect(r.button, &QPushButton::released, this, [this, k] { setRowButtonImage(k, false); });
        r.frame->hide();
        list->addWidget(r.frame);
    }
    list->addStretch();
    // contents was created without a parent; from here the scroll area owns it, and the rows go
    // with it.
    scrollArea->setWidget(contents);
    top->addWidget(scrollArea);

    auto *footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("frame"));
    footer->setFixedHeight(65);
    footer->setStyleSheet(QStringLiteral("QFrame#frame{border-image:url(:/images/bin/images/backgroundWhite.png);}"));
    cancelButton = new QPushButton(trList("Cancel"), footer);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setGeometry(144, 12, 212, 40);
    setCancelImage(false);
    cancelButton->installEventFilter(this);
    top->addWidget(footer);
    // Must follow the creation and naming of cancelButton: it searches the existing children by
    // object name and ties the on_cancelButton_ slots to them.
    QMetaObject::connectSlotsByName(this);
}

// Row 3 pressed gives a rule for listButton3 with buttonWidth75-dn.png; released, the name has no
// "-dn".
void UiSettingListForm::setRowButtonImage(int row, bool pressed)
{
    QPushButton *b = rows[row - 1].button;
    b->setStyleSheet(QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth75%2.png);}")
                         .arg(b->objectName(), pressed ? QStringLiteral("-dn") : QString()));
}

void UiSettingListForm::setCancelImage(bool pressed)
{
    cancelButton->setStyleSheet(
        QStringLiteral("QPushButton#cancelButton{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth212%1.png);}")
            .arg(pressed ? QStringLiteral("-dn") : QString()));
}

void UiSettingListForm::onSendScanDevice(QString deviceName, QString deviceMac)
{
    // Duplicates are judged by address alone, compared case-sensitively, so two devices with the
    // same name both get a row.
    if (deviceAddresses.contains(deviceMac))
        return; // the first name it came with stays
    // Both lists are prepended together, which keeps a name and its address at the same index.
    deviceNames.prepend(deviceName);
    deviceAddresses.prepend(deviceMac);
    // With 21 devices 20 are shown and the oldest stays only in the lists. qMin takes references,
    // and int(kRows) passes a temporary, so kRows needs no separate definition before C++17.
    const int shown = qMin(int(kRows), deviceNames.size());
    for (int k = 0; k < shown; ++k)
        rows[k].label->setText(deviceNames.at(k));
    for (Row &r : rows)
        r.frame->hide();
    // Ends the scroll range at the last shown row: 3 devices give 93 pixels, twenty or more give
    // 620.
    contents->setFixedSize(contents->width(), shown * kRowHeight);
    for (int k = 0; k < shown; ++k)
        rows[k].frame->show();
}

void UiSettingListForm::onClearBtDeviceList()
{
    deviceNames.clear();
    deviceAddresses.clear();
    for (Row &r : rows)
        r.frame->hide();
}

void UiSettingListForm::pairRow(int row)
{
    // With two addresses held, row 3 gives 2 >= 2 and nothing is emitted.
    if (row - 1 >= deviceAddresses.size())
        return;
    emit pairDevice(rows[row - 1].label->text(), deviceAddresses.at(row - 1));
}

void UiSettingListForm::on_cancelButton_clicked()
{
    emit switchToUnpairedStatus();
}

void UiSettingListForm::on_cancelButton_pressed()
{
    setCancelImage(true);
}

void UiSettingListForm::on_cancelButton_released()
{
    setCancelImage(false);
}

bool UiSettingListForm::eventFilter(QObject *watched, QEvent *event)
{
    if (qobject_cast<QPushButton *>(watched)) {
        if (event->type() == QEvent::Enter) {
            setAppCursor(Qt::PointingHandCursor);
        } else if (event->type() == QEvent::Leave) {
            // overrideCursor() is null when no override is set, and the arrow is then set; a wait
            // cursor in force at this moment is left alone.
            const QCursor *current = QApplication::overrideCursor();
            if (!current || current->shape() != Qt::WaitCursor)
                setAppCursor(Qt::ArrowCursor);
        }
    }
    // The base class returns false, so the buttons still receive their own events.
    return QWidget::eventFilter(watched, event);
}
