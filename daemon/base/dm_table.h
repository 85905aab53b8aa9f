// SPDX-License-Identifier: MIT
// Data-model tables as the sampler and the client reports walk them: the
// instance numbers of a table, and one row read whole ("name=value" entries)
// with its values picked out by parameter name.
#ifndef TELVAR_DM_TABLE_H
#define TELVAR_DM_TABLE_H

#include <cstddef>

namespace telvar {

// The host table, and the most instances a listing hands out.
constexpr const char* kHostTable = "Device.Hosts.Host.";
constexpr unsigned kMaxTableInstances = 256;

// Instance numbers of a table ("Table."), at most kMaxTableInstances of them
// into ids; the count, or -1 when the listing fails.
int list_instances(const char* table, unsigned* ids);

// One table row: every parameter under "<table><n>." in a 10240-byte buffer.
class TableRow {
public:
    static constexpr int kValuesSize = 10240;

    // Reads "<table><instance>."; false when the read fails.
    bool read(const char* table, unsigned instance);
    // Takes entries as the bus hands them out (tests).
    void assign(const char* root, const char* entries, std::size_t len);
    // The value of "<root><leaf>", or null when the row has no such parameter.
    const char* value(const char* leaf);
    // The same, with "" for a missing parameter.
    const char* text(const char* leaf);
    const char* root() const { return root_; }

private:
    char root_[160] = "";
    char values_[kValuesSize] = "";
};

// Asks the platform to refresh its host and Wi-Fi client tables, then gives
// it 400 ms to do so. The results of the requests are not looked at.
void refresh_host_tables();

}  // namespace telvar

#endif
