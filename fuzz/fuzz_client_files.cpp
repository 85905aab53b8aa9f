// SPDX-License-Identifier: MIT
// The readers of what the client documents take from other programs: OpenVPN
// status logs (client and routing lines as the sampler and the bridged-VPN
// test read them), host rows as the bus hands them out, and texts
// from clients that go into a document.
#include <cstring>
#include <string>

#include <cjson/cJSON.h>

#include "base/json_doc.h"
#include "base/text_read.h"
#include "fuzz_input.h"
#include "reports/connected_device_lookups.h"
#include "reports/connected_device_vpn.h"
#include "sampling/attached_devices.h"
#include "sampling/vpn_clients.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = fz::text_of(data, size);
    const char* s = text.c_str();

    telvar::VpnClient table[2 * telvar::kVpnClientsPerLog];
    int n = telvar::parse_vpn_status(s, 0, table, telvar::kVpnClientsPerLog, 1);
    if (n < 0 || n > telvar::kVpnClientsPerLog) __builtin_trap();
    for (int i = 0; i < n; ++i)
        if (strnlen(table[i].common_name, sizeof table[i].common_name) == sizeof table[i].common_name) __builtin_trap();

    telvar::LineReader lines(s);
    char line[telvar::kStatusLineSize];
    while (lines.next_piece(line, sizeof line)) {
        uint32_t ip = 0;
        unsigned char mac[6];
        char real[telvar::kStatusLineSize];
        telvar::parse_tap_client_line(line, &ip, mac, real, sizeof real);
        telvar::parse_tun_client_line(line, &ip, real, sizeof real);
    }
    char signal[telvar::kSignalSize];
    telvar::association_link_rate(s, true, signal, sizeof signal);
    telvar::signal_bucket(s);

    // The input as the entries of one host row.
    telvar::TableRow row;
    row.assign("Device.Hosts.Host.1.", reinterpret_cast<const char*>(data), size);
    telvar::AttachedDevice d;
    if (telvar::attached_device_from_row(row, &d) &&
        (strnlen(d.mac, sizeof d.mac) == sizeof d.mac || strnlen(d.address, sizeof d.address) == sizeof d.address))
        __builtin_trap();

    // Any text from a client prints as a document that reads back.
    telvar::JsonPtr obj(cJSON_CreateObject());
    if (obj && telvar::add_text(obj.get(), "deviceName", s) != nullptr) {
        telvar::JsonText printed = telvar::print_report(obj.get());
        if (printed) {
            telvar::JsonPtr back(cJSON_Parse(printed.get()));
            if (!back) __builtin_trap();
        }
    }
    return 0;
}
