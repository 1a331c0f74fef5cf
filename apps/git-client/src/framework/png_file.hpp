#pragma once
// Writing an 8-bit RGBA image as a PNG file with libpng, tuned for speed:
// screen images are mostly flat colour, which the Sub filter and zlib's
// fastest level already compress well.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vesk_ui {

// `rows` points at `height` rows of `width` RGBA pixels (not premultiplied),
// `stride` bytes apart. False with a message in `error` when writing fails.
bool write_rgba_png(const std::filesystem::path& path, int width, int height, const std::uint8_t* rows,
                    std::size_t stride, std::string* error);

}  // namespace vesk_ui
