// dmquery: reads and writes data-model values through libvantorshared, as a
// firmware program would; for scenarios and for looking at a running router.
//
//   dmquery get NAME...        one "NAME=VALUE" line each
//   dmquery set NAME VALUE     set and commit
//   dmquery ids TABLE.         instance numbers of a table
#include <cstdio>
#include <cstring>

#include <vantorshared.h>

namespace {

int usage() {
    std::fprintf(stderr, "usage: dmquery get NAME... | set NAME VALUE | ids TABLE.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const char* cmd = argv[1];
    bool get = std::strcmp(cmd, "get") == 0;
    bool set = std::strcmp(cmd, "set") == 0 && argc == 4;
    bool ids = std::strcmp(cmd, "ids") == 0 && argc == 3;
    if (!get && !set && !ids) return usage();
    init_cosa();
    int status = 0;
    static char value[4096];
    if (get) {
        for (int i = 2; i < argc; ++i) {
            if (getStr(argv[i], value, sizeof value) == 0) {
                std::printf("%s=%s\n", argv[i], value);
            } else {
                std::fprintf(stderr, "dmquery: cannot read %s\n", argv[i]);
                status = 1;
            }
        }
    } else if (set) {
        if (setStr(argv[2], argv[3], 1) != 0) {
            std::fprintf(stderr, "dmquery: cannot set %s\n", argv[2]);
            status = 1;
        }
    } else if (getInstanceIds(argv[2], value, sizeof value) == 0) {
        std::printf("%s\n", value);
    } else {
        std::fprintf(stderr, "dmquery: cannot list %s\n", argv[2]);
        status = 1;
    }
    shutdown_cosa();
    return status;
}
