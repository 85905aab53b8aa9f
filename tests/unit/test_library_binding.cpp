// SPDX-License-Identifier: MIT
// The library's own calls reach its own functions even when the program that
// loads it exports a function of the same name (as telvar does with two of
// them). This program exports its own getStr.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

#include <vantorshared.h>

namespace {
int g_own_getStr_calls = 0;
}

// Answers every name with "same", as a take-over would.
extern "C" int getStr(const char*, char* buf, int size) {
    ++g_own_getStr_calls;
    if (buf != nullptr && size > 0) std::snprintf(buf, static_cast<std::size_t>(size), "same");
    return 0;
}

namespace {

TEST(LibraryBinding, OwnCallsStayInTheLibrary) {
    // Outside the library the program's definition wins...
    EXPECT_EQ(reinterpret_cast<void*>(&getStr), dlsym(RTLD_DEFAULT, "getStr"));
    void* lib = dlopen("libvantorshared.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, lib);
    void* library_getStr = dlsym(lib, "getStr");
    EXPECT_NE(nullptr, library_getStr);
    EXPECT_NE(library_getStr, dlsym(RTLD_DEFAULT, "getStr"));
    dlclose(lib);

    // ...but the library's setter reads the current value with its own
    // getStr: without a bus that read fails, where the program's would have
    // answered "same" and made the set a no-op success.
    g_own_getStr_calls = 0;
    EXPECT_EQ(-1, setStrIfDifferentFromCurrentCfg("Device.DeviceInfo.X_Test", "same", 0));
    EXPECT_EQ(0, g_own_getStr_calls);
}

}  // namespace
