/*
 * Draws a device with its speakers and microphones on a fixed canvas and saves the result as SVG.
 * renderStatusSvg stores the record, adds the icons as children of devFrame and renders the form;
 * rendering sends devFrame a paint event, which the event filter catches to draw the connecting
 * lines from the stored record. Icons and lines use absolute coordinates that must agree, so a
 * change to one needs the same change in the other. Icons are added on each call and not removed,
 * so one form serves one record.
 */
#include "UiDeviceStatusForm.h"

#include "FormResources.h"
#include "ModelTraits.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgGenerator>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {
const char kBackground[] = ":/images/bin/images/deviceStatusbk.png";
const QString kProduct = QStringLiteral(":/images/bin/images/product/");
constexpr int kIcon = 160;
// Distance between the left edges of neighbouring icons: 160 for the icon and 115 for the line
// between them.
constexpr int kStep = 275;
constexpr int kIconRowY = 326;
constexpr int kMicRowY = 609;

QLabel *icon(QWidget *parent, int x, int y, const QString &sheet)
{
    auto *label = new QLabel(parent);
    label->setGeometry(x, y, kIcon, kIcon);
    label->setStyleSheet(sheet);
    return label;
}

// A model without artwork of its own: the artwork's frame with its name.
QLabel *namedIcon(QWidget *parent, int x, int y, const QString &model)
{
    QPixmap picture(kIcon, kIcon);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x3e, 0xce, 0xf9), 6));
    // The 6 wide pen is centred on the edge at 8 and covers 5 to 11, so the frame stays inside the
    // pixmap and clear of the text, which starts at 12.
    painter.drawRoundedRect(QRectF(8, 8, kIcon - 16, kIcon - 16), 20, 20);
    QFont font = painter.font();
    // Names of more than 7 characters get the smaller font to fit the 136 pixel text box.
    font.setPixelSize(model.size() > 7 ? 18 : 24);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(12, 12, kIcon - 24, kIcon - 24), Qt::AlignCenter | Qt::TextWordWrap, model);
    // Painting has to be finished before the label takes the pixmap.
    painter.end();
    auto *label = new QLabel(parent);
    label->setGeometry(x, y, kIcon, kIcon);
    label->setPixmap(picture);
    return label;
}

QString part(const QString &name)
{
    // Both values go in with one arg call, so a percent sign in the name is not taken for a
    // placeholder. "MIC_un" gives ID_MIC_un.svg.
    return QStringLiteral("border-image:url(%1ID_%2.svg);").arg(kProduct, name);
}

} // namespace

UiDeviceStatusForm::UiDeviceStatusForm(QWidget *parent)
    : QWidget(parent)
{
    FormResources::load();
    setupUi();
    const QPixmap background{QString::fromLatin1(kBackground)};
    // The icon and line positions are absolute, so the size must not follow a layout or a screen;
    // 1920 x 969 stands in when the picture cannot be loaded.
    setFixedSize(background.isNull() ? QSize(1920, 969) : background.size());
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setWindowFlags(Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("/*QWidget{background-image:url(:/images/bin/images/deviceStatusbk.png)}*/"));
    devFrame->setStyleSheet(QStringLiteral("QWidget{background-color: rgb(16, 16, 16); }"));
    devFrame->installEventFilter(this);
}

void UiDeviceStatusForm::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UiDeviceStatusForm"));
    resize(640, 480);
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    // Without margins devFrame covers the whole form, so its coordinates are also those of the
    // drawing.
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    devFrame = new QFrame(this);
    devFrame->setObjectName(QStringLiteral("devFrame"));
    devFrame->setFrameShape(QFrame::StyledPanel);
    devFrame->setFrameShadow(QFrame::Raised);
    devFrame->setLineWidth(0);
    devFrame->setStyleSheet(QString());
    verticalLayout->addWidget(devFrame);
    setWindowTitle(tr("Form"));
    QMetaObject::connectSlotsByName(this);
}

QString UiDeviceStatusForm::pictureFolder()
{
    // The shared temporary folder is open to other users, who could plant a
    // link at a fixed name there; this one is private (0700) and goes at exit.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/orbicon-status-XXXXXX"));
    // The static folder lives until the process ends, so a returned path outlasts the form. An
    // empty string means the folder could not be made, and renderStatusSvg then returns an empty
    // path.
    return folder.isValid() ? folder.path() : QString();
}

QString UiDeviceStatusForm::renderStatusSvg(const DeviceStatusInfo &info)
{
    qDebug() << "image.size()" << rect();
    const QString model = info.model;
    // Cuts at the first bracket and drops spaces: "Abc 10(B)" becomes "Abc10". Without a bracket
    // indexOf gives -1, and left(-1) keeps the whole text.
    const QString name = model.left(model.indexOf(QLatin1Char('('))).remove(QLatin1Char(' '));
    const QString deviceStyle = QStringLiteral("QWidget{border-image:url(%1ID_%2.svg);}").arg(kProduct, name);
    // Must be stored before render below, since drawLines reads the record from here.
    status = info;

    const ModelTraits::StatusPicture layout = ModelTraits::statusPictureFor(model);
    // A negative x means that the layout has no separate device icon.
    if (layout.deviceIconX >= 0) {
        if (QFile::exists(QStringLiteral("%1ID_%2.svg").arg(kProduct, name)))
            deviceIcon = icon(devFrame, layout.deviceIconX, kIconRowY, deviceStyle);
        else
            deviceIcon = namedIcon(devFrame, layout.deviceIconX, kIconRowY, model.left(model.indexOf(QLatin1Char('('))).trimmed());
    }

    const int speakerX = layout.firstSpeakerX;
    // Connected speakers fill the positions from the left: with 2 slots and 1 connected, the first
    // icon is SPEAKER and the second SPEAKER_un.
    for (int i = 0; i < info.speakerSlots; ++i)
        icon(devFrame, speakerX + kStep * i, kIconRowY,
             part(i < info.speakersConnected ? QStringLiteral("SPEAKER") : QStringLiteral("SPEAKER_un")));

    // This text becomes part of the picture's file name, so its spelling must match the resource.
    const QString mic = layout.squareMics ? QStringLiteral("SQAURE_MIC") : QStringLiteral("MIC");
    for (int i = 0; i < info.micSlots; ++i)
        icon(devFrame, 743 + kStep * i, kMicRowY, part(i < info.micsConnected ? mic : mic + QStringLiteral("_un")));

    const QString folder = pictureFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = folder + QStringLiteral("/device.svg");
    QFile::remove(path);

    // Lay the frame out now: the form is never shown.
    verticalLayout->activate();
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(size());
    generator.setViewBox(QRect(0, 0, width(), height()));
    render(&generator, QPoint(0, 0), QRegion(), DrawWindowBackground | DrawChildren);
    return path;
}

bool UiDeviceStatusForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == devFrame && event->type() == QEvent::Paint)
        drawLines();
    // The event is passed on, so devFrame still does its own painting.
    return QObject::eventFilter(watched, event);
}

void UiDeviceStatusForm::drawLines()
{
    // A painter on a widget is allowed only during its paint event, which is why this runs from
    // the event filter.
    QPainter painter(devFrame);
    const QPen on(QBrush(Qt::white), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const QPen off(QBrush(QColor(40, 40, 40)), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const ModelTraits::StatusPicture layout = ModelTraits::statusPictureFor(status.model);
    const int start = layout.firstSpeakerX;
    // The first speaker of most speakerphones sits beside the device: no line.
    const bool skipFirst = !layout.firstSpeakerLine;
    for (int i = 0; i < status.speakerSlots; ++i) {
        if (i == 0 && skipFirst)
            continue;
        const int g = start + kStep * i;
        painter.setPen(i < status.speakersConnected ? on : off);
        // Spans the gap left of icon i, from the right edge of the icon before it. With start =
        // 743 and i = 1, g is 1018 and the line runs from 903 to 1018.
        painter.drawLine(QPoint(g - 115, 404), QPoint(g, 404));
    }

    if (status.micSlots > 0) {
        painter.setPen(status.micsConnected > 0 ? on : off);
        // The trunk leaves the lower edge of the icon row (326 + 160 = 486), goes down to the
        // microphone row and ends at 743, the first microphone's left edge. It is lit as soon as
        // one microphone is connected.
        painter.drawLine(QPoint(546, 486), QPoint(546, 690));
        painter.drawLine(QPoint(546, 690), QPoint(743, 690));
        for (int i = 1; i < status.micSlots; ++i) {
            // 1018 is the second microphone's left edge, 743 + 275, so this moves with the 743
            // used for the icons.
            const int g = 1018 + kStep * (i - 1);
            painter.setPen(i < status.micsConnected ? on : off);
            painter.drawLine(QPoint(g - 115, 690), QPoint(g, 690));
        }
    }
    painter.end();
}
