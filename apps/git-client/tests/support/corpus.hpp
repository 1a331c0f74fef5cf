#pragma once
// Large real histories kept beside the repository (shared/corpus/*.bundle),
// cloned into a temporary directory at test time. Tests on them run only in
// the normal build: under the sanitizers they would take minutes.
#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

// True when the program was built with AddressSanitizer.
constexpr bool built_with_sanitizers() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

// The bundle named `file`: $GC_CORPUS_DIR/file, else the first shared/corpus/file
// found walking up from the working directory; absent when there is none.
std::optional<std::filesystem::path> corpus_bundle(const std::string& file);

// A clone of the cargo history, made once per test program and removed at its
// exit; absent when the bundle is not there.
std::optional<std::filesystem::path> cargo_clone();

}  // namespace test_support
