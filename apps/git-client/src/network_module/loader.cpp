/*
 * Opens the network module with dlopen, asks its entry point for the table of transports and keeps
 * that table for the process. One mutex covers the whole load, so threads that ask at the same
 * time wait and then share the first successful result.
 */
#include "network_module/loader.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

namespace git_client {
namespace {

std::mutex& load_mutex() {
    static std::mutex mutex;
    return mutex;
}

const NetworkEntry* loaded = nullptr;  // guarded by load_mutex(); never unloaded

// The link names the running executable itself, so the module is found whatever the current
// directory is.
std::string module_beside_program() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return kNetworkModuleFile;
    return (program.parent_path() / kNetworkModuleFile).string();
}

}  // namespace

Expected<const NetworkEntry*, std::string> load_network_module(const std::string& path) {
    std::lock_guard lock(load_mutex());
    if (loaded != nullptr) return loaded;
    // The prefix is cut with its colon and space, hence the 2, so the path appears once in the
    // message.
    const auto failure = [&path](std::string_view why) {
        // The loader's own text often starts with the path again.
        if (why.starts_with(path + ": ")) why.remove_prefix(path.size() + 2);
        return unexpected("cannot load the network transports from " + path + ": " + std::string(why));
    };
    // Kept for the life of the process: libgit2 holds the transports it registers.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return failure(why != nullptr ? why : "the file cannot be loaded");
    }
    using EntryPoint = const NetworkEntry* (*)();
    auto entry_point = reinterpret_cast<EntryPoint>(::dlsym(handle, kNetworkModuleEntryPoint));
    const NetworkEntry* entry = entry_point != nullptr ? entry_point() : nullptr;
    // A missing symbol and an entry point returning null end here alike, and the handle is closed
    // because nothing from it is kept.
    if (entry == nullptr) {
        ::dlclose(handle);
        return failure(std::string("it has no ") + kNetworkModuleEntryPoint + " (a module of another build?)");
    }
    // Set only on success, so a later call may try again after a failure.
    loaded = entry;
    return loaded;
}

Expected<const NetworkEntry*, std::string> network_entry() { return load_network_module(module_beside_program()); }

}  // namespace git_client
