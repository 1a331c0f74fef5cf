#pragma once
// A bounded cache for values that are asked for again frame after frame.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

namespace vesk_ui {

// A two-generation cache: entries used in the current or previous generation
// survive; everything older is dropped when the current one fills up.
template <typename V>
class GenerationCache {
public:
    explicit GenerationCache(std::size_t capacity) : capacity_(capacity) {}
    V* find(const std::string& key) {
        if (auto it = current_.find(key); it != current_.end()) return &it->second;
        if (auto it = previous_.find(key); it != previous_.end()) {
            // Promote into the current generation; rotate first so the
            // promoted entry is not the one moved out.
            V value = std::move(it->second);
            previous_.erase(it);
            rotate_if_full();
            return &current_.insert_or_assign(key, std::move(value)).first->second;
        }
        return nullptr;
    }
    // The returned reference and pointers from find() stay valid until the
    // next find() or insert().
    V& insert(const std::string& key, V value) {
        rotate_if_full();
        return current_.insert_or_assign(key, std::move(value)).first->second;
    }
    void clear() {
        current_.clear();
        previous_.clear();
    }

private:
    void rotate_if_full() {
        if (current_.size() < capacity_) return;
        previous_ = std::move(current_);
        current_.clear();
    }
    std::size_t capacity_;
    std::unordered_map<std::string, V> current_;
    std::unordered_map<std::string, V> previous_;
};

}  // namespace vesk_ui
