// SPDX-License-Identifier: MIT
// The readers of interface and radio counters: ifconfig's byte counters, the
// traffic history lines, and what the Wi-Fi driver's tool says (status,
// station information and signal, channel statistics, counters, scan
// results). Every value found must fit where it is kept.
#include <cstring>
#include <string>

#include <cjson/cJSON.h>

#include "base/json_doc.h"
#include "base/text_read.h"
#include "fuzz_input.h"
#include "reports/wifi_analytics.h"
#include "sampling/connectivity.h"
#include "sampling/wifi_radio.h"

namespace {

template <std::size_t N>
void check_terminated(const char (&field)[N]) {
    if (strnlen(field, N) == N) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = fz::text_of(data, size);
    const char* s = text.c_str();

    uint64_t rx = 0, tx = 0;
    telvar::parse_ifconfig_bytes(s, &rx, &tx);

    // The history file line by line, as the hour and period folds read it.
    telvar::LineReader lines(s);
    char line[256];
    uint64_t tx_sum = 0, rx_sum = 0;
    while (lines.next_piece(line, sizeof line)) {
        uint64_t before_tx = tx_sum, before_rx = rx_sum;
        if (telvar::fold_traffic_line(line, 5, &tx_sum, &rx_sum) && (tx_sum < before_tx || rx_sum < before_rx))
            __builtin_trap();  // a sum wrapped
    }

    bool valid = false;
    telvar::WlChannels c = telvar::parse_wl_status(s, &valid);
    if (c.control < 0 || c.control > telvar::kMaxWifiChannel || c.second < 0 || c.second > telvar::kMaxWifiChannel)
        __builtin_trap();
    if (!valid && (c.control != 0 || c.second != 0)) __builtin_trap();

    telvar::StationRecord rec;
    std::memset(&rec, 0, sizeof rec);
    telvar::parse_station(s, s, &rec);
    check_terminated(rec.protocol);
    check_terminated(rec.rssi);
    check_terminated(rec.tx_rate);
    check_terminated(rec.rx_rate);
    check_terminated(rec.tx_bytes);
    check_terminated(rec.rateset);
    check_terminated(rec.flags);
    check_terminated(rec.ht_caps);

    char chanim[telvar::kChanimColumns][16];
    std::memset(chanim, 0, sizeof chanim);
    telvar::parse_chanim_stats(s, chanim);
    for (const auto& column : chanim) check_terminated(column);

    char counters[telvar::kWifiCounters][32];
    std::memset(counters, 0, sizeof counters);
    telvar::parse_wifi_counters(s, counters);
    for (const auto& counter : counters) check_terminated(counter);

    telvar::JsonPtr results(cJSON_CreateArray());
    if (results) {
        int n = telvar::parse_scan_results(1, s, results.get());
        if (n < 0 || n > telvar::kMaxScanResults || n != cJSON_GetArraySize(results.get())) __builtin_trap();
    }
    return 0;
}
