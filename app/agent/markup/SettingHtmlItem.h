#pragma once

#include <QString>

class QCheckBox;
class QWidget;

// One visible row of the settings page, as the markup generator reads it.
// The widgets belong to the settings page (GUI thread).
struct SettingHtmlItem
{
    enum Kind {
        DropDown = 1,         // control is a QComboBox
        SliderWithAuto = 2,   // control is a QAbstractSlider, autoCheck locks it
        Slider = 3,           // control is a QAbstractSlider
    };

    QWidget *control = nullptr;
    QCheckBox *autoCheck = nullptr;
    QString title;
    int kind = 0;
};
