// The pool that holds the pixels of text images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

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

// Sizes are kept in classes a quarter apart: a buffer given back serves the
// next image of a somewhat different size, so scrolling through text of
// varied widths recycles memory instead of mapping more.
TEST(PixelPool, ReusesBuffersForNearbySizes) {
    // Sizes no other image in these tests has, so no other buffer is free.
    unsigned char* wide = take_pixels(1000000);
    ASSERT_NE(wide, nullptr);
    std::memset(wide, 0x5a, 1000000);
    give_back_pixels(wide);
    unsigned char* narrower = take_pixels(900000);
    EXPECT_EQ(narrower, wide);
    std::memset(narrower, 0, 900000);
    give_back_pixels(narrower);
}

// Many rounds of images of ever new widths, each round given back before the
// next (as a cache drops what scrolled away): the pool maps memory for about
// one round, not for every width it was asked for.
TEST(PixelPool, MemoryStaysBoundedWhileSizesVary) {
    const std::size_t before = pixels_mapped();
    std::vector<unsigned char*> round;
    for (int r = 0; r < 60; ++r) {
        for (int i = 0; i < 40; ++i) {
            const std::size_t bytes = 4000 + std::size_t((r * 40 + i) * 977 % 300000);
            unsigned char* p = take_pixels(bytes);
            ASSERT_NE(p, nullptr);
            p[0] = 1;
            p[bytes - 1] = 2;
            round.push_back(p);
        }
        for (unsigned char* p : round) give_back_pixels(p);
        round.clear();
    }
    // One round holds at most 40 buffers of 1 MB; without reuse the rounds
    // would have needed about 350 MB.
    EXPECT_LE(pixels_mapped() - before, std::size_t(64) << 20);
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
