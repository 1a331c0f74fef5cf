#include "framework/qt/pixel_pool.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace vesk_ui::qt {
namespace {

constexpr std::size_t kPage = 4096;
// Buffers are kept by their size in pages up to this; larger ones are plain
// heap memory.
constexpr std::size_t kMaxPages = 256;
constexpr std::size_t kChunk = 8u << 20;
// In front of every buffer: its size class (0 for a plain heap buffer).
constexpr std::size_t kHeader = 64;

class PixelPool {
public:
    unsigned char* take(std::size_t bytes) {
        const std::size_t pages = (bytes + kHeader + kPage - 1) / kPage;
        if (pages > kMaxPages) return plain(bytes);
        std::lock_guard lock(mutex_);
        unsigned char* block = nullptr;
        if (auto& list = free_[pages]; !list.empty()) {
            block = list.back();
            list.pop_back();
        } else {
            block = carve(pages * kPage);
            if (!block) return plain(bytes);
        }
        std::memcpy(block, &pages, sizeof pages);
        return block + kHeader;
    }

    void give_back(void* buffer) {
        if (!buffer) return;
        unsigned char* block = static_cast<unsigned char*>(buffer) - kHeader;
        std::size_t pages = 0;
        std::memcpy(&pages, block, sizeof pages);
        if (pages == 0) {
            std::free(block);
            return;
        }
        std::lock_guard lock(mutex_);
        free_[pages].push_back(block);
    }

    void reserve(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        if (left_ < bytes && !map_chunk()) return;
        // Touch what is not yet in use, page by page. (Asking the kernel to map
        // the pages in, MADV_POPULATE_WRITE, costs less here but leaves the
        // first frames slower on virtual machines that map guest pages lazily.)
        for (std::size_t offset = 0; offset < std::min(bytes, left_); offset += kPage) next_[offset] = 0;
    }

private:
    unsigned char* plain(std::size_t bytes) {
        auto* block = static_cast<unsigned char*>(std::malloc(bytes + kHeader));
        if (!block) return nullptr;
        const std::size_t none = 0;
        std::memcpy(block, &none, sizeof none);
        return block + kHeader;
    }

    unsigned char* carve(std::size_t bytes) {
        if (left_ < bytes && !map_chunk()) return nullptr;
        unsigned char* block = next_;
        next_ += bytes;
        left_ -= bytes;
        return block;
    }

    bool map_chunk() {
        // The rest of the current chunk stays unused; chunks are never unmapped.
        void* chunk = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (chunk == MAP_FAILED) return false;
        next_ = static_cast<unsigned char*>(chunk);
        left_ = kChunk;
        return true;
    }

    std::mutex mutex_;
    std::vector<unsigned char*> free_[kMaxPages + 1];
    unsigned char* next_ = nullptr;
    std::size_t left_ = 0;
};

// Lives until the process ends: images may be freed during exit.
PixelPool& pool() {
    static PixelPool* instance = new PixelPool;
    return *instance;
}

}  // namespace

unsigned char* take_pixels(std::size_t bytes) { return pool().take(bytes); }
void give_back_pixels(void* buffer) { pool().give_back(buffer); }
void reserve_pixels(std::size_t bytes) { pool().reserve(bytes); }

}  // namespace vesk_ui::qt
