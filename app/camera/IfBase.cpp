/*
 * Supplies the base constructor and two hooks that simply answer success.
 */
#include "IfBase.h"

IfBase::IfBase(QObject *parent) : QObject(parent)
{
}

int IfBase::open()
{
    return 0;
}

int IfBase::close()
{
    return 0;
}
