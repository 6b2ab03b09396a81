#pragma once

class QWidget;

// Slides a view in from the presenting view's right edge and out again
// (0.25 s). Nothing in the developer window presents through it.
class VCPresentationAnimator
{
public:
    // The presented view ends at the presenting view's right 300 points.
    static void animatePresentationOfViewController(QWidget *presented, QWidget *presenting);
    static void animateDismissalOfViewController(QWidget *dismissed, QWidget *presenting);
};
