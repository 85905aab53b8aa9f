// SPDX-License-Identifier: MIT
// The library's string, address and encoding functions on any text: none may
// read or write past its buffers, and Base64 must give back what it encoded.
#include <cstring>
#include <string>

#include <vantorshared.h>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = fz::text_of(data, size);
    const char* s = text.c_str();  // stops at the first NUL, as a C caller's text would

    // Encoded into a buffer that holds the whole result, decoded back.
    std::size_t len = std::strlen(s);
    std::string encoded(len / 3 * 4 + 8, '\xFF');
    base64enc(s, &encoded[0], static_cast<int>(encoded.size()));
    std::string round(encoded.c_str());
    base64decode(&round[0]);
    if (std::strcmp(round.c_str(), s) != 0) __builtin_trap();
    // Cut encodings: always terminated within the buffer.
    char small[9];
    std::memset(small, 0xFF, sizeof small);
    base64enc(s, small, sizeof small);
    if (std::memchr(small, '\0', sizeof small) == nullptr) __builtin_trap();
    std::string decoded(text);
    base64decode(&decoded[0]);

    char dst[128];
    specialCharsDecoding(dst, s);
    char tokens[4][VANTOR_TOKEN_SLOT];
    getTokens(s, ",; ", tokens, 4);
    std::string hex_out(len / 2 + 1, '\0');
    HexToAscii(s, &hex_out[0]);
    unsigned char mac[6];
    char mac_text[18];
    if (ether_atoe(s, mac)) ether_etoa(mac, mac_text);
    std::string mac_work(text.substr(0, 17));
    mac_work.resize(18, '\0');
    formatMacAddr(&mac_work[0]);
    std::string trim_work(text);
    trimMacAddr(&trim_work[0]);
    isValidIpAddr(s);
    isValidNetworkAddr(s);
    isValidNetmask(s);
    isNumber(s);
    isHexString(s);
    isValidMacAddr(s);
    specailCharsCheck(s);
    str2Integer(s);
    cliStr2NumCheck(s, -100, 100);
    stristr(s, "Mac");
    char copy[16];
    strlcpy(copy, s, sizeof copy);
    strlcat(copy, s, sizeof copy);
    return 0;
}
