// libgit2 1.5.1 loses a PCRE2 match block whenever one of its configuration
// regular expressions does not match (remote listing and lookup, upstream
// lookup, branch deletion); the fix only shipped in later libgit2 releases.
// Nothing in this program uses PCRE2 itself, so that module's leaks are ignored.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpcre2-8.so\n"; }
