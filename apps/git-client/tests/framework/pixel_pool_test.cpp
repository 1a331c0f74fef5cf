// The pool that holds the pixels of text images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "framework/qt/pixel_pool.hpp"

namespace {

using namespace vesk_ui::qt;

// A buffer given back is handed out again for an image of the same size, so
// a new label touches no fresh memory; other sizes get buffers of their own.
TEST(PixelPool, ReusesBuffersOfTheSameSize) {
    reserve_pixels(1u << 20);
    unsigned char* first = take_pixels(30000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 16, 0u);
    std::memset(first, 0xab, 30000);
    unsigned char* other = take_pixels(30000);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    give_back_pixels(first);
    EXPECT_EQ(take_pixels(30000), first);
    unsigned char* larger = take_pixels(90000);
    ASSERT_NE(larger, nullptr);
    EXPECT_NE(larger, first);
    std::memset(larger, 0, 90000);
    give_back_pixels(first);
    give_back_pixels(other);
    give_back_pixels(larger);
}

// Buffers beyond the pool's sizes are plain heap memory, given back alike.
TEST(PixelPool, LargeBuffersComeFromTheHeap) {
    const std::size_t bytes = 8u << 20;
    unsigned char* big = take_pixels(bytes);
    ASSERT_NE(big, nullptr);
    big[0] = 1;
    big[bytes - 1] = 2;
    give_back_pixels(big);
    give_back_pixels(nullptr);
}

}  // namespace
