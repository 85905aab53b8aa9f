// SPDX-License-Identifier: MIT
// The library's readers of value files that other programs write.
#include <cstdlib>
#include <string>

#include <vantorshared.h>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fz::as_file("value", data, size);
    int i = 0;
    readFileToInt(path.c_str(), &i);
    long long ll = 0;
    readFileToLongLong(path.c_str(), &ll);
    char text[32];
    readFileToChar(path.c_str(), text, sizeof text);
    char* whole = file2str(path.c_str());
    std::free(whole);
    return 0;
}
