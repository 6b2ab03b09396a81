/*
 * Builds the hub's window as one tight column of four blocks above a stretching spacer. setupUi
 * creates the widgets, names them, gives them sizes and style sheets, and only then calls
 * retranslateUi for the texts and connectSlotsByName for the automatic slots. The children of the
 * header and the preview sit at fixed pixel rectangles, while the tool-bar and page areas get
 * empty layouts to be filled by other code. setupUi has to run before any member is used, and
 * retranslateUi can be called again whenever the language changes.
 */
#include "Ui_UiCamera.h"

#include "GLWidget.h"

#include "FormWidgets.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

namespace {
// Passing owner to the layout's constructor installs it on that widget, which then owns it. Zero
// spacing and margins make the fixed block heights add up exactly.
QVBoxLayout *tightColumn(QWidget *owner, const char *name)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}
} // namespace

void Ui_UiCamera::setupUi(QWidget *UiCamera)
{
    // A name the caller has already set is kept.
    if (UiCamera->objectName().isEmpty())
        UiCamera->setObjectName(QStringLiteral("UiCamera"));
    // 720 is the sum of the block heights: 40 for the header, 280 for the preview, 62 for the tool
    // bar and 338 for the page. Change one of them and this figure has to follow.
    UiCamera->resize(500, 720);
    UiCamera->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout = tightColumn(UiCamera, "verticalLayout");

    widgetHeader = new QWidget(UiCamera);
    widgetHeader->setObjectName(QStringLiteral("widgetHeader"));
    widgetHeader->setMinimumSize(500, 40);
    // The #widgetHeader selector keeps the white background on the header itself; a plain QWidget
    // rule would spread to the children as well.
    widgetHeader->setStyleSheet(QStringLiteral("QWidget#widgetHeader{background-color:rgb(255,255,255);}"));
    // The header has no layout, so its children stay where their rectangles put them however wide
    // the window gets. The last one, questionButton, ends at 471 + 13 = 484, inside the minimum
    // width of 500.
    logoLabel = formChild<QLabel>(widgetHeader, "logoLabel", QRect(15, 10, 64, 20));
    logoLabel->setStyleSheet(QStringLiteral("QLabel#logoLabel{border-image:url(:/images/bin/images/logo.png)}"));
    cameraButton = formChild<QPushButton>(widgetHeader, "cameraButton", QRect(424, 5, 30, 30));
    cameraButton->setStyleSheet(
        QStringLiteral("QPushButton#cameraButton{border-image:url(:/images/bin/images/cameraOpen.png);}"));
    cameraButton->setFlat(true);
    comboDevice = formChild<QComboBox>(widgetHeader, "comboDevice", QRect(98, 7, 140, 26));
    // Takes focus by mouse click only, not by the Tab key.
    comboDevice->setFocusPolicy(Qt::ClickFocus);
    comboDevice->setStyleSheet(QStringLiteral(
        "QComboBox::drop-down{width:15px;border-left-width:1px;border-left-color:darkgray;"
        "border-left-style:solid;border-top-right-radius:3px;border-bottom-right-radius:3px;}"
        "QComboBox::down-arrow{image:url(:/images/bin/images/downArrow.png);}"
        "QComboBox QAbstractItemView{selection-background-color:rgb(4,38,74);}"));
    questionButton = formChild<QPushButton>(widgetHeader, "questionButton", QRect(471, 14, 13, 13));
    questionButton->setStyleSheet(
        QStringLiteral("QPushButton#questionButton{border-image:url(:/images/bin/images/qa.png);}"
                       "QPushButton#questionButton:pressed{border-image:url(:/images/bin/images/qa-dn.png);}"));
    questionButton->setFlat(true);
    verticalLayout->addWidget(widgetHeader);

    widgetLive = new GLWidget(UiCamera);
    widgetLive->setObjectName(QStringLiteral("widgetLive"));
    // Equal minimum and maximum pin the preview at 500 by 280, which the fixed rectangles of its
    // labels and button rely on: the full-screen button reaches 476 across and 261 down.
    widgetLive->setMinimumSize(500, 280);
    widgetLive->setMaximumSize(500, 280);
    labelNoVideoText = formChild<QLabel>(widgetLive, "labelNoVideoText", QRect(186, 98, 300, 41));
    labelNoVideoText->setFont(arialFont(16, true));
    labelNoVideoText->setStyleSheet(QStringLiteral(
        "QWidget#labelNoVideoText{background-color: rgb(0, 0, 0); color : white; font-size: 16pt;}"));
    // The picture ends at 95 + 84 = 179, just left of the text that starts at 186; move one and
    // the other must move too.
    labelNoVideo = formChild<QLabel>(widgetLive, "labelNoVideo", QRect(95, 91, 84, 47));
    labelNoVideo->setStyleSheet(QStringLiteral("QLabel{border-image:url(:/images/bin/images/noVideo.png)}\n"
                                               "QWidget{background-color: rgb(0, 0, 0);}"));
    labelMessage = formChild<QLabel>(widgetLive, "labelMessage", QRect(92, 160, 400, 50));
    labelMessage->setFont(arialFont(11, false));
    labelMessage->setStyleSheet(QStringLiteral("QWidget{background-color: rgb(0, 0, 0); color : white;}"));
    fullScreenButton = formChild<QPushButton>(widgetLive, "fullScreenButton", QRect(430, 224, 46, 37));
    fullScreenButton->setStyleSheet(QStringLiteral(
        "QPushButton#fullScreenButton{border-image:url(:/images/bin/images/enterFullScreen.png);}"));
    fullScreenButton->setFlat(true);
    verticalLayout->addWidget(widgetLive);

    widgetToolbar = new QWidget(UiCamera);
    widgetToolbar->setObjectName(QStringLiteral("widgetToolbar"));
    widgetToolbar->setMinimumSize(500, 62);
    widgetToolbar->setMaximumSize(500, 62);
    widgetToolbar->setStyleSheet(QString());
    // Left empty here. With no margins, whatever is added fills the whole 500 by 62 area.
    widgetToolbarLayout = tightColumn(widgetToolbar, "widgetToolbarLayout");
    verticalLayout->addWidget(widgetToolbar);

    widgetSetting = new QWidget(UiCamera);
    widgetSetting->setObjectName(QStringLiteral("widgetSetting"));
    widgetSetting->setMinimumSize(500, 338);
    widgetSetting->setMaximumSize(500, 338);
    widgetSetting->setStyleSheet(QStringLiteral("QWidget#widgetSetting{background-color:rgb(255,255,255);}"));
    widgetSettingLayout = tightColumn(widgetSetting, "widgetSettingLayout");
    verticalLayout->addWidget(widgetSetting);

    // Takes up height beyond 720, so the blocks stay together at the top. At 720 itself it shrinks
    // from its preferred 147 to nothing.
    verticalSpacer = new QSpacerItem(20, 147, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout->addItem(verticalSpacer);

    // Must come after all the widgets are made, since it sets texts through their pointers.
    retranslateUi(UiCamera);
    // Finds slots by the children's object names, so it has to come after the naming above.
    QMetaObject::connectSlotsByName(UiCamera);
}

void Ui_UiCamera::retranslateUi(QWidget *UiCamera)
{
    // The context "UiCamera" and the English text together are the lookup key, so changing either
    // one loses the existing translation.
    const auto tr = [](const char *text) { return QCoreApplication::translate("UiCamera", text); };
    UiCamera->setWindowTitle(tr("Form"));
    logoLabel->setText(QString());
    cameraButton->setText(QString());
    questionButton->setToolTip(tr("Settings Q&A"));
    questionButton->setText(QString());
    labelNoVideoText->setText(tr("Can't start video"));
    labelNoVideo->setText(QString());
    labelMessage->setText(tr("Try closing other programs that maybe using \nyour webcam."));
    fullScreenButton->setText(QString());
}
