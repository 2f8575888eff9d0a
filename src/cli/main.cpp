#include <cstdio>
#include <cstring>

#include "Version.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quillbarrow-cli %s\n", QB_VERSION);
        return 0;
    }
    std::fprintf(stderr, "usage: quillbarrow-cli --version\n");
    return 64;
}
