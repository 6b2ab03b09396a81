/*
 * Turns the list of settings rows into one HTML string by appending to it in list order.
 * buildSettingPageHtml picks a helper by the row's kind, and each helper writes a whole row,
 * closing the divs that the shared prefix opened. The widgets' object names become element ids,
 * and the inline scripts look their elements up by those ids, so both sides must keep the same
 * spelling.
 */
#include "SettingPageHtml.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>

namespace {

// The title goes between these two pieces. Together they leave the SettingRow and SettingControl
// divs open, so whoever appends them must also append two closing div tags.
const QString kRowStart = QStringLiteral("<div class='SettingRow'>\r\n<div class='SettingTitle'>");
const QString kTitleEnd = QStringLiteral("</div>\r\n<div class='SettingControl'>\r\n");

void appendDropDown(QString &html, const QComboBox *combo, const QString &title)
{
    // The encoder choice is not offered on the web page.
    if (combo->objectName() == QLatin1String("H264Combo"))
        return;
    html += kRowStart + title + kTitleEnd;
    html += QStringLiteral("<select id='") + combo->objectName() + QStringLiteral("'>\r\n");
    const QString current = combo->currentText();
    for (int i = 0; i < combo->count(); ++i) {
        // The option's value is its index in the combo box, while the selected mark is found by
        // comparing texts.
        const QString text = combo->itemText(i);
        html += QStringLiteral("<option value='") + QString::number(i)
                + (text == current ? QStringLiteral("' selected>") : QStringLiteral("'>")) + text
                + QStringLiteral("</option>\r\n");
    }
    html += QStringLiteral("</select>\r\n</div>\r\n</div>\r\n\r\n");
}

// Leaves the input tag open so that the caller can still add an attribute such as disabled before
// closing it. For a slider named Gain the id is slider_Gain, and moving it copies the value into
// text_Gain, the box that numberBox writes.
QString rangeAttributes(const QAbstractSlider *slider)
{
    const QString name = slider->objectName();
    return QStringLiteral("<input type='range' id='slider_") + name + QStringLiteral("' min='")
           + QString::number(slider->minimum()) + QStringLiteral("' max='") + QString::number(slider->maximum())
           + QStringLiteral("' value='") + QString::number(slider->value())
           + QStringLiteral("' onchange='document.getElementById(&quot;text_") + name
           + QStringLiteral("&quot;).value=this.value;'");
}

QString numberBox(const QAbstractSlider *slider)
{
    // Disabled because the box only displays the value; the slider's script fills it.
    return QStringLiteral("<input type='text' id='text_") + slider->objectName() + QStringLiteral("' value='")
           + QString::number(slider->value()) + QStringLiteral("' size='5' disabled>\r\n");
}

void appendSliderWithAuto(QString &html, const QAbstractSlider *slider, const QCheckBox *check, const QString &title)
{
    // Partly checked is not the automatic mode.
    const bool automatic = check && check->checkState() == Qt::Checked;
    const QString name = slider->objectName();
    html += kRowStart + title + kTitleEnd;
    html += rangeAttributes(slider) + (automatic ? QStringLiteral(" disabled>\r\n") : QStringLiteral(" >\r\n"));
    html += numberBox(slider);
    // The script repeats in the browser what the disabled attribute above sets at the start:
    // checked locks the slider, unchecked frees it. Without a check box widget the id stays empty
    // and the slider starts unlocked.
    html += QStringLiteral("<input type='checkbox' id='") + (check ? check->objectName() : QString())
            + QStringLiteral("' onchange='var bar=document.getElementById(&quot;slider_") + name
            + QStringLiteral("&quot;); if (!this.checked) bar.removeAttribute(&quot;disabled&quot;); else "
                             "bar.setAttribute(&quot;disabled&quot;,&quot;disabled&quot;);' ")
            + (automatic ? QStringLiteral("checked>\r\n") : QStringLiteral(">\r\n"));
    html += QStringLiteral("</div>\r\n</div>\r\n\r\n");
}

void appendSlider(QString &html, const QAbstractSlider *slider, const QString &title)
{
    html += kRowStart + title + kTitleEnd;
    html += QStringLiteral("Off&nbsp;&nbsp;") + rangeAttributes(slider) + QStringLiteral(">\r\n");
    html += numberBox(slider);
    html += QStringLiteral("</div>\r\n</div>\r\n\r\n");
}

} // namespace

QString buildSettingPageHtml(const QList<SettingHtmlItem> &items)
{
    QString html = QStringLiteral("<div id='setting_page'>\r\n");
    for (const SettingHtmlItem &item : items) {
        switch (item.kind) {
        case SettingHtmlItem::DropDown:
            // The cast gives null for a missing control or one of another class, and the row is
            // then left out.
            if (const auto *combo = qobject_cast<const QComboBox *>(item.control))
                appendDropDown(html, combo, item.title);
            break;
        case SettingHtmlItem::SliderWithAuto:
            if (const auto *slider = qobject_cast<const QAbstractSlider *>(item.control))
                appendSliderWithAuto(html, slider, item.autoCheck, item.title);
            break;
        case SettingHtmlItem::Slider:
            if (const auto *slider = qobject_cast<const QAbstractSlider *>(item.control))
                appendSlider(html, slider, item.title);
            break;
        default:
            break;
        }
    }
    html += QStringLiteral("</div>");
    return html;
}
