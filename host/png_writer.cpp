#include "host/png_writer.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/picture_stage.h"

namespace host {

namespace {

// libpng reports through these: an error's text is kept for the message
// and the write abandoned; warnings (about chunks this writer never makes)
// are dropped. Nothing is printed by the library itself.
struct PngErrors {
    std::string text;
};

[[noreturn]] void png_failed(png_structp png, png_const_charp message)
{
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    if (errors && message) errors->text = message;
    png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

// A regular file (or one still to be made) is written under a temporary
// name and renamed when whole, so that a failure never leaves a cut
// picture under the name; a device or a pipe is written directly.
bool write_in_place(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Writes height rows, each fetched by row(y) as width 0x00RRGGBB pixels.
template <typename RowFn>
bool write_rows(const std::string& path, int width, int height, RowFn row_at, std::string& error)
{
    if (width <= 0 || height <= 0) {
        error = "no frame to save";
        return false;
    }
    const std::string target = write_in_place(path) ? path : path + ".part";
    FILE* f = std::fopen(target.c_str(), "wb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const auto abandon = [&](const std::string& reason) {
        std::fclose(f);
        if (target != path) std::remove(target.c_str());
        error = path + ": " + reason;
        return false;
    };
    PngErrors errors;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, png_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Rows are converted into this buffer; it outlives a longjmp from libpng.
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        const int code = errno;
        return abandon(errors.text.empty() ? std::string("PNG encoding failed")
                                           : "PNG encoding failed: " + errors.text +
                                                 (code ? std::string(" (") + std::strerror(code) + ")" : ""));
    }
    errno = 0;
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t* src = row_at(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<png_byte>(src[x] >> 16);
            row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
            row[3 * x + 2] = static_cast<png_byte>(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(f) != 0 || std::ferror(f) != 0) return abandon(std::strerror(errno ? errno : EIO));
    if (std::fclose(f) != 0) {
        const int code = errno ? errno : EIO;
        if (target != path) std::remove(target.c_str());
        error = path + ": " + std::strerror(code);
        return false;
    }
    if (target != path && std::rename(target.c_str(), path.c_str()) != 0) {
        const int code = errno;
        std::remove(target.c_str());
        error = path + ": " + std::strerror(code);
        return false;
    }
    return true;
}

} // namespace

bool write_png(const std::string& path, const pc::Frame& frame, std::string& error, int aspect_height)
{
    const int out_height = aspect_height > 0 ? aspect_height : frame.height;
    return write_rows(
        path, frame.width, out_height,
        [&](int y) {
            const int src_y = static_cast<int>(static_cast<int64_t>(y) * frame.height / out_height);
            return frame.pixels.data() + static_cast<size_t>(src_y) * frame.width;
        },
        error);
}

bool write_png(const std::string& path, const uint32_t* pixels, int width, int height, std::string& error)
{
    return write_rows(
        path, width, height, [&](int y) { return pixels + static_cast<size_t>(y) * width; }, error);
}

bool write_png_aspect(const std::string& path, const pc::Frame& frame, std::string& error, Look look)
{
    const Size size = aspect_size({frame.width, frame.height});
    const std::vector<uint32_t> picture = scale_frame(frame, size, look);
    return write_png(path, picture.data(), size.width, size.height, error);
}

} // namespace host
