#pragma once
// The command palette's state: open or not, the query typed so far, the
// highlighted entry, an entry armed for confirmation and the recently run ones.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

struct PaletteState {
    bool open = false;
    std::string query;
    std::size_t highlighted = 0;         // index into the filtered entries
    std::optional<std::string> armed;    // key of the entry waiting for its confirming second press
    std::vector<std::string> recent;     // keys, most recent first
};

}  // namespace git_client
