/*
 * Moves a widget between a place just outside the presenting widget's right edge and a 300-wide
 * strip inside it by animating its geometry. Presentation makes the widget a child of the
 * presenter, and dismissal hides it and takes it out again.
 */
#include "VCPresentationAnimator.h"

#include <QPropertyAnimation>
#include <QWidget>

namespace {
constexpr int kWidth = 300;
constexpr int kDurationMs = 250;

QRect offside(QWidget *presenting)
{
    // For a 1000 x 600 presenter the result is (1000, 0, 300, 600), and presentation ends at x =
    // 700. Without a presenter both sizes are 0.
    const QRect bounds = presenting ? presenting->rect() : QRect();
    return QRect(bounds.width(), 0, kWidth, bounds.height());
}
} // namespace

void VCPresentationAnimator::animatePresentationOfViewController(QWidget *presented, QWidget *presenting)
{
    if (!presented || !presenting)
        return;
    presented->setParent(presenting);
    const QRect start = offside(presenting);
    presented->setGeometry(start);
    // setParent() hides a widget, so it must be shown again, after the start geometry is in place.
    presented->show();
    auto *animation = new QPropertyAnimation(presented, "geometry", presented);
    animation->setDuration(kDurationMs);
    animation->setStartValue(start);
    animation->setEndValue(start.translated(-kWidth, 0));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void VCPresentationAnimator::animateDismissalOfViewController(QWidget *dismissed, QWidget *presenting)
{
    if (!dismissed)
        return;
    auto *animation = new QPropertyAnimation(dismissed, "geometry", dismissed);
    animation->setDuration(kDurationMs);
    animation->setStartValue(dismissed->geometry());
    animation->setEndValue(offside(presenting));
    QObject::connect(animation, &QPropertyAnimation::finished, dismissed, [dismissed] {
        dismissed->hide();
        // From here the widget has no parent, so its deletion is up to the caller.
        dismissed->setParent(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
