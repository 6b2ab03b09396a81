#pragma once

#include <QtGlobal>

// The library is built with hidden symbols; its classes are exported one by one.
#if defined(KESPAZIRFWUPDATER_LIBRARY)
#define KESPAZIRFWUPDATER_EXPORT Q_DECL_EXPORT
#else
#define KESPAZIRFWUPDATER_EXPORT Q_DECL_IMPORT
#endif
