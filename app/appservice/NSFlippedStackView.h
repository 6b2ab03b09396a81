/*
 * Declares a box-layout container that gathers its children at the top, or at the left when
 * horizontal; add them through addArrangedSubview.
 */
#pragma once

#include <QBoxLayout>
#include <QWidget>

// A stack whose content starts at the top.
class NSFlippedStackView : public QWidget
{
    Q_OBJECT
public:
    NSFlippedStackView(Qt::Orientation orientation, int spacing, Qt::Alignment alignment, QWidget *parent = nullptr);

    bool isFlipped() const { return true; }
    void addArrangedSubview(QWidget *view);
    QBoxLayout *stackLayout() const { return m_layout; }

private:
    QBoxLayout *m_layout;
    Qt::Alignment m_alignment;
};
