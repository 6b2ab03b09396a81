// The settings page's markup from real widgets, against golden texts.

#include "TestMain.h"

#include "SettingPageHtml.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>

namespace {

const QString kEmpty = QStringLiteral("<div id='setting_page'>\r\n</div>");

QString sliderRow(const QString &title, const QString &range, const QString &text, const QString &check)
{
    return "<div class='SettingRow'>\r\n<div class='SettingTitle'>" + title
           + "</div>\r\n<div class='SettingControl'>\r\n" + range + text + check + "</div>\r\n</div>\r\n\r\n";
}

} // namespace

class TestSettingMarkup : public QObject
{
    Q_OBJECT

private slots:
    void anEmptyListGivesTheFrameOnly()
    {
        QCOMPARE(buildSettingPageHtml({}), kEmpty);
    }

    void theEncoderChoiceIsLeftOut()
    {
        QComboBox encoder;
        encoder.setObjectName("H264Combo");
        encoder.addItems({"H264", "MJPEG"});
        QCOMPARE(buildSettingPageHtml({{&encoder, nullptr, "Encoder", SettingHtmlItem::DropDown}}), kEmpty);
    }

    void aDropDownMarksEveryItemWithTheCurrentText()
    {
        QComboBox flicker;
        flicker.setObjectName("FlickerCombo");
        flicker.addItems({"50 Hz", "60 Hz", "50 Hz"});
        flicker.setCurrentIndex(2);
        QComboBox empty;
        empty.setObjectName("EmptyCombo");
        const QString html = buildSettingPageHtml({{&flicker, nullptr, "Anti-flicker", SettingHtmlItem::DropDown},
                                                   {&empty, nullptr, "Nothing", SettingHtmlItem::DropDown}});
        QCOMPARE(html, QString("<div id='setting_page'>\r\n"
                               "<div class='SettingRow'>\r\n<div class='SettingTitle'>Anti-flicker</div>\r\n"
                               "<div class='SettingControl'>\r\n<select id='FlickerCombo'>\r\n"
                               "<option value='0' selected>50 Hz</option>\r\n"
                               "<option value='1'>60 Hz</option>\r\n"
                               "<option value='2' selected>50 Hz</option>\r\n"
                               "</select>\r\n</div>\r\n</div>\r\n\r\n"
                               "<div class='SettingRow'>\r\n<div class='SettingTitle'>Nothing</div>\r\n"
                               "<div class='SettingControl'>\r\n<select id='EmptyCombo'>\r\n"
                               "</select>\r\n</div>\r\n</div>\r\n\r\n"
                               "</div>"));
    }

    void sliderRows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("checkState"); // -1: no check box
        QTest::addColumn<QString>("row");
        const QString text = "<input type='text' id='text_WhiteSlider' value='4600' size='5' disabled>\r\n";
        const QString range = "<input type='range' id='slider_WhiteSlider' min='2800' max='6500' value='4600' "
                              "onchange='document.getElementById(&quot;text_WhiteSlider&quot;).value=this.value;'";
        const QString check = "<input type='checkbox' id='WhiteAuto' onchange='var bar=document.getElementById("
                              "&quot;slider_WhiteSlider&quot;); if (!this.checked) bar.removeAttribute(&quot;"
                              "disabled&quot;); else bar.setAttribute(&quot;disabled&quot;,&quot;disabled&quot;);' ";
        QTest::newRow("automatic mode on") << 2 << int(Qt::Checked)
                                           << sliderRow("White balance", range + " disabled>\r\n", text, check + "checked>\r\n");
        QTest::newRow("automatic mode off") << 2 << int(Qt::Unchecked)
                                            << sliderRow("White balance", range + " >\r\n", text, check + ">\r\n");
        QTest::newRow("partly checked counts as off") << 2 << int(Qt::PartiallyChecked)
                                                      << sliderRow("White balance", range + " >\r\n", text, check + ">\r\n");
        QTest::newRow("slider without check box") << 3 << -1
                                                  << sliderRow("White balance", "Off&nbsp;&nbsp;" + range + ">\r\n", text, "");
        QTest::newRow("unknown kind") << 4 << -1 << QString();
    }
    void sliderRows()
    {
        QFETCH(int, kind);
        QFETCH(int, checkState);
        QFETCH(QString, row);
        QSlider slider;
        slider.setObjectName("WhiteSlider");
        slider.setRange(2800, 6500);
        slider.setValue(4600);
        QCheckBox automatic;
        automatic.setObjectName("WhiteAuto");
        automatic.setTristate(true);
        if (checkState >= 0)
            automatic.setCheckState(Qt::CheckState(checkState));
        const QString html = buildSettingPageHtml(
            {{&slider, checkState >= 0 ? &automatic : nullptr, "White balance", kind}});
        QCOMPARE(html, "<div id='setting_page'>\r\n" + row + "</div>");
        // Reading the page changes no widget.
        QCOMPARE(slider.value(), 4600);
        QCOMPARE(slider.isEnabled(), true);
    }
};

ORBICON_TEST_MAIN_GUI(TestSettingMarkup)
#include "tst_setting_markup.moc"
