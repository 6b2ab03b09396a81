/*
 * Registers the compiled-in pictures once, even when several threads call load together.
 */
#include "FormResources.h"

#include <QtGlobal>

#include <mutex>

// Stays outside the namespace, as Q_INIT_RESOURCE cannot be used inside one.
static void registerImages()
{
    Q_INIT_RESOURCE(images);
}

void FormResources::load()
{
    static std::once_flag once;
    std::call_once(once, registerImages);
}
