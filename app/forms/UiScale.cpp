/*
 * Supplies two independent scalings: a factor derived from the desktop DPI, which a forced value
 * can replace, and a one-time enlargement of all widgets below a form. The enlargement works on
 * current geometry, so a second call on the same form multiplies again.
 */
#include "UiScale.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QWidget>

#include <atomic>

namespace {
// QWIDGETSIZE_MAX; a maximum of that size stays unbounded.
constexpr int kUnbounded = 16777215;

// Truncates toward zero: 391 becomes 527, not 528.
int scaled(int value)
{
    return int(value * kLargeScreenFactor);
}
} // namespace

namespace {
std::atomic<float> g_scaleOverride{0.0f};
} // namespace

void setUiScaleFactorOverride(float factor) { g_scaleOverride = factor; }

float getUiScaleFactor()
{
    // Zero and negative values both count as not forced. Without one, 120 DPI gives 1.25.
    if (const float forced = g_scaleOverride.load(); forced > 0.0f)
        return forced;
    const QDesktopWidget *desktop = QApplication::desktop();
    return desktop ? float(desktop->logicalDpiX()) / 96.0f : 1.0f;
}

void scaleDescendants(QWidget *form, const std::function<int(int)> &fontLimit)
{
    const QList<QWidget *> children = form->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (fontLimit) {
            QFont font = child->font();
            const int p = font.pointSize();
            const int limit = fontLimit(p);
            // pointSize() is -1 for a font set in pixels; such fonts are left alone.
            if (p > 0 && p > limit) {
                font.setPointSize(limit);
                child->setFont(font);
            }
        }
        const QRect g = child->geometry();
        child->setGeometry(scaled(g.x()), scaled(g.y()), scaled(g.width()), scaled(g.height()));
        child->setMinimumSize(scaled(child->minimumWidth()), scaled(child->minimumHeight()));
        const int maxW = child->maximumWidth();
        const int maxH = child->maximumHeight();
        child->setMaximumSize(maxW < kUnbounded ? scaled(maxW) : maxW, maxH < kUnbounded ? scaled(maxH) : maxH);
    }
}
