#pragma once

#include "AppProcessFixture.h"
#include "ChromiumDriver.h"

#include <QElapsedTimer>
#include <QString>
#include <QTest>

// Waits (with a generous deadline) until the condition holds.
template <class Condition>
bool eventually(Condition condition, int deadlineMs = AppProcess::kServingMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < deadlineMs) {
        if (condition())
            return true;
        QTest::qWait(100);
    }
    return condition();
}

// Why a browser test cannot run here (empty: it can): no browser, or the
// application's port is held by another program or build tree.
inline QString browserSkipReason(SharedPortLock &portLock)
{
    if (ChromiumDriver::program().isEmpty())
        return QStringLiteral("Debian's chromium is not installed (apt-get install chromium)");
    return AppProcess::portSkipReason(portLock);
}

// The value of the page's form element with that id.
inline QString valueOf(ChromiumDriver &browser, const char *id)
{
    return browser.evaluate(QString("document.getElementById('%1').value").arg(id)).toString();
}
