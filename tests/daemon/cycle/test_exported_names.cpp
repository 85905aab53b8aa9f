// SPDX-License-Identifier: MIT
// Inside a program made from the daemon's code, its own getRelagentInformation
// and trimMacAddr are the ones every caller outside the library reaches, and
// they are the daemon's functions, not the library's. (No library header
// here: the library declares a getRelagentInformation of another signature.)
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

extern "C" int getRelagentInformation(unsigned code, char* answer, int size);
extern "C" char* trimMacAddr(char* mac);

namespace {

TEST(ExportedNames, TheDaemonsDefinitionsWinInItsProcess) {
    void* lib = dlopen("libvantorshared.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, lib) << "the library is loaded with the program";
    const struct {
        const char* name;
        void* daemons;
    } names[] = {{"getRelagentInformation", reinterpret_cast<void*>(&getRelagentInformation)},
                 {"trimMacAddr", reinterpret_cast<void*>(&trimMacAddr)}};
    for (const auto& n : names) {
        void* global = dlsym(RTLD_DEFAULT, n.name);
        EXPECT_EQ(n.daemons, global) << n.name;
        Dl_info in_program, in_library;
        ASSERT_NE(0, dladdr(global, &in_program)) << n.name;
        // The library's own definition, where it has one, is another function.
        void* library_own = dlsym(lib, n.name);
        if (library_own == nullptr || dladdr(library_own, &in_library) == 0) continue;
        EXPECT_NE(global, library_own) << n.name;
        EXPECT_STRNE(in_library.dli_fname, in_program.dli_fname) << n.name;
    }
    dlclose(lib);
}

TEST(ExportedNames, ReachedByNameTheyBehaveAsTheDaemons) {
    using Query = int (*)(unsigned, char*, int);
    auto query = reinterpret_cast<Query>(dlsym(RTLD_DEFAULT, "getRelagentInformation"));
    ASSERT_NE(nullptr, query);
    // Code 3 asks the library's function for a setting; the daemon's has no
    // such query and leaves the answer alone.
    char answer[16] = "kept";
    EXPECT_EQ(0, query(3, answer, sizeof answer));
    EXPECT_STREQ("kept", answer);
    EXPECT_EQ(0, query(1, nullptr, 64));

    using Trim = char* (*)(char*);
    auto trim = reinterpret_cast<Trim>(dlsym(RTLD_DEFAULT, "trimMacAddr"));
    ASSERT_NE(nullptr, trim);
    char mac[] = "aa:bb:cc:dd:ee:ff:00:11:22:33";
    EXPECT_STREQ("aabbccddeeff00112", trim(mac));
}

}  // namespace
