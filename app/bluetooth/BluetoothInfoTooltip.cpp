/*
 * Fills one label with the paired device's name and, for the Info kind, a module text, and paints
 * a faded image behind it. updateContent does the work: it chooses HID or the extension unit by
 * device name, reads the link state, and asks for names only if the link is not off and then reads
 * as connected. The constructor already runs it once with an empty name, so creating a tooltip
 * talks to the device. Language changes are stored and take effect at the next update.
 */
#include "BluetoothInfoTooltip.h"

#include "BluetoothModels.h"
#include "IfBluetooth.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace {
constexpr int kTraditionalChinese = 3;
constexpr int kCamera = 0;
}

BluetoothInfoTooltip::BluetoothInfoTooltip(QWidget *parent, Kind k)
    : QWidget(parent), kind(k)
{
    const bool info = kind == Kind::Info;
    const QString name = info ? QStringLiteral("UiInfoForm") : QStringLiteral("UiInfoThirtyEightForm");
    setObjectName(name);
    setWindowTitle(QStringLiteral("Form"));
    const int width = info ? 260 : 190;
    resize(width, 83);
    image = info ? QStringLiteral(":/images/bin/images/tooltipInfo.png") : QString::fromLatin1(BluetoothModels::thirtyEightTooltipImage());
    label = new QLabel(this);
    label->setObjectName(info ? QStringLiteral("infoLabel") : QStringLiteral("infoThirtyEightLabel"));
    label->setGeometry(0, 0, width, 81);
    label->setFont(QFont(QStringLiteral("Arial"), 10));
    bt = new IfBluetooth(this);
    setStyleSheet(QStringLiteral("background:transparent;"));
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Comes last because it needs both the label and the Bluetooth object.
    updateContent(QString());
}

QString BluetoothInfoTooltip::content() const
{
    return label->text();
}

bool BluetoothInfoTooltip::readsHid(const QString &deviceName) const
{
    return kind == Kind::Info ? BluetoothModels::infoReadsHid(deviceName)
                              : BluetoothModels::infoThirtyEightReadsHid(deviceName);
}

QString BluetoothInfoTooltip::separator() const
{
    // The spaces indent the second name under the first: 17 for language 3, 34 for any other
    // index, including the initial -1.
    return QLatin1Char('\n') + QString(languageIndex == kTraditionalChinese ? 17 : 34, QLatin1Char(' '));
}

void BluetoothInfoTooltip::updateContent(const QString &deviceName)
{
    const bool info = kind == Kind::Info;
    const char *context = info ? "UiInfoForm" : "UiInfoThirtyEightForm";
    QString moduleText;
    QString heading = QCoreApplication::translate(context, info ? "  Current paired device: \n  " : "  <b>Paired device</b> \n  ");
    const bool hid = readsHid(deviceName);
    if (hid) {
        bt->reOpenHid(1, kCamera);
        // The module texts come from the default camera object.
        bt->reOpenHid(1, IfBluetooth::kDefaultCamera);
        bt->setTransport(IfBluetooth::AudioHid);
    }
    const auto readModuleText = [&] {
        char first[IfBluetooth::kTextLength] = {};
        char second[IfBluetooth::kTextLength] = {};
        // Only the second text is shown. Its length is bounded because the field may be full with
        // no terminating zero. On a failed read moduleText stays empty.
        if (bt->getModuleInfo(first, second) == 0)
            moduleText = QString::fromUtf8(second, int(qstrnlen(second, IfBluetooth::kTextLength)));
    };
    int state = -1;
    // A state that could not be read is no reason to switch the link on.
    const bool stateRead = bt->getLinkState(&state, kCamera) == 0;
    if (!stateRead || state == IfBluetooth::LinkOff) {
        // The module text is still tried with the link off. Over HID getModuleInfo refuses when
        // the state is 0, so the text then stays empty.
        if (info)
            readModuleText();
    } else {
        bt->enableLink(kCamera);
        if (info)
            readModuleText();
        int now = -1;
        QString n1, n2, n3, n4;
        // The state is read again because enableLink may have changed it; the value from before
        // the call says nothing about a connection now.
        if (bt->getLinkState(&now, kCamera) == 0 && now >= IfBluetooth::LinkConnected) {
            const int read = hid ? bt->getPairedDevicesHid(n1, n2, n3, n4, kCamera) : bt->getPairedDevices(n1, n2, n3, n4);
            if (read == 0) {
                // The Info kind lists both names: "A" and "B" give "A", a line break, the indent,
                // then "B" and a line break.
                if (hid && info) {
                    if (!n1.isEmpty())
                        heading += n1 + separator();
                    if (!n2.isEmpty())
                        heading += n2 + QLatin1Char('\n');
                } else if (hid) {
                    if (!n1.isEmpty())
                        heading += n1 + separator();
                    else if (!n2.isEmpty())
                        heading += n2 + QLatin1Char('\n');
                } else {
                    // Without HID up to four names come back, and the first non-empty one wins.
                    for (const QString *n : {&n1, &n2, &n3, &n4}) {
                        if (!n->isEmpty()) {
                            heading += *n;
                            break;
                        }
                    }
                }
            }
        }
    }
    if (info)
        label->setText(QCoreApplication::translate(context, "  Bluetooth: ") + moduleText + QLatin1Char('\n') + heading);
    else
        label->setText(heading);
}

void BluetoothInfoTooltip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The opacity applies to the image alone; the label is a child widget and paints itself at
    // full strength.
    painter.setOpacity(0.7);
    painter.drawPixmap(rect(), QPixmap(image));
}

void BluetoothInfoTooltip::onResetStyleSheet()
{
    restyled = true;
}

void BluetoothInfoTooltip::onSignalLanguage(int language)
{
    // The text on screen is left as it is; separator() reads the index at the next update.
    languageIndex = language;
}
