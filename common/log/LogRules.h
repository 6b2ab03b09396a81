#pragma once

#include <QString>

// The program's logging rules in one place: QLoggingCategory::setFilterRules
// replaces every rule set before, so each part adds its own here and the
// whole set is applied again. A rule for a category and level already in the
// set replaces it.
namespace LogRules {

void add(const QString &rule);
// The rules applied now, one a line.
QString current();

} // namespace LogRules
