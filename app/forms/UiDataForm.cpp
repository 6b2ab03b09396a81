/*
 * Shows two text lines over a picture: onSetCoordinate feeds the upper one, onSetPTZ the lower
 * one, and each puts its text in the label at once. A coordinate also restarts a single-shot
 * timer; when that runs out, both stored lines are cleared. The constructor builds the labels
 * first, because the style sheets and the scaling work on them.
 */
#include "UiDataForm.h"

#include "FormResources.h"
#include "FormWidgets.h"
#include "IfCamera.h"
#include "UiScale.h"

#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace {
constexpr int kClearAfterMs = 6000;
const char kBackground[] = ":/images/bin/images/buttonWidth101.png";

QLabel *makeLabel(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *l = formChild<QLabel>(parent, name, geometry);
    l->setFont(arialFont(18, true));
    return l;
}
} // namespace

UiDataForm::UiDataForm(QWidget *parent)
    : QWidget(parent)
{
    FormResources::load();
    setupUi();
    setStyleSheet(QStringLiteral("background:transparent;"));
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::ToolTip);
    labelCount->setStyleSheet(QStringLiteral("QLabel#labelCount{color: rgb(0, 0, 255);}"));
    labelInterval->setStyleSheet(QStringLiteral("QLabel#labelInterval{color: rgb(0, 0, 255);}"));
    adjustForScale(getUiScaleFactor());

    camera = std::make_unique<IfCamera>();
    connect(camera.get(), &IfCamera::keyPressed, this, &UiDataForm::keyPressed);

    // The refresh timer stays unconnected: the slots show each line at once.
    m_clearTimer.setSingleShot(true);
    connect(&m_clearTimer, &QTimer::timeout, this, &UiDataForm::onClearTimerTick);
}

// Defined here because the header only forward-declares IfCamera, and unique_ptr needs the full
// type to delete it.
UiDataForm::~UiDataForm() = default;

void UiDataForm::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UiDataForm"));
    resize(421, 86);
    setAutoFillBackground(false);
    label = makeLabel(this, "label", QRect(10, 8, 101, 31));
    labelCount = makeLabel(this, "labelCount", QRect(120, 8, 291, 31));
    label_2 = makeLabel(this, "label_2", QRect(10, 45, 111, 31));
    labelInterval = makeLabel(this, "labelInterval", QRect(120, 45, 291, 31));
    retranslateUi();
    QMetaObject::connectSlotsByName(this);
}

void UiDataForm::retranslateUi()
{
    setWindowTitle(tr("Form"));
    label->setText(tr("Audio :"));
    label_2->setText(tr("Go PTZ:"));
}

void UiDataForm::adjustForScale(float s)
{
    // Written as a negation so that a NaN factor also returns here.
    if (!(s > 1.0f))
        return;
    const float inverse = 1.0f / s;
    // Works from the current size, so a second call would enlarge the form again; the constructor
    // calls it once.
    resize(int(width() * kLargeScreenFactor), int(height() * kLargeScreenFactor));
    // With s = 1.5 a value of 18 becomes 18 * 0.9 * 1.45 / 1.5 = 15.66, cut to 15.
    scaleDescendants(this, [inverse](int p) { return int(p * 0.9 * 1.45 * double(inverse)); });
}

void UiDataForm::onChangePosition(int posX, int posY)
{
    move(posX + 100, posY + 250);
}

void UiDataForm::onSetCoordinate(int id, int x, int y, int z)
{
    // Starting a running timer begins its 6000 ms anew, so a steady flow of coordinates keeps the
    // lines up. onSetPTZ does not touch the timer: a PTZ line set 5 s after the last coordinate
    // goes 1 s later.
    m_clearTimer.start(kClearAfterMs);
    m_coordinateLine = QStringLiteral("Id: %1 X: %2 Y: %3 Z: %4").arg(id).arg(x).arg(y).arg(z);
    labelCount->setText(m_coordinateLine);
    qDebug().noquote() << QStringLiteral("[remote]") + m_coordinateLine;
}

void UiDataForm::onSetPTZ(float pan, float tilt, float zRatio)
{
    // Two triples are signals rather than targets, and all three values must match: 0, 0, 1 is
    // still shown as "P: 0 T: 0 Zratio: 1". Exact comparison works because 0 and -1 have exact
    // float values.
    if (pan == 0 && tilt == 0 && zRatio == 0)
        m_ptzLine = QStringLiteral("Framing now, don't PTZ !");
    else if (pan == -1 && tilt == -1 && zRatio == -1)
        m_ptzLine = QStringLiteral("Go Preset 0 !");
    else
        m_ptzLine = QStringLiteral("P: %1 T: %2 Zratio: %3").arg(pan).arg(tilt).arg(zRatio);
    labelInterval->setText(m_ptzLine);
    qDebug().noquote() << QStringLiteral("[remote]") + m_ptzLine;
}

void UiDataForm::onRefreshTimerTick()
{
    if (!isVisible())
        return;
    labelCount->setText(m_coordinateLine);
    labelInterval->setText(m_ptzLine);
}

void UiDataForm::onClearTimerTick()
{
    m_coordinateLine.clear();
    m_ptzLine.clear();
    if (isVisible()) {
        labelCount->setText(m_coordinateLine);
        labelInterval->setText(m_ptzLine);
    }
}

void UiDataForm::paintEvent(QPaintEvent *)
{
    const QPixmap picture{QString::fromLatin1(kBackground)};
    setWindowOpacity(0.8);
    QPainter painter(this);
    // The whole picture is stretched to the current size, so the background follows
    // adjustForScale.
    painter.drawPixmap(QRect(0, 0, width(), height()), picture, picture.rect());
}

void UiDataForm::mousePressEvent(QMouseEvent *event)
{
    dragOrigin = event->localPos().toPoint();
}

void UiDataForm::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton)
        return;
    // dragOrigin stays fixed during a drag because the window follows the pointer. Pressed at (10,
    // 10) and moved to (15, 12), the window shifts by (5, 2), which puts the pointer back at (10,
    // 10) inside it.
    move(pos() + event->localPos().toPoint() - dragOrigin);
}
