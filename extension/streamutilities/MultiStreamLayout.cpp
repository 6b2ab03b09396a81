/*
 * Turns a layout setting and the number of sources into one compositor call: compose asks choose
 * for the operation and its argument, then hands the output buffer to the matching StreamUtilities
 * method.
 */
#include "MultiStreamLayout.h"

#include "LogCategories.h"

MultiStreamLayout::Choice MultiStreamLayout::choose(long setting, int sequenceCount)
{
    // mode only steers the switch. Setting 0 with two sources becomes mode 1, yet that case
    // returns the setting, so HandleDualStreams receives 0 and goes side by side, while a setting
    // of 1 reaches it as 1.
    const long mode = (setting == 0 && sequenceCount == 2) ? 1 : setting;
    switch (mode) {
    case 0:
    case 10:
        return {Operation::Default, mode};
    case 1:
        return {Operation::Dual, setting};
    case 2: case 3: case 4: case 5:
        return {Operation::Pipe, mode};
    case 6: case 7: case 8: case 9:
        return {Operation::Stack, mode};
    default:
        return {Operation::Unspecified, mode};
    }
}

bool MultiStreamLayout::compose(const StreamUtilities::Sources &sources, uchar *out, int W, int H, long setting,
                                const QStringList &sequence)
{
    const Choice c = choose(setting, sequence.size());
    switch (c.operation) {
    case Operation::Default:
        StreamUtilities::HandleDefaultStreams(sources, out, c.layout, sequence, W, H);
        return true;
    case Operation::Dual:
        StreamUtilities::HandleDualStreams(sources, out, c.layout, sequence, W, H);
        return true;
    case Operation::Pipe:
        StreamUtilities::HandlePipeStreams(sources, out, c.layout, sequence, W, H);
        return true;
    case Operation::Stack:
        StreamUtilities::HandleStackStreams(sources, out, c.layout, sequence, W, H);
        return true;
    case Operation::Unspecified:
        break;
    }
    qCWarning(lcExtension, "Get unspecified layout mode: %ld", c.layout);
    return false;
}
