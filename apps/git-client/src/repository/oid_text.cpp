/*
 * Renders object ids as lowercase hex; the short form is the full text cut to seven characters.
 */
#include "repository/oid_text.hpp"

namespace git_client {

std::string oid_hex(const git_oid& id) {
    char buf[GIT_OID_HEXSZ + 1];
    git_oid_tostr(buf, sizeof buf, &id);
    return std::string(buf);
}

std::string oid_short(const git_oid& id) { return oid_hex(id).substr(0, 7); }

}  // namespace git_client
