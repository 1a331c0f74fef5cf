#pragma once
// The colour a file's status letter is drawn in, wherever files are listed.
#include "framework/theme.hpp"
#include "repository/snapshot.hpp"

namespace git_client {

inline vesk_ui::Color status_colour(const vesk_ui::tokens::colors::Colors& c, FileStatus status) {
    switch (status) {
        case FileStatus::Added: return c.success;
        case FileStatus::Modified: return c.warning;
        case FileStatus::Deleted: return c.danger;
        case FileStatus::Renamed: return c.info;
        case FileStatus::Untracked: return c.success;
        case FileStatus::Conflicted: return c.danger;
        case FileStatus::TypeChanged: return c.warning;
    }
    return c.text;
}

}  // namespace git_client
