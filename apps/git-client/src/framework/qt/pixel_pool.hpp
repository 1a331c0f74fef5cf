#pragma once
// Pixel memory for images of text. The first touch of a fresh page costs a
// page fault (microseconds each on virtual machines), and a new screen's
// labels at device scale 2 touch megabytes: the pool keeps freed buffers for
// images of about the same size and can touch a reserve ahead, outside any
// frame.
#include <cstddef>

namespace vesk_ui::qt {

// Bytes for an image's pixels, 64-byte aligned; nullptr when memory ran out.
// Hand the buffer back with give_back_pixels (a QImage cleanup function).
unsigned char* take_pixels(std::size_t bytes);
void give_back_pixels(void* buffer);

// Touches the pool's memory now, outside any frame, so that at least `bytes`
// past what is in use are ready and images made later touch no fresh pages.
// Cheap when enough is ready: call it after every frame.
void reserve_pixels(std::size_t bytes);

// Bytes of memory the pool has mapped so far (it is never given back).
std::size_t pixels_mapped();

}  // namespace vesk_ui::qt
