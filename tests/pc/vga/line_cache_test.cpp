// The line cache, alone: for a frame's lines (each scanned from some memory
// with some newest granule stamp), what is drawn, copied from the line above
// or kept, and which rows are reported changed.
#include "pc/vga/line_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::LineAction;

// A line: the key it is scanned with (only its start varies here) and the
// newest stamp among the granules it shows.
struct Line {
    uint16_t start;
    uint32_t newest;
};

struct Result {
    std::string actions; // d(raw), c(opy above), k(eep), one a line
    int first, last;
    bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Result& r)
{
    return os << r.actions << " rows " << r.first << ".." << r.last;
}

Result run(pc::LineCache cache, const std::vector<Line>& lines)
{
    Result r;
    for (int y = 0; y < static_cast<int>(lines.size()); ++y) {
        const pc::LineKey key{lines[y].start, 0, 0};
        LineAction a;
        if (cache.repeats(key)) {
            a = cache.repeat(y);
        } else {
            a = cache.decide(y, key, cache.needs_stamp() ? lines[y].newest : 0);
        }
        r.actions += a == LineAction::draw ? 'd' : a == LineAction::copy_above ? 'c' : 'k';
    }
    r.first = cache.changed_first();
    r.last = cache.changed_last();
    return r;
}

// Six lines, doubled rows: 0-1 at 0, 2-3 at 80, 4-5 at 160; the middle row
// shows a store newer than composition 5, the others nothing newer than 2.
const std::vector<Line> DOUBLED = {{0, 2}, {0, 2}, {80, 7}, {80, 7}, {160, 1}, {160, 1}};

TEST(LineCache, DrawsCopiesOrKeepsAndReportsTheChangedRows)
{
    struct Case {
        const char* name;
        uint32_t held;
        bool fits, text;
        uint32_t display_stamp, since;
        Result expected;
    };
    const std::vector<Case> cases = {
        {"nothing held: new lines drawn, doubled ones copied; nothing handed out before: all rows", 0, false, false,
         1, 0, {"dcdcdc", 0, 5}},
        {"composition 5 held, display unchanged: only the newer row drawn, its double copied", 5, true, false, 3, 5,
         {"kkdckk", 2, 3}},
        {"held but the display changed after it: all drawn, all rows", 5, true, false, 6, 5, {"dcdcdc", 0, 5}},
        {"held but of another size: all drawn; the display unchanged since 5: only the newer rows", 5, false, false,
         3, 5, {"dcdcdc", 2, 3}},
        {"held, and compared with an older composition 1: rows showing stores after 1", 5, true, false, 1, 1,
         {"kkdckk", 0, 3}},
        {"text: always drawn, all rows", 5, true, true, 1, 5, {"dcdcdc", 0, 5}},
        {"nothing newer than what was handed out: no rows", 7, true, false, 1, 7, {"kkkkkk", 6, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(pc::LineCache(c.held, c.fits, c.text, c.display_stamp, c.since, 6), DOUBLED), c.expected);
    }
}

TEST(LineCache, BlackFrameDiffersUnlessTheDisplayIsUnchanged)
{
    pc::LineCache unchanged(5, true, false, 3, 5, 6);
    unchanged.black();
    EXPECT_GT(unchanged.changed_first(), unchanged.changed_last());
    pc::LineCache changed(5, true, false, 6, 5, 6);
    changed.black();
    EXPECT_EQ(changed.changed_first(), 0);
    EXPECT_EQ(changed.changed_last(), 5);
}

} // namespace
