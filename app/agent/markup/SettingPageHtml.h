#pragma once

#include "SettingHtmlItem.h"

#include <QList>
#include <QString>

// The settings page as an HTML fragment for the web page: one row per item
// with its title and a drop-down list or a range slider (with a number box,
// and a check box that locks it for settings with an automatic mode). Reads
// the widgets' object names and state; changes nothing. GUI thread.
QString buildSettingPageHtml(const QList<SettingHtmlItem> &items);
