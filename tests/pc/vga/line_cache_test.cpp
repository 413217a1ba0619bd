// The line cache's rule, alone: whether a line drawn at some version still
// shows true, and so is kept, copied from the line above, or drawn.
#include "pc/vga/line_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pc::LineAction;

TEST(LineCache, KeepsCopiesOrDrawsByTheVersions)
{
    struct Case {
        const char* name;
        uint64_t held, above, newest, display_version;
        LineAction expected;
    };
    const std::vector<Case> cases = {
        {"nothing held, nothing above: drawn", 0, 0, 3, 1, LineAction::draw},
        {"held at 5, stores and display older: kept", 5, 0, 4, 2, LineAction::keep},
        {"held at 5, a store at 5 (before that pass drew): kept", 5, 0, 5, 2, LineAction::keep},
        {"held at 5, a store after it: drawn", 5, 0, 6, 2, LineAction::draw},
        {"held at 5, the display changed after it: drawn", 5, 0, 4, 6, LineAction::draw},
        {"held stale, the line above drawn at 9 from the same memory: copied", 5, 9, 6, 2, LineAction::copy_above},
        {"the line above drawn before a display change: drawn", 0, 9, 3, 10, LineAction::draw},
        {"the line above shows older memory than this line's newest store: drawn", 0, 9, 10, 2, LineAction::draw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pc::line_action(c.held, c.above, c.newest, c.display_version), c.expected);
    }
}

} // namespace
