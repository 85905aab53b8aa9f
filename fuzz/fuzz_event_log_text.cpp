// SPDX-License-Identifier: MIT
// The event log's reader of an entry's stored text, which other programs may
// have written into the configuration store.
#include <cstring>
#include <string>
#include <vector>

#include "event_log_text.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The store hands out terminated texts of up to 2047 characters.
    std::string text = fz::text_of(data, size < 2047 ? size : 2047);
    std::vector<char> buf(text.c_str(), text.c_str() + text.size() + 1);
    vs_event_log::Stored out;
    if (!vs_event_log::parse_stored(buf.data(), out)) return 0;
    if (out.count < 0) __builtin_trap();
    const vs_event_log::Fields& f = out.fields;
    for (const char* field : {f.first_addr, f.second_addr, f.first_mac, f.second_mac})
        if (strnlen(field, 64) >= 64) __builtin_trap();
    if (strnlen(f.message, sizeof f.message) >= sizeof f.message) __builtin_trap();
    return 0;
}
