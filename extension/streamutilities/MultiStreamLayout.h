#pragma once

#include "StreamUtilities.h"

// Which compositor operation a layout setting selects, and with which
// layout argument: shared by every composer of the multi-source picture.
class MultiStreamLayout
{
public:
    enum class Operation { Default, Dual, Pipe, Stack, Unspecified };
    struct Choice
    {
        Operation operation = Operation::Unspecified;
        long layout = -1; // the argument the operation gets
    };

    // Layout 0 with exactly two sources is shown as Dual side by side (its
    // argument stays the setting, 0); 1 is Dual one above the other.
    static Choice choose(long layoutSetting, int sequenceCount);

    // Composes one outWidth x outHeight I420 frame into out. False (and
    // "Get unspecified layout mode: %ld" logged) for a layout outside the
    // table: out is then left as it was.
    static bool compose(const StreamUtilities::Sources &sources, uchar *out, int outWidth, int outHeight,
                        long layoutSetting, const QStringList &sequence);
};
