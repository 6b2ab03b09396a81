/*
 * Returns the stored position of units 1 to 4, otherwise a default MicPoint.
 */
#include "Link.h"

MicPoint Link::micPosition(int unit) const
{
    switch (unit) {
    case 1: return MicPosition1;
    case 2: return MicPosition2;
    case 3: return MicPosition3;
    case 4: return MicPosition4;
    default: return MicPoint();
    }
}
