// SPDX-License-Identifier: MIT
// Helpers of the fuzz targets: the input as a terminated text, and as a file
// at a fixed path of the target's own (the readers take paths).
#ifndef VANTOR_FUZZ_INPUT_H
#define VANTOR_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fz {

inline std::string text_of(const uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A scratch directory of this process, made once.
inline const std::string& scratch_dir() {
    static std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vantor-fuzz.XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr) std::abort();
        return tmpl;
    }();
    return dir;
}

// Writes the input as the whole content of a file in the scratch directory.
inline std::string as_file(const char* name, const uint8_t* data, std::size_t size) {
    std::string path = scratch_dir() + "/" + name;
    // A new file each time: rewriting one in place makes some file systems
    // flush it at every close.
    unlink(path.c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

}  // namespace fz

#endif
