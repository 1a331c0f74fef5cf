/*
 * Holds a colour as four floats, built from floats or bytes and read back as bytes. Construction
 * and mixing don't clamp; only the byte accessors do, so out-of-range channels persist until then,
 * and equality compares the exact floats.
 */
#pragma once
// sRGB colour with straight (not premultiplied) alpha, channels 0..1.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vesk_ui {

struct Color {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 1.0f;

    static constexpr Color rgba(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }
    static constexpr Color rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    // Each cast keeps the low eight bits, so 0x336699 gives 0x33, 0x66 and 0x99; bits above the
    // 24th are dropped and alpha is opaque.
    static constexpr Color hex(std::uint32_t rgb) {
        return rgba8(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb));
    }
    static constexpr Color white() { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    static constexpr Color black() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    static constexpr Color transparent() { return {0.0f, 0.0f, 0.0f, 0.0f}; }

    constexpr Color with_alpha(float a) const { return {red, green, blue, a}; }
    // Channel bytes.
    std::uint8_t r() const { return to_byte(red); }
    std::uint8_t g() const { return to_byte(green); }
    std::uint8_t b() const { return to_byte(blue); }
    std::uint8_t a() const { return to_byte(alpha); }
    // Straight mix towards `other` by t in 0..1.
    Color mix(const Color& other, float t) const {
        return {red + (other.red - red) * t, green + (other.green - green) * t, blue + (other.blue - blue) * t,
                alpha + (other.alpha - alpha) * t};
    }
    friend bool operator==(const Color&, const Color&) = default;

private:
    static std::uint8_t to_byte(float v) {
        // Clamping first keeps the result within a byte. Rounding to nearest turns 0.5 (127.5)
        // into 128 and returns bytes given to rgba8 unchanged.
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    }
};

}  // namespace vesk_ui
