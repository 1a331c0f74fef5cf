// libgit2 1.5.1 leaks the PCRE2 match data of every regular-expression match
// that finds nothing (remote lookup reads its configuration that way). The
// leak is inside the libraries, so leak checking skips allocations made by
// PCRE2 (named by module, as the library has no frame pointers to unwind).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpcre2-8.so\n";
}
