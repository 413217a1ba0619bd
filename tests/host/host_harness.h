// host_harness.h - helpers for the host's tests: temporary folders,
// running the executables, probing files with ffprobe, reading PNGs.
#pragma once

#include <nlohmann/json.hpp>
#include <png.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace host_test {

inline std::string binary(const std::string& name)
{
    return std::string(PROJECT_BINARY_DIR) + "/" + name;
}

// A fresh folder under the system's temporary directory, removed at the end.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "host_test_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct CommandResult {
    int status = -1; // exit status, or 128 + signal
    std::string output;
};

// Runs a shell command line, standard error joined to standard output.
inline CommandResult run(const std::string& command)
{
    CommandResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) r.output.append(buffer.data(), n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

inline bool have(const std::string& tool)
{
    return run("command -v " + tool + " >/dev/null").status == 0;
}

// ffprobe's view of a file's streams and format; null when it cannot read it.
inline nlohmann::json probe(const std::string& path)
{
    const CommandResult r =
        run("ffprobe -v error -count_frames -show_streams -show_format -of json '" + path + "' 2>/dev/null");
    if (r.status != 0) return nullptr;
    return nlohmann::json::parse(r.output, nullptr, false);
}

// The loudest sample of a file's sound, in dB below full scale (-91 for
// digital silence), through ffmpeg's volumedetect.
inline double max_volume_db(const std::string& path)
{
    const CommandResult r = run("ffmpeg -v info -nostats -i '" + path + "' -vn -af volumedetect -f null - 2>&1");
    const auto at = r.output.find("max_volume: ");
    if (at == std::string::npos) return -200;
    return std::atof(r.output.c_str() + at + 12);
}

// A PNG's pixels as 0x00RRGGBB (empty when it cannot be read).
inline std::vector<uint32_t> read_png(const std::string& path, int& width, int& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    width = height = 0;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
    return pixels;
}

} // namespace host_test
