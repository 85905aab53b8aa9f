// SPDX-License-Identifier: MIT
// The library's reader of `conntrack -L` lines (the NAT-session port check):
// any line, NUL bytes and over-long fields included.
#include <cstring>
#include <string>

#include "conntrack_session.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line = fz::text_of(data, size);
    vs_conntrack::Session s;
    bool parsed = vs_conntrack::parse_session(line.data(), line.size(), s);
    if (s.destination_count < 0 || s.destination_count > vs_conntrack::kMaxDestinations) __builtin_trap();
    for (int i = 0; i < s.destination_count; ++i) {
        if (strnlen(s.destinations[i], sizeof s.destinations[i]) >= sizeof s.destinations[i]) __builtin_trap();
        // A destination is a whole field: it never holds a blank.
        if (std::strpbrk(s.destinations[i], " \t\n") != nullptr) __builtin_trap();
        if (!vs_conntrack::goes_to(s, s.destinations[i])) __builtin_trap();
    }
    if (parsed) {
        if (strnlen(s.src, sizeof s.src) >= sizeof s.src) __builtin_trap();
        if (s.sport < 0) __builtin_trap();
    }
    vs_conntrack::goes_to(s, "10.0.0.2");
    return 0;
}
