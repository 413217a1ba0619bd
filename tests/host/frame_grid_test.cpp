// The picture recorders' common part on its own: where the machine's
// frames land as video frames, which rows each says changed, and which
// samples a recording holds.
#include "host/frame_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A recorder that writes nothing and keeps what it was given.
class KeptGrid : public host::FrameGrid {
public:
    explicit KeptGrid(const host::RecordSettings& s) : FrameGrid(s) {}
    ~KeptGrid() override = default;

    std::vector<host::FrameRate> opened;
    std::vector<host::VideoFrame> frames;
    std::vector<int16_t> sound;

protected:
    bool create_file() override { return true; }
    bool open_file(host::Size, host::FrameRate rate, pc::ticks_t) override
    {
        opened.push_back(rate);
        return true;
    }
    bool write_picture(const host::VideoFrame& frame, const uint32_t*) override
    {
        frames.push_back(frame);
        return true;
    }
    bool write_sound(const int16_t* samples, size_t count) override
    {
        sound.insert(sound.end(), samples, samples + count);
        return true;
    }
    bool close_file(pc::ticks_t) override { return true; }
    void discard_file() override {}
};

constexpr int WIDTH = 32, HEIGHT = 20;

host::RecordSettings settings(bool card = true, pc::ticks_t start = 0)
{
    host::RecordSettings s;
    s.path = "kept";
    s.kind = host::RecordKind::png_frames;
    s.size = {WIDTH, HEIGHT}; // no scaling: picture rows are the frame's rows
    s.audio = card;
    s.start = start;
    s.audio_rate_hz = 1000;
    return s;
}

// A frame's length at a refresh rate.
pc::ticks_t ticks_of(double hz) { return static_cast<pc::ticks_t>(std::llround(pc::MASTER_HZ / hz)); }

// Hands the grid frames of one refresh, ending at end and one frame length
// apart; each frame changes the rows changed_first..changed_last (the
// pixels there get the frame's number).
struct Feeder {
    KeptGrid& grid;
    pc::Frame frame;
    pc::ticks_t end = 0;

    explicit Feeder(KeptGrid& g) : grid(g)
    {
        frame.width = WIDTH;
        frame.height = HEIGHT;
        frame.pixels.assign(static_cast<size_t>(WIDTH * HEIGHT), 0);
    }
    void frames(int count, double refresh_hz, int changed_first, int changed_last, bool text = false)
    {
        const pc::ticks_t ticks = ticks_of(refresh_hz);
        for (int i = 0; i < count; ++i) {
            end += ticks;
            frame.refresh_hz = refresh_hz;
            frame.text_mode = text;
            frame.time = end;
            ++frame.number;
            for (int y = changed_first; y <= changed_last; ++y)
                for (int x = 0; x < WIDTH; ++x)
                    frame.pixels[static_cast<size_t>(y * WIDTH + x)] = static_cast<uint32_t>(frame.number);
            frame.changed_first = changed_first;
            frame.changed_last = changed_last;
            grid.on_frame(frame);
        }
    }
    // The frame again, every row said to have changed, none of them new.
    void again(double refresh_hz)
    {
        end += ticks_of(refresh_hz);
        frame.time = end;
        ++frame.number;
        frame.changed_first = 0;
        frame.changed_last = HEIGHT - 1;
        grid.on_frame(frame);
    }
};

constexpr double HZ_70 = 125'875.0 / 1'796;
constexpr double HZ_60 = 59.94;

// Each frame of one refresh is one video frame on the exact grid; the
// first says every row changed, then only the rows that really did (rows
// handed on as changed that hold what they held are not).
TEST(FrameGrid, OneRefreshIsOneExactGridAndOnlyChangedRowsAreSaid)
{
    KeptGrid grid(settings());
    std::string error;
    ASSERT_TRUE(grid.create(error));
    Feeder feed(grid);
    feed.frames(10, HZ_70, 3, 5);
    feed.frames(1, HZ_70, 0, HEIGHT - 1); // every row rewritten: all differ
    feed.frames(1, HZ_70, 7, 7);
    feed.again(HZ_70);
    ASSERT_TRUE(grid.finish(feed.end, error)) << error;

    ASSERT_EQ(grid.opened.size(), 1u);
    EXPECT_EQ(grid.opened[0].num * ticks_of(HZ_70), pc::MASTER_HZ * grid.opened[0].den);
    ASSERT_EQ(grid.frames.size(), 13u);
    for (size_t n = 0; n < grid.frames.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(grid.frames[n].number, n);
        EXPECT_EQ(grid.frames[n].start, n * ticks_of(HZ_70));
        EXPECT_EQ(grid.frames[n].step, ticks_of(HZ_70));
    }
    const struct {
        size_t frame;
        int first, last;
    } said[] = {{0, 0, HEIGHT - 1}, {1, 3, 5}, {9, 3, 5}, {10, 0, HEIGHT - 1}, {11, 7, 7}, {12, HEIGHT, -1}};
    for (const auto& s : said) {
        SCOPED_TRACE(s.frame);
        EXPECT_EQ(grid.frames[s.frame].changed_first, s.first);
        EXPECT_EQ(grid.frames[s.frame].changed_last, s.last);
    }
}

// A new refresh starts a new grid where its first frame begins: video
// frames keep their own length on each side of the change.
TEST(FrameGrid, ANewRefreshStartsAGridWhereItsFirstFrameBegins)
{
    KeptGrid grid(settings());
    std::string error;
    ASSERT_TRUE(grid.create(error));
    Feeder feed(grid);
    feed.frames(5, HZ_70, 0, 0);
    const pc::ticks_t change = feed.end;
    feed.frames(5, HZ_60, 0, 0);
    ASSERT_TRUE(grid.finish(feed.end, error)) << error;

    ASSERT_EQ(grid.frames.size(), 10u);
    const pc::ticks_t origin = feed.end - 5 * ticks_of(HZ_60) - 5 * ticks_of(HZ_70); // the first frame's start
    for (size_t n = 0; n < 10; ++n) {
        SCOPED_TRACE(n);
        const bool at60 = n >= 5;
        EXPECT_EQ(grid.frames[n].step, ticks_of(at60 ? HZ_60 : HZ_70));
        const pc::ticks_t start = at60 ? change - origin + (n - 5) * ticks_of(HZ_60) : n * ticks_of(HZ_70);
        EXPECT_EQ(grid.frames[n].start, start);
    }
}

// Text-mode frames before the first graphics mode are held; the recording
// opens at the graphics mode's rate and the held frames come first, in
// their places.
TEST(FrameGrid, TextFramesAreHeldUntilTheFirstGraphicsRate)
{
    KeptGrid grid(settings());
    std::string error;
    ASSERT_TRUE(grid.create(error));
    Feeder feed(grid);
    feed.frames(4, HZ_70, 0, 1, true);
    EXPECT_TRUE(grid.opened.empty()) << "opened before the graphics mode";
    feed.frames(3, HZ_60, 2, 2);
    ASSERT_TRUE(grid.finish(feed.end, error)) << error;

    ASSERT_EQ(grid.opened.size(), 1u);
    EXPECT_EQ(grid.opened[0].num * ticks_of(HZ_60), pc::MASTER_HZ * grid.opened[0].den) << "not the graphics rate";
    ASSERT_EQ(grid.frames.size(), 7u);
    EXPECT_EQ(grid.frames[0].start, 0u);
    EXPECT_EQ(grid.frames[3].step, ticks_of(HZ_70));
    EXPECT_EQ(grid.frames[4].start, 4 * ticks_of(HZ_70));
    EXPECT_EQ(grid.frames[4].step, ticks_of(HZ_60));
}

// The samples a recording holds: from its start on, to the sample; and
// for a machine without a card, silence as long as the run.
TEST(SoundSpan, HoldsTheSamplesFromTheStartOnAndSilenceWithoutACard)
{
    const struct {
        bool card;
        double start_s;
        size_t given; // samples the card made, 1000 a second
        size_t kept;
        int16_t first; // the first sample kept (samples are numbered from 0)
    } cases[] = {
        {true, 0.0, 2500, 2500, 0},
        {true, 1.0, 2500, 1500, 1000},
        {true, 3.0, 2500, 0, 0},
        {false, 0.5, 0, 1500, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "card " << c.card << " start " << c.start_s);
        host::SoundSpan span(settings(c.card, pc::seconds_to_ticks(c.start_s)));
        std::vector<int16_t> kept;
        auto out = [&](const int16_t* s, size_t n) { kept.insert(kept.end(), s, s + n); };
        std::vector<int16_t> samples(c.given);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i);
        for (size_t at = 0; at < samples.size(); at += 700) // in pieces that straddle the start
            span.take(samples.data() + at, std::min<size_t>(700, samples.size() - at), out);
        span.silence_until(pc::seconds_to_ticks(2.0) - 1, out); // the samples before 2 s
        ASSERT_EQ(kept.size(), c.kept);
        EXPECT_EQ(span.written(), c.kept);
        if (!kept.empty()) {
            EXPECT_EQ(kept.front(), c.first);
        }
    }
}

} // namespace
