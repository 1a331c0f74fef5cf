/*
 * Holds the process-wide limits; a guard copies the old values before replacing them, so nested
 * guards restore in reverse order.
 */
#include "http_transport/http_limits.hpp"

namespace git_client {
namespace {
HttpLimits g_limits;
}

const HttpLimits& http_limits() { return g_limits; }

ScopedHttpLimits::ScopedHttpLimits(const HttpLimits& limits) : previous_(g_limits) { g_limits = limits; }
ScopedHttpLimits::~ScopedHttpLimits() { g_limits = previous_; }

}  // namespace git_client
