#pragma once
// Hexadecimal forms of object ids.
#include <git2.h>

#include <string>

namespace git_client {

std::string oid_hex(const git_oid& id);    // full 40 characters
std::string oid_short(const git_oid& id);  // first 7 characters

}  // namespace git_client
