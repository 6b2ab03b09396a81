/*
 * Lays out widgets in a row or column and packs them at its start, with a stretch kept as the last
 * layout item to take up the spare room.
 */
#include "NSFlippedStackView.h"

NSFlippedStackView::NSFlippedStackView(Qt::Orientation orientation, int spacing, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QBoxLayout(orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this))
    , m_alignment(alignment)
{
    m_layout->setSpacing(spacing);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setAlignment(orientation == Qt::Vertical ? Qt::AlignTop : Qt::AlignLeft);
    // addArrangedSubview counts on this item being last.
    m_layout->addStretch(1);
}

void NSFlippedStackView::addArrangedSubview(QWidget *view)
{
    // Before the closing stretch, so the content stays at the start.
    m_layout->insertWidget(m_layout->count() - 1, view, 0, m_alignment);
}
