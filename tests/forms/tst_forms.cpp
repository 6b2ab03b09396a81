// The window's small forms on the offscreen platform: tool bars, floating PTZ
// pad, data overlay, device status picture and USB transfer-mode dialog.
#include "TestMain.h"

#include "BaseToolButton.h"
#include "IfUSBTransferMode.h"
#include "IniSettings.h"
#include "UVCZirRegistry.h"
#include "UiDataForm.h"
#include "UiDeviceStatusForm.h"
#include "UiFloatingPtzForm.h"
#include "UiMsgForm.h"
#include "UiOrdinaryToolBar.h"
#include "UiScale.h"
#include "UiTestToolBar.h"
#include "UiToolButton.h"
#include "UiUSBTransferModeDialog.h"

#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QXmlStreamReader>

namespace {

// Has to match a camera in the simulated device list that initTestCase loads.
const QString kCamera = QStringLiteral("0x1410000034a10101");

// Looks the camera up anew on each call and gives null when the device is missing. initTestCase
// checks the result once, and the other tests use it without asking again.
SimUvcFacet *uvc()
{
    SimDevicePtr d = SimWorld::instance()->deviceByUniqueId(kCamera);
    return d ? d->facet<SimUvcFacet>() : nullptr;
}

// The SET_CUR requests of the camera as "<unit>/<selector>:<hex>".
QStringList sets()
{
    QStringList out;
    for (const SimUvcFacet::LoggedRequest &r : uvc()->requests()) {
        // Reads are left out, so a test can compare the whole list without caring how often the
        // code asks the camera for a value. Unit 5, selector 27 with the bytes 00 01 01 01 becomes
        // "5/27:00010101".
        if (r.bRequest == SimUvcFacet::SetCur)
            out << QStringLiteral("%1/%2:%3").arg(r.unit()).arg(r.selector()).arg(QString::fromLatin1(r.data.toHex()));
    }
    return out;
}

// What an SVG file draws: pictures by their placed rectangle and lines with
// their stroke colour, group transforms applied.
struct SvgDrawing
{
    // In document order, which the comparisons rely on.
    QList<QRect> images;
    QStringList lines; // "#rrggbb x1,y1 x2,y2"
};

// Walks the file once with two stacks, one for the offset and one for the stroke, so that an
// element inherits both from the groups around it. A file that cannot be opened gives an empty
// drawing.
SvgDrawing readSvg(const QString &path)
{
    SvgDrawing drawing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return drawing;
    QXmlStreamReader xml(&file);
    // Both stacks start with an entry for the document itself, so last() is valid at the root
    // element.
    QList<QPoint> offsets{QPoint()};
    QStringList strokes{QString()};
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QXmlStreamAttributes a = xml.attributes();
            QPoint offset = offsets.last();
            QString stroke = strokes.last();
            if (xml.name() == QLatin1String("g")) {
                const QString t = a.value(QLatin1String("transform")).toString();
                if (t.startsWith(QLatin1String("matrix("))) {
                    // Cuts off the 7 characters of "matrix(" and the closing bracket. From
                    // "matrix(1,0,0,1,468,326)" six parts remain, and the last two, 468 and 326,
                    // are the shift.
                    const QStringList m = t.mid(7, t.size() - 8).split(QLatin1Char(','));
                    if (m.size() == 6)
                        offset = QPoint(m.at(4).toInt(), m.at(5).toInt());
                }
                if (a.hasAttribute(QLatin1String("stroke")))
                    stroke = a.value(QLatin1String("stroke")).toString();
            } else if (xml.name() == QLatin1String("image")) {
                drawing.images << QRect(a.value(QLatin1String("x")).toInt() + offset.x(),
                                        a.value(QLatin1String("y")).toInt() + offset.y(),
                                        a.value(QLatin1String("width")).toInt(),
                                        a.value(QLatin1String("height")).toInt());
            } else if (xml.name() == QLatin1String("polyline")) {
                // The colour comes from the enclosing group; the points stay as text, giving for
                // example "#ffffff 628,404 743,404".
                drawing.lines << stroke + QLatin1Char(' ') + a.value(QLatin1String("points")).toString().trimmed();
            }
            // Every start element pushes, whatever its name, because every end element pops.
            // Pushing for groups alone would empty the stacks too early.
            offsets << offset;
            strokes << stroke;
        } else if (xml.isEndElement()) {
            offsets.removeLast();
            strokes.removeLast();
        }
    }
    return drawing;
}

// Gives "<x> <style sheet>" for each label whose top edge is exactly at y. The tests use 326 for
// the row with the device and the speakers, and 609 for the microphones. The order is that of
// findChildren, so the order in which the form holds its labels matters.
QStringList iconSheetsAt(UiDeviceStatusForm &form, int y)
{
    QStringList out;
    for (QLabel *label : form.devFrame->findChildren<QLabel *>()) {
        if (label->y() == y)
            out << QStringLiteral("%1 %2").arg(label->x()).arg(label->styleSheet());
    }
    return out;
}

// Renders the widget into an image of its own, so it need not be shown first.
QRgb pixelOf(QWidget *widget, int x, int y)
{
    return widget->grab().toImage().pixel(x, y);
}

} // namespace

class TestForms : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The simulated world is one shared instance, so it is loaded once here and the tests run
        // on the same camera.
        QVERIFY(SimWorld::instance()->resetFromJson(TestEnv::simDevicesJson()));
        QVERIFY(uvc());
    }

    // Runs before each test and before each data row. Without the first call sets() would still
    // hold the requests of the row before; without the second a failure injected by one test would
    // hit the next.
    void init()
    {
        uvc()->clearRequests();
        uvc()->clearFailures();
    }

    // ------------------------------------------------------------ tool bars

    void toolButtonDrawsFromItsImageSet()
    {
        UiOrdinaryToolBar bar;
        UiToolButton *ptz = bar.ptzButton();
        const QString folder = UiOrdinaryToolBar::imageFolder();
        const QString sheet = ptz->widget()->styleSheet();
        QCOMPARE(sheet, UiToolButton::imageSetSheet(folder, "PTZ"));
        QVERIFY(sheet.contains("QToolButton:hover{border-image: url(" + folder + "/PTZ-on.png);}"));
        QVERIFY(sheet.contains("QToolButton:disabled{border-image: url(" + folder + "/PTZ-un.png);}"));
        // The pictures themselves: grey frame up, blue when toggled on,
        // light frame when disabled; no caption over them.
        QCOMPARE(ptz->widget()->size(), QSize(80, 50));
        // The point (6, 8) lies on the button's face, while (0, 0) is the frame's corner. The
        // frame tells the disabled picture from the normal one, the face tells on from off.
        const QRgb up = pixelOf(ptz->widget(), 6, 8);
        const QRgb upFrame = pixelOf(ptz->widget(), 0, 0);
        ptz->setChecked(true);
        QVERIFY(ptz->isChecked());
        const QRgb down = pixelOf(ptz->widget(), 6, 8);
        QCOMPARE(qRed(up), 255);
        const QImage plain = ptz->widget()->grab().toImage();
        // The centre of the 80x50 button has the same colour as the bare face, which a caption
        // drawn across the middle would disturb. The image was taken in the toggled state.
        QCOMPARE(plain.pixel(40, 25), plain.pixel(6, 8));
        // Rebuilding the colour from its three parts sets alpha to 255, so the comparison is about
        // the colour alone.
        QCOMPARE(qRgb(qRed(down), qGreen(down), qBlue(down)), qRgb(62, 206, 249));
        // Toggled back first, so that the disabled frame is compared with that of an untoggled
        // button.
        ptz->setChecked(false);
        ptz->setEnabled(false);
        QVERIFY(!ptz->widget()->isEnabled());
        const QRgb disabledFrame = pixelOf(ptz->widget(), 0, 0);
        QVERIFY(disabledFrame != upFrame);
        QCOMPARE(qRed(upFrame), 150);
        QCOMPARE(qRed(disabledFrame), 225);
    }

    void ordinaryBarLaysOutSevenCheckableButtons()
    {
        UiOrdinaryToolBar bar;
        QStringList layout;
        for (UiToolButton *b : bar.buttons()) {
            QVERIFY(b->widget()->isCheckable());
            QCOMPARE(b->widget()->parentWidget(), static_cast<QWidget *>(&bar));
            // Caption, object name and size in one string, such as "Ptz PTZ 80x50". The spacers
            // share one name, so only their place in the list and their width, 40 at the ends and
            // 78 between, tell them apart.
            layout << QStringLiteral("%1 %2 %3x%4").arg(b->text(), b->objectName()).arg(b->widget()->width()).arg(b->widget()->height());
        }
        QCOMPARE(layout, (QStringList{"Space ToolBarSpace 40x50", "Ptz PTZ 80x50", "Space ToolBarSpace 78x50",
                                      "Settings Settings 80x50", "Space ToolBarSpace 78x50",
                                      "Diagnosis Diagnostic Utility 80x50", "Space ToolBarSpace 40x50"}));
        QVERIFY(!bar.parent());
        QSignalSpy clicked(bar.diagnosisButton(), &UiToolButton::clicked);
        // Clicks the inner widget and expects the signal from the wrapper around it; as the button
        // is checkable, the same click also leaves it toggled on.
        bar.diagnosisButton()->widget()->click();
        QCOMPARE(clicked.count(), 1);
        QVERIFY(bar.diagnosisButton()->isChecked());
    }

    void fixedSizeZeroMeansTheStandardSize_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("result");
        QTest::newRow("zero") << QSize(0, 0) << QSize(52, 39);
        // Width and height are judged separately: -5 falls back to the standard 52 while the given
        // 20 is kept.
        QTest::newRow("negative width") << QSize(-5, 20) << QSize(52, 20);
        QTest::newRow("given") << QSize(70, 44) << QSize(70, 44);
    }

    void fixedSizeZeroMeansTheStandardSize()
    {
        QFETCH(QSize, asked);
        QFETCH(QSize, result);
        UiOrdinaryToolBar bar;
        auto *button = new UiToolButton("x", UiOrdinaryToolBar::imageFolder(), "PTZ", &bar);
        button->setFixedSize(asked.width(), asked.height());
        QCOMPARE(button->widget()->size(), result);
        // Minimum and maximum must agree with the size, otherwise a layout could still stretch or
        // shrink the button.
        QCOMPARE(button->widget()->minimumSize(), result);
        QCOMPARE(button->widget()->maximumSize(), result);
        delete button;
    }

    void advancedControlLabelClicksItsButton()
    {
        UiTestToolBar bar;
        bar.show();
        // isVisible is true only when the parents are shown as well, so without a shown bar the
        // list of visible children would be empty.
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QSignalSpy settings(&bar, &UiTestToolBar::switchToSettings);
        QSignalSpy ptz(&bar, &UiTestToolBar::switchToPtz);
        QSignalSpy abort(&bar, &UiTestToolBar::abortDiagnostic);
        const auto visible = [&bar] {
            QStringList names;
            for (QWidget *w : bar.findChildren<QWidget *>()) {
                if (w->isVisible())
                    names << w->objectName();
            }
            // Sorted, so that the comparison does not depend on the order in which the children
            // were created.
            names.sort();
            return names;
        };
        QCOMPARE(visible(), (QStringList{"backButton", "backLabel", "toAdvButton", "toAdvLabel"}));
        QCOMPARE(bar.toAdvLabel->text(), QString("Advanced Control"));

        // A QLabel has no click of its own, so the signal shows that the bar passes the press on
        // to the paired button.
        QTest::mouseClick(bar.toAdvLabel, Qt::LeftButton);
        QCOMPARE(settings.count(), 1);
        QCOMPARE(visible(), (QStringList{"toPtzButton", "toPtzLabel"}));
        // The button that leads back to PTZ takes the very place the back button had; the two are
        // not visible together.
        QCOMPARE(bar.toPtzButton->geometry(), bar.backButton->geometry());

        QTest::mouseClick(bar.toPtzLabel, Qt::LeftButton);
        QCOMPARE(ptz.count(), 1);
        QCOMPARE(visible(), (QStringList{"backButton", "backLabel", "toAdvButton", "toAdvLabel"}));
        QTest::mouseClick(bar.backLabel, Qt::LeftButton);
        QCOMPARE(abort.count(), 1);
        // Still one: neither the way back to PTZ nor the back label has asked for the settings
        // again.
        QCOMPARE(settings.count(), 1);
    }

    void hoverLightsTheOtherHalfOfAPair()
    {
        UiTestToolBar bar;
        // The same event objects serve several sends. That works because sendEvent delivers at
        // once and does not take ownership, unlike postEvent.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(bar.toAdvButton, &enter);
        // While the button is hovered its label carries a single white rule. Leaving puts back the
        // full sheet, whose own :hover rule covers the pointer being on the label itself.
        QCOMPARE(bar.toAdvLabel->styleSheet(), QString("QLabel#toAdvLabel{color:rgb(255,255,255);}"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(bar.toAdvButton, &leave);
        QCOMPARE(bar.toAdvLabel->styleSheet(),
                 QString("QLabel#toAdvLabel{color:rgb(33,33,33);}QLabel#toAdvLabel:hover{color:rgb(255,255,255);}"));
        // The same in the other direction: hovering the label lights the button's picture.
        QApplication::sendEvent(bar.backLabel, &enter);
        QCOMPARE(bar.backButton->styleSheet(),
                 QString("QPushButton#backButton{border-image:url(:/ToolBar/bin/images/ToolBar/test/left-on.png);}"));
        QApplication::sendEvent(bar.backLabel, &leave);
        QVERIFY(bar.backButton->styleSheet().contains("left-up.png"));
    }

    // ------------------------------------------------------------- the pad

    void padButtonMovesCameraWhileHeld_data()
    {
        // Reading the rows byte by byte, the first is 01 for right and ff for left, the third 01
        // for up and ff for down. The second and fourth stay 01 throughout, and in the stop
        // request both directions are 00.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("move");
        QTest::addColumn<QString>("stop");
        // The pan and the tilt stop are the same request.
        QTest::newRow("up") << "controlUpButton" << "5/27:00010101" << "5/27:00010001";
        QTest::newRow("down") << "controlDownButton" << "5/27:0001ff01" << "5/27:00010001";
        QTest::newRow("left") << "controlLeftButton" << "5/27:ff010001" << "5/27:00010001";
        QTest::newRow("right") << "controlRightButton" << "5/27:01010001" << "5/27:00010001";
    }

    void padButtonMovesCameraWhileHeld()
    {
        QFETCH(QString, button);
        QFETCH(QString, move);
        QFETCH(QString, stop);
        UiFloatingPtzForm pad(nullptr);
        pad.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pad));
        auto *b = pad.findChild<QPushButton *>(button);
        QVERIFY(b);
        QTest::mousePress(b, Qt::LeftButton);
        // The pressed look is not on the button but on the label that holds the picture of the
        // whole pad.
        QVERIFY(pad.controlLabel->styleSheet().contains("-dn.png"));
        // Comparing the full list also rules out extra requests: one on press, and one more on
        // release.
        QCOMPARE(sets(), QStringList{move});
        QTest::mouseRelease(b, Qt::LeftButton);
        QCOMPARE(sets(), (QStringList{move, stop}));
        QCOMPARE(pad.controlLabel->styleSheet(),
                 QString("QLabel#controlLabel{border-image:url(:/images/bin/images/floatingControlPanel.png);}"));
    }

    void zoomButtonsEndWithTheSingleRuleSheet_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("picture");
        QTest::newRow("in") << "zoomInButton" << "floatingZoomIn";
        QTest::newRow("out") << "zoomOutButton" << "floatingZoomOut";
    }

    void zoomButtonsEndWithTheSingleRuleSheet()
    {
        QFETCH(QString, button);
        QFETCH(QString, picture);
        UiFloatingPtzForm pad(nullptr);
        pad.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pad));
        auto *b = pad.findChild<QPushButton *>(button);
        // The button starts with a sheet that has a :pressed rule. The first press replaces it
        // with a single plain rule, and release swaps in another single rule instead of restoring
        // the first sheet.
        QVERIFY(b->styleSheet().contains(":pressed"));
        QTest::mousePress(b, Qt::LeftButton);
        QCOMPARE(b->styleSheet(),
                 QString("QPushButton#%1{border-image:url(:/images/bin/images/%2-dn.png);}").arg(button, picture));
        QTest::mouseRelease(b, Qt::LeftButton);
        QCOMPARE(b->styleSheet(),
                 QString("QPushButton#%1{border-image:url(:/images/bin/images/%2.png);}").arg(button, picture));
        QCOMPARE(sets().size(), 2);
        // Press and release must send different requests, start and stop; their bytes are left
        // open here.
        QVERIFY(sets().at(0) != sets().at(1));
    }

    void padHoverAndCursor()
    {
        UiFloatingPtzForm pad(nullptr);
        QSignalSpy hover(&pad, &UiFloatingPtzForm::setFloatingPtzFormShow);
        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        // Entering and leaving the pad itself is reported as true and then false, which the two
        // spy entries check in that order.
        QApplication::sendEvent(&pad, &enter);
        QApplication::sendEvent(&pad, &leave);
        QCOMPARE(hover.count(), 2);
        QCOMPARE(hover.at(0).at(0).toBool(), true);
        QCOMPARE(hover.at(1).at(0).toBool(), false);

        QApplication::sendEvent(pad.zoomInButton, &enter);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
        QApplication::sendEvent(pad.zoomInButton, &leave);
        // Leaving sets an arrow as the override cursor and does not remove the override, so one is
        // still active at this point.
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        // One cursor replaced, not a stack of them.
        QApplication::restoreOverrideCursor();
        // A single restore has to empty the stack. Had entering and leaving each pushed a cursor,
        // one would remain, for this test and for those after it. The restore also tidies up the
        // application's shared state.
        QVERIFY(!QApplication::overrideCursor());
        // Hovering a button inside the pad must not count as entering or leaving the pad.
        QCOMPARE(hover.count(), 2);
    }

    // --------------------------------------------------------- the overlay

    void overlayLines_data()
    {
        QTest::addColumn<QList<float>>("values");
        QTest::addColumn<QString>("line");
        // The two special texts need all three values to match, all 0 or all -1. The mixed row 0,
        // 0, -1 therefore falls through to the ordinary line.
        QTest::newRow("framing") << QList<float>{0, 0, 0} << "Framing now, don't PTZ !";
        QTest::newRow("preset") << QList<float>{-1, -1, -1} << "Go Preset 0 !";
        QTest::newRow("mixed") << QList<float>{0, 0, -1} << "P: 0 T: 0 Zratio: -1";
        QTest::newRow("target") << QList<float>{12.5f, -3, 1} << "P: 12.5 T: -3 Zratio: 1";
        QTest::newRow("coordinate") << QList<float>{2, -150, 30, 0} << "Id: 2 X: -150 Y: 30 Z: 0";
    }

    void overlayLines()
    {
        QFETCH(QList<float>, values);
        QFETCH(QString, line);
        UiDataForm form(nullptr);
        QVERIFY(form.isHidden());
        QVERIFY(form.windowFlags() & Qt::ToolTip);
        // Has to be announced before the call that prints it. The test also fails if the message
        // never comes, so this checks the debug output as well.
        QTest::ignoreMessage(QtDebugMsg, qPrintable("[remote]" + line));
        // The number of values picks the slot: four for a coordinate, three for a PTZ line. Each
        // slot may fill only its own label, so the other one is checked to be empty.
        if (values.size() == 4) {
            form.onSetCoordinate(int(values[0]), int(values[1]), int(values[2]), int(values[3]));
            QCOMPARE(form.labelCount->text(), line);
            QCOMPARE(form.coordinateLine(), line);
            QVERIFY(form.labelInterval->text().isEmpty());
        } else {
            form.onSetPTZ(values[0], values[1], values[2]);
            QCOMPARE(form.labelInterval->text(), line);
            QCOMPARE(form.ptzLine(), line);
            QVERIFY(form.labelCount->text().isEmpty());
        }
    }

    void coordinateLineClearsOnceAfterSixSeconds()
    {
        UiDataForm form(nullptr);
        form.show();
        QVERIFY(!form.clearTimer().isActive());
        form.onSetCoordinate(1, 2, 3, 4);
        form.onSetPTZ(1, 2, 3);
        QVERIFY(form.clearTimer().isActive());
        QVERIFY(form.clearTimer().isSingleShot());
        QCOMPARE(form.clearTimer().interval(), 6000);
        // One timer clears both lines. The wait is far longer than the 6 seconds so that a slow
        // machine does not fail the test.
        QTRY_VERIFY_WITH_TIMEOUT(form.coordinateLine().isEmpty(), 30000);
        QVERIFY(form.ptzLine().isEmpty());
        QVERIFY(form.labelCount->text().isEmpty());
        QVERIFY(form.labelInterval->text().isEmpty());
        QVERIFY(!form.clearTimer().isActive());
    }

    void overlayFollowsTheWindow()
    {
        UiDataForm form(nullptr);
        form.onChangePosition(40, 60);
        // The overlay sits 100 to the right of and 250 below the position it is given: 40 + 100 =
        // 140 and 60 + 250 = 310.
        QCOMPARE(form.pos(), QPoint(140, 310));
    }

    void overlayScale_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("points");
        QTest::addColumn<QRect>("countGeometry");
        QTest::newRow("standard") << 1.0f << QSize(421, 86) << 18 << QRect(120, 8, 291, 31);
        // The expected sizes are the standard ones times 1.35, not 1.5, cut to whole numbers: 421
        // * 1.35 = 568.35 gives 568, and 291 * 1.35 = 392.85 gives 392. The font goes the other
        // way, from 18 points down to 15.
        QTest::newRow("1.5") << 1.5f << QSize(568, 116) << 15 << QRect(162, 10, 392, 41);
    }

    void overlayScale()
    {
        QFETCH(float, scale);
        QFETCH(QSize, size);
        QFETCH(int, points);
        QFETCH(QRect, countGeometry);
        if (getUiScaleFactor() > 1.0f)
            QSKIP("the form was enlarged for this screen already");
        UiDataForm form(nullptr);
        form.adjustForScale(scale);
        QCOMPARE(form.size(), size);
        for (QLabel *label : {form.label, form.labelCount, form.label_2, form.labelInterval})
            QCOMPARE(label->font().pointSize(), points);
        QCOMPARE(form.labelCount->geometry(), countGeometry);
    }

    void messageTip()
    {
        QWidget owner;
        UiMsgForm tip(&owner);
        QCOMPARE(tip.size(), QSize(400, 30));
        tip.setMessage("Remote access now!");
        QCOMPARE(tip.labelMsg->text(), QString("Remote access now!"));
        QCOMPARE(tip.labelMsg->geometry(), QRect(10, 0, 391, 30));
        // The point (2, 15) lies left of the label, which starts at 10, so it shows the tip's own
        // background. fromRgba is needed because building a QColor straight from a QRgb drops the
        // alpha.
        const QColor c = QColor::fromRgba(tip.grab().toImage().pixel(2, 15));
        QCOMPARE(c.alpha(), 150);
    }

    // --------------------------------------------------- status picture

    void statusPictureOfTx35Pro()
    {
        UiDeviceStatusForm form;
        QCOMPARE(form.size(), QSize(1920, 969));
        // The values are the model, the speakers, the microphones, and how many of each are on.
        // The "(2)" after the model name must not keep the TX35 Pro artwork from being found.
        const QString path = form.renderStatusSvg({"TX35 Pro (2)", 1, 1, 1, 1});
        QVERIFY(path.endsWith("/device.svg"));
        QVERIFY(!path.startsWith(QDir::tempPath() + "/device.svg"));
        // The picture's folder must give group and others neither read nor write access; the mask
        // leaves only those bits to compare with none.
        QCOMPARE(QFileInfo(QFileInfo(path).path()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());
        const SvgDrawing svg = readSvg(path);
        QCOMPARE(svg.images, (QList<QRect>{QRect(468, 326, 160, 160), QRect(743, 326, 160, 160),
                                            QRect(743, 609, 160, 160)}));
        // The speaker line runs from the device's right edge, 468 + 160 = 628, to the speaker's
        // left edge at 743. The microphone line leaves the lower edge, 326 + 160 = 486, goes down
        // to 690 and then right to 743.
        QCOMPARE(svg.lines, (QStringList{"#ffffff 628,404 743,404", "#ffffff 546,486 546,690",
                                          "#ffffff 546,690 743,690"}));
        QCOMPARE(iconSheetsAt(form, 326),
                 (QStringList{"468 QWidget{border-image:url(:/images/bin/images/product/ID_TX35Pro.svg);}",
                              "743 border-image:url(:/images/bin/images/product/ID_SPEAKER.svg);"}));
        QCOMPARE(iconSheetsAt(form, 609),
                 QStringList{"743 border-image:url(:/images/bin/images/product/ID_MIC.svg);"});
    }

    void statusPictureRows_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QList<int>>("counts"); // speakers, mics, speakers on, mics on
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("mics");
        // One microphone with none on: its line turns dark, #282828 instead of white, and its
        // picture becomes the "_un" one, while the speaker's line stays white.
        QTest::newRow("free microphone") << "TX35 Pro" << QList<int>{1, 1, 1, 0}
                                         << QStringList{"#ffffff 628,404 743,404", "#282828 546,486 546,690",
                                                        "#282828 546,690 743,690"}
                                         << QStringList{"743 border-image:url(:/images/bin/images/product/ID_MIC_un.svg);"};
        QTest::newRow("first speaker of a TX38") << "TX38" << QList<int>{1, 0, 1, 0} << QStringList() << QStringList();
        // Two microphones with one on: the first is drawn as on, the second as free. The second
        // stands 275 further right, 743 + 275 = 1018, and its line starts at the first one's right
        // edge, 743 + 160 = 903.
        QTest::newRow("square microphones, second free")
            << "TX35" << QList<int>{0, 2, 0, 1}
            << QStringList{"#ffffff 546,486 546,690", "#ffffff 546,690 743,690", "#282828 903,690 1018,690"}
            << QStringList{"743 border-image:url(:/images/bin/images/product/ID_SQAURE_MIC.svg);",
                           "1018 border-image:url(:/images/bin/images/product/ID_SQAURE_MIC_un.svg);"};
        // A count of -1 draws nothing, just like 0.
        QTest::newRow("nothing to draw") << "TX12" << QList<int>{0, -1, 0, 0} << QStringList() << QStringList();
    }

    void statusPictureRows()
    {
        QFETCH(QString, model);
        QFETCH(QList<int>, counts);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, mics);
        UiDeviceStatusForm form;
        const SvgDrawing svg = readSvg(form.renderStatusSvg({model, counts[0], counts[1], counts[2], counts[3]}));
        QCOMPARE(svg.lines, lines);
        QCOMPARE(iconSheetsAt(form, 609), mics);
    }

    // A camera without artwork of its own still shows where it is: a
    // picture of its name in the device's place.
    void everyCameraHasADevicePicture_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("OPT47") << "OPT47";
        QTest::newRow("OPT48") << "OPT48";
        QTest::newRow("OPT47 Pro2") << "OPT47 Pro2";
        QTest::newRow("OPT49, artwork of its own") << "OPT49";
    }
    void everyCameraHasADevicePicture()
    {
        QFETCH(QString, model);
        UiDeviceStatusForm form;
        // With all counts at 0 the device is the only picture. It stands at 193, which is 275 left
        // of the 468 where the TX35 Pro is drawn.
        QCOMPARE(readSvg(form.renderStatusSvg({model, 0, 0, 0, 0})).images, QList<QRect>{QRect(193, 326, 160, 160)});
    }

    void secondPictureReplacesTheFirst()
    {
        UiDeviceStatusForm first;
        const QString path = first.renderStatusSvg({"OPT47 Pro", 0, 0, 0, 0});
        // Device icon of a camera sits at the left.
        QCOMPARE(readSvg(path).images, QList<QRect>{QRect(193, 326, 160, 160)});
        UiDeviceStatusForm second;
        // Both forms write to the same path, so the first picture has to be read before this call
        // replaces it.
        QCOMPARE(second.renderStatusSvg({"HALO63", 2, 0, 1, 0}), path);
        QCOMPARE(readSvg(path).images, (QList<QRect>{QRect(468, 326, 160, 160), QRect(743, 326, 160, 160)}));
        // Two speakers with only one on give a single speaker picture and a dark line.
        QCOMPARE(readSvg(path).lines, QStringList{"#282828 628,404 743,404"});
    }

    // ------------------------------------------------ USB transfer mode

    void remindTickIsWrittenAtOnce()
    {
        UiUSBTransferModeDialog dialog;
        IniSettings ini;
        dialog.remindCheck->click();
        // Read back straight after the click, with the dialog still open: the setting must not
        // wait for a button or for closing.
        QCOMPARE(ini.value("tevo_usb_mode", "CONFIG", "remind").toString(), QString("No"));
        dialog.remindCheck->click();
        QCOMPARE(ini.value("tevo_usb_mode", "CONFIG", "remind").toString(), QString("Yes"));
        QCOMPARE(dialog.promptLabel->text(),
                 QString("For better user experience, it is recommended to use the other USB transfer mode."));
        QCOMPARE(dialog.windowTitle(), QString("USB Data Transfer Mode"));
        QVERIFY(dialog.isModal());
    }

    void dialogButtons_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }

    void dialogButtons()
    {
        QFETCH(bool, yes);
        UiUSBTransferModeDialog dialog;
        QSignalSpy change(&dialog, &UiUSBTransferModeDialog::changeTransferMode);
        QSignalSpy finished(&dialog, &QDialog::finished);
        // Shown first, so that the last check proves the click closed the dialog and not that it
        // was never open.
        dialog.show();
        (yes ? dialog.okButton : dialog.cancelButton)->click();
        // Only Yes asks for the change, but both buttons finish the dialog exactly once.
        QCOMPARE(change.count(), yes ? 1 : 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dialog.result(), int(yes ? QDialog::Accepted : QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }

    void transferModeRead()
    {
        IfUSBTransferMode control;
        // 42 is a marker: it shows below whether the call wrote to the variable, here replaced by
        // the simulated camera's 3.
        int mode = 42;
        QCOMPARE(control.getTransferMode(&mode), 0);
        QCOMPARE(mode, 3);
        const QList<SimUvcFacet::LoggedRequest> log = uvc()->requests();
        QVERIFY(!log.isEmpty());
        // Only the last request is examined, so other requests may come before it. It has to be a
        // one-byte read of unit 7, selector 1.
        QCOMPARE(log.last().bRequest, quint8(SimUvcFacet::GetCur));
        QCOMPARE(log.last().unit(), 7);
        QCOMPARE(log.last().selector(), 1);
        QCOMPARE(log.last().wLength, quint16(1));

        SimUvcFacet::Failure failure;
        // Aimed at the same unit and selector as the read above, so it is this request that fails.
        failure.unit = 7;
        failure.selector = 1;
        uvc()->injectFailure(failure);
        mode = 42;
        QCOMPARE(control.getTransferMode(&mode), -1);
        // On failure the call returns -1 and leaves the caller's variable as it was, so the result
        // has to be checked before the mode is used.
        QCOMPARE(mode, 42);
    }
};

ORBICON_TEST_MAIN_GUI(TestForms)
#include "tst_forms.moc"
