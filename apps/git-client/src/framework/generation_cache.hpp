#pragma once
// A bounded cache for values that are asked for again frame after frame.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

namespace vesk_ui {

// Every entry counts as one.
struct UnitCost {
    template <typename V>
    std::size_t operator()(const V&) const {
        return 1;
    }
};

// A two-generation cache: entries used in the current or previous generation
// survive; everything older is dropped when the current one is full, that is
// when the costs of its entries reach the capacity. So at most about twice the
// capacity is held.
template <typename V, typename Cost = UnitCost>
class GenerationCache {
public:
    explicit GenerationCache(std::size_t capacity) : capacity_(capacity) {}

    // Pointers from find() and the reference from insert() stay valid until
    // the next find() or insert().
    V* find(const std::string& key) {
        if (auto it = current_.find(key); it != current_.end()) return &it->second.value;
        if (auto it = previous_.find(key); it != previous_.end()) {
            // Promote into the current generation; rotate first so the
            // promoted entry is not the one moved out.
            Entry entry = std::move(it->second);
            previous_.erase(it);
            rotate_if_full();
            current_cost_ += entry.cost;
            return &current_.insert_or_assign(key, std::move(entry)).first->second.value;
        }
        return nullptr;
    }

    // Adds or replaces the entry for `key` in the current generation.
    V& insert(const std::string& key, V value) {
        if (auto it = current_.find(key); it != current_.end()) {
            current_cost_ -= it->second.cost;
            current_.erase(it);
        }
        rotate_if_full();
        const std::size_t cost = Cost{}(value);
        current_cost_ += cost;
        return current_.insert_or_assign(key, Entry{std::move(value), cost}).first->second.value;
    }

    void clear() {
        current_.clear();
        previous_.clear();
        current_cost_ = 0;
    }

private:
    struct Entry {
        V value;
        std::size_t cost;
    };

    void rotate_if_full() {
        if (current_cost_ < capacity_) return;
        previous_ = std::move(current_);
        current_.clear();
        current_cost_ = 0;
    }

    std::size_t capacity_;
    std::size_t current_cost_ = 0;
    std::unordered_map<std::string, Entry> current_;
    std::unordered_map<std::string, Entry> previous_;
};

}  // namespace vesk_ui
