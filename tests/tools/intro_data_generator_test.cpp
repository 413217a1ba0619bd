// The project's own intro's data, as the generator made them from
// examples/boards/cobalt-lagoon/intro.toml, are committed beside this test
// (cobalt-lagoon/) as its reference: running tools/make_intro_data.py again
// must give them byte for byte, and so must the build, which makes the
// intro's data from the same description. A deliberate change to the
// pictures or texts is committed by running the generator with --out
// tests/tools/cobalt-lagoon.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The committed reference: font_sheet.cpp, backdrop.cpp and texts.cpp.
const fs::path REFERENCE = fs::path(PROJECT_SOURCE_DIR) / "tests" / "tools" / "cobalt-lagoon";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class IntroDataGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = fs::temp_directory_path() / ("intro-data-" + std::to_string(::getpid()));
        fs::remove_all(out_);
    }
    void TearDown() override { fs::remove_all(out_); }
    fs::path out_;
};

TEST_F(IntroDataGenerator, ReproducesTheCommittedFiles) {
    const fs::path source = PROJECT_SOURCE_DIR;
    const std::string command = "/usr/bin/python3 '" + (source / "tools" / "make_intro_data.py").string() +
                                "' --out '" + out_.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    int compared = 0;
    for (const auto& entry : fs::directory_iterator(out_)) {
        const fs::path committed = REFERENCE / entry.path().filename();
        ASSERT_TRUE(fs::exists(committed)) << committed << " is made by the generator but not committed";
        const std::string made = read_file(entry.path()), kept = read_file(committed);
        const auto diff = std::mismatch(made.begin(), made.end(), kept.begin(), kept.end());
        EXPECT_TRUE(diff.first == made.end() && diff.second == kept.end())
            << entry.path().filename() << " differs from the committed file at byte " << (diff.first - made.begin())
            << " (made " << made.size() << " bytes, committed " << kept.size() << ")";
        ++compared;
    }
    EXPECT_EQ(compared, 3) << "font_sheet.cpp, backdrop.cpp and texts.cpp";
}

// The build's data of the project's intro (build/intro) are the committed
// reference byte for byte.
TEST(IntroBoards, TheProjectsDescriptionGivesTheCommittedData) {
    const fs::path board = fs::path(PROJECT_BINARY_DIR) / "boards" / "cobalt-lagoon";
    for (const char* name : {"font_sheet.cpp", "backdrop.cpp", "texts.cpp"}) {
        ASSERT_TRUE(fs::exists(board / name)) << board / name << " was not built";
        EXPECT_TRUE(read_file(board / name) == read_file(REFERENCE / name)) << name;
    }
}

}  // namespace
