#include "framework/qt/pixel_pool.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace vesk_ui::qt {
namespace {

constexpr std::size_t kPage = 4096;
// Buffers are kept by size class up to this many pages; larger ones are
// plain heap memory.
constexpr std::size_t kMaxPages = 256;
// Chunks are mapped on 2 MB boundaries, and the reserve touched ahead (at
// start-up and after frames) is offered to the kernel for huge pages: one
// fault then maps 2 MB instead of one page (on this kind of virtual machine
// 8 MB take 2-16 ms to touch instead of about 45). Memory a frame takes past
// the reserve keeps small pages: one huge page's fault costs up to ~5 ms
// here, a visible hitch in that frame, where small pages spread the cost.
constexpr std::size_t kHugePage = 2u << 20;
// Large enough for the biggest reserve (12 MB at device scale 2); what is
// never touched costs address space only.
constexpr std::size_t kChunk = 16u << 20;
// In front of every buffer: its size class in pages (0 for a plain heap buffer).
constexpr std::size_t kHeader = 64;
// Past this much mapped memory a buffer is taken from any larger free one
// before more is mapped, so what the pool holds stays near what images use.
constexpr std::size_t kSoftLimit = 96u << 20;

// Size classes: whole pages up to 8, then four steps per doubling (10, 12,
// 14, 16, 20, 24, ...), so a buffer serves every image up to a quarter
// smaller than its class and scrolling recycles buffers instead of mapping
// new memory. At most a fifth of a buffer is slack.
std::size_t class_pages(std::size_t pages) {
    if (pages <= 8) return pages;
    std::size_t top = 8;
    while (top * 2 < pages) top *= 2;
    const std::size_t step = top / 4;
    return (pages + step - 1) / step * step;
}

class PixelPool {
public:
    unsigned char* take(std::size_t bytes) {
        const std::size_t pages = class_pages((bytes + kHeader + kPage - 1) / kPage);
        if (pages > kMaxPages) return plain(bytes);
        std::lock_guard lock(mutex_);
        // Its own class or the next, while little is mapped; any larger one after.
        unsigned char* block = reuse(pages, mapped_ < kSoftLimit ? class_pages(pages + 1) : kMaxPages);
        std::size_t held = pages;
        if (block) {
            std::memcpy(&held, block, sizeof held);
        } else {
            block = carve(pages * kPage);
            if (!block) block = reuse(pages, kMaxPages);
            if (!block) return plain(bytes);
            std::memcpy(block, &held, sizeof held);
        }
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

    // Keeps `bytes` past what is in use touched, on huge pages: the first
    // touch of fresh memory then happens here, outside frames.
    void keep_ahead(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        // A chunk nearly used up is left for a fresh one (losing at most a
        // quarter of the reserve); otherwise its rest is what can be touched.
        if (left_ < bytes / 4 + kPage && !map_chunk()) return;
        const auto at = reinterpret_cast<std::uintptr_t>(next_);
        const std::uintptr_t target = at + std::min(bytes, left_);
        const std::uintptr_t from = std::max(at, touched_);
        if (from >= target) return;
        // Huge pages for the 2 MB blocks reached (the last one whole, which
        // this touch maps in full); only advice.
        const std::uintptr_t advised_from = from & ~std::uintptr_t(kPage - 1);
        const std::uintptr_t advised_to = std::min((target + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1), at + left_);
        if (advised_to > advised_from) {
            madvise(reinterpret_cast<void*>(advised_from), advised_to - advised_from, MADV_HUGEPAGE);
        }
        // Page by page (one fault per huge page). Asking the kernel to map the
        // pages in, MADV_POPULATE_WRITE, left the first frames slower on
        // virtual machines that map guest pages lazily.
        for (std::uintptr_t page = from; page < target; page += kPage) *reinterpret_cast<unsigned char*>(page) = 0;
        touched_ = target;
    }

    std::size_t mapped() {
        std::lock_guard lock(mutex_);
        return mapped_;
    }

private:
    // A free buffer of class `pages`, or of a larger class up to `up_to`
    // pages; its header keeps its own class.
    unsigned char* reuse(std::size_t pages, std::size_t up_to) {
        for (std::size_t c = pages; c <= std::min(up_to, kMaxPages); c = class_pages(c + 1)) {
            if (auto& list = free_[c]; !list.empty()) {
                unsigned char* block = list.back();
                list.pop_back();
                return block;
            }
        }
        return nullptr;
    }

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
        touched_ = std::max(touched_, reinterpret_cast<std::uintptr_t>(next_));
        return block;
    }

    bool map_chunk() {
        // The rest of the current chunk stays unused; chunks are never unmapped.
        // Mapped one huge page larger, then cut to a 2 MB boundary.
        void* raw = mmap(nullptr, kChunk + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return false;
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
        if (aligned > start) munmap(raw, aligned - start);
        const std::uintptr_t end = start + kChunk + kHugePage;
        if (end > aligned + kChunk) munmap(reinterpret_cast<void*>(aligned + kChunk), end - aligned - kChunk);
        next_ = reinterpret_cast<unsigned char*>(aligned);
        touched_ = aligned;
        left_ = kChunk;
        mapped_ += kChunk;
        return true;
    }

    std::mutex mutex_;
    std::vector<unsigned char*> free_[kMaxPages + 1];
    unsigned char* next_ = nullptr;
    std::size_t left_ = 0;
    // The end of the current chunk's memory touched so far.
    std::uintptr_t touched_ = 0;
    std::size_t mapped_ = 0;
};

// Lives until the process ends: images may be freed during exit.
PixelPool& pool() {
    static PixelPool* instance = new PixelPool;
    return *instance;
}

}  // namespace

unsigned char* take_pixels(std::size_t bytes) { return pool().take(bytes); }
void give_back_pixels(void* buffer) { pool().give_back(buffer); }
void reserve_pixels(std::size_t bytes) { pool().keep_ahead(bytes); }
std::size_t pixels_mapped() { return pool().mapped(); }

}  // namespace vesk_ui::qt
