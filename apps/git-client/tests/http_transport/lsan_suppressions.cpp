// libgit2 1.5.1 (Debian 12) loses the PCRE2 match data of its regular
// expressions, e.g. inside git_remote_lookup. Not ours to free: keep the
// leak checker quiet about allocations made inside PCRE2, which only libgit2
// uses in this program (the stack ends there, as PCRE2 has no frame pointers).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpcre2-8.so\n";
}
