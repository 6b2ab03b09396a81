#pragma once

#include "GLWidget.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

// The hub's form: header (logo, device combo, camera and help buttons), the
// preview with its labels and full-screen button, the tool-bar area and the
// page area, top to bottom.
class Ui_UiCamera
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *widgetHeader = nullptr;
    QLabel *logoLabel = nullptr;
    QPushButton *cameraButton = nullptr;
    QComboBox *comboDevice = nullptr;
    QPushButton *questionButton = nullptr;
    // The preview.
    GLWidget *widgetLive = nullptr;
    QLabel *labelNoVideoText = nullptr;
    QLabel *labelNoVideo = nullptr;
    QLabel *labelMessage = nullptr;
    QPushButton *fullScreenButton = nullptr;
    QWidget *widgetToolbar = nullptr;
    QVBoxLayout *widgetToolbarLayout = nullptr;
    QWidget *widgetSetting = nullptr;
    QVBoxLayout *widgetSettingLayout = nullptr;
    QSpacerItem *verticalSpacer = nullptr;

    void setupUi(QWidget *UiCamera);
    void retranslateUi(QWidget *UiCamera);
};
