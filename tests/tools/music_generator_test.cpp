// The intro's music is committed together with the generator that writes
// it: running tools/make_music.py again must give music/music.hsc and
// music/music_module.cpp byte for byte, and the second board's module
// examples/boards/ember-signal/tallow.hsc.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MusicGenerator : public ::testing::Test {
protected:
    void SetUp() override
    {
        out_ = fs::temp_directory_path() / ("music-" + std::to_string(::getpid()));
        fs::remove_all(out_);
    }
    void TearDown() override { fs::remove_all(out_); }
    fs::path out_;
};

// Each piece against its committed files: the project's own module (as
// the file and as the C++ array) and the second example board's.
TEST_F(MusicGenerator, ReproducesTheCommittedFiles)
{
    const fs::path source = PROJECT_SOURCE_DIR;
    struct Piece {
        const char* piece;
        fs::path folder;
        std::vector<const char*> files;
    };
    const Piece pieces[] = {
        {"lagoon", source / "music", {"music.hsc", "music_module.cpp"}},
        {"tallow", source / "examples" / "boards" / "ember-signal", {"tallow.hsc"}},
    };
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.piece);
        const fs::path out = out_ / p.piece;
        const std::string command = "/usr/bin/python3 '" + (source / "tools" / "make_music.py").string() +
                                    "' --piece " + p.piece + " --out '" + out.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        for (const char* name : p.files) {
            const fs::path made_path = out / name, committed = p.folder / name;
            ASSERT_TRUE(fs::exists(made_path)) << name << " was not made";
            ASSERT_TRUE(fs::exists(committed)) << committed << " is not committed";
            const std::string made = read_file(made_path), kept = read_file(committed);
            const auto diff = std::mismatch(made.begin(), made.end(), kept.begin(), kept.end());
            EXPECT_TRUE(diff.first == made.end() && diff.second == kept.end())
                << name << " differs from the committed file at byte " << (diff.first - made.begin()) << " (made "
                << made.size() << " bytes, committed " << kept.size() << ")";
        }
    }
}

} // namespace
