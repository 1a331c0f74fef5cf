// Entry point. The window and the headless modes arrive with the application
// layer; until then this reports what the build contains.
#include <git2.h>

#include <cstdio>

int main() {
    int major = 0, minor = 0, rev = 0;
    git_libgit2_version(&major, &minor, &rev);
    std::printf("Git Client (libgit2 %d.%d.%d): the window is not built yet.\n", major, minor, rev);
    return 0;
}
