#pragma once

#include "UiToolBar.h"

#include <QList>

class UiToolButton;

// The tool bar of the ordinary pages: PTZ, Settings and Diagnosis between
// spacer buttons that centre them.
// GUI thread.
class UiOrdinaryToolBar : public UiToolBar
{
    Q_OBJECT
public:
    // The parent is not taken: the hub places the bar in its tool-bar area.
    explicit UiOrdinaryToolBar(QWidget *parent = nullptr);
    ~UiOrdinaryToolBar() override;

    static QString imageFolder();

    UiToolButton *ptzButton() const { return m_ptz; }
    UiToolButton *settingsButton() const { return m_settings; }
    UiToolButton *diagnosisButton() const { return m_diagnosis; }
    // All seven, left to right.
    const QList<UiToolButton *> &buttons() const { return m_buttons; }

private:
    UiToolButton *add(const QString &text, const QString &image, int width, int height);

    QList<UiToolButton *> m_buttons;
    UiToolButton *m_ptz = nullptr;
    UiToolButton *m_settings = nullptr;
    UiToolButton *m_diagnosis = nullptr;
};
