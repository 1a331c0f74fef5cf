/*
 * Writes a pixel buffer to disk as a PNG. write_rgba_png checks the input, builds the table of row
 * pointers and owns the file handle, while encode drives libpng and turns its error jump into a
 * false return with a message.
 */
#include "framework/png_file.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vesk_ui {
namespace {

// libpng reports errors by longjmp: everything it may jump over lives in the
// caller, so this frame holds nothing with a destructor.
bool encode(std::FILE* file, int width, int height, png_bytep* row_pointers, char* message, std::size_t size) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        std::snprintf(message, size, "cannot start the PNG encoder");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 when first reached and nonzero when a later libpng call fails and jumps back,
    // so one branch cleans up for both cases. png and info are not changed after this point, which
    // keeps their values defined after a jump.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::snprintf(message, size, "the PNG encoder failed");
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_rows(png, info, row_pointers);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_rgba_png(const std::filesystem::path& path, int width, int height, const std::uint8_t* rows,
                    std::size_t stride, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) *error = "could not write " + path.string() + ": " + why;
        return false;
    };
    if (width <= 0 || height <= 0 || rows == nullptr) return fail("empty image");
    std::vector<png_bytep> row_pointers(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Row y begins y * stride bytes in: a stride of 16 puts row 3 at byte 48. The cast is
        // there because libpng's row type is not const.
        row_pointers[static_cast<std::size_t>(y)] = const_cast<png_bytep>(rows + static_cast<std::size_t>(y) * stride);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return fail(std::strerror(errno));
    char message[128] = {};
    const bool encoded = encode(file, width, height, row_pointers.data(), message, sizeof message);
    // Closed before the encoder's result is examined, so the handle is released either way. fclose
    // also flushes buffered bytes, so a full disk may show up only here.
    const bool closed = std::fclose(file) == 0;
    if (!encoded) return fail(message);
    if (!closed) return fail(std::strerror(errno));
    return true;
}

}  // namespace vesk_ui
