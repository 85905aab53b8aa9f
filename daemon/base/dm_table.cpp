// SPDX-License-Identifier: MIT
#include "base/dm_table.h"

#include <cerrno>
#include <cstring>
#include <time.h>

#include <vantorshared.h>

#include "bounded_copy.h"

namespace telvar {

// Asks the bus for at most kMaxTableInstances ids, then clamps the reported count again, so a bus
// that reports 300 still yields 256 and a caller never reads past ids.
int list_instances(const char* table, unsigned* ids) {
    unsigned count = 0;
    if (DmExtGetInstanceIds(table, ids, kMaxTableInstances, &count) != 0) return -1;
    return static_cast<int>(count < kMaxTableInstances ? count : kMaxTableInstances);
}

// The first two bytes of values_ are cleared before and after a failed read, so value() then finds
// nothing rather than a previous row's entries. root_ becomes, for example, "Device.Hosts.Host.3."
// and is passed as both the root object and the single name asked for.
bool TableRow::read(const char* table, unsigned instance) {
    values_[0] = '\0';
    values_[1] = '\0';
    if (!vs::format_text(root_, sizeof root_, "%s%u.", table, instance)) return false;
    char names[1][512];
    vs::copy_text(names[0], sizeof names[0], root_);
    if (DmExtGetStrsWithRootObj(root_, names, 1, values_, sizeof values_) != 0) {
        values_[0] = '\0';
        values_[1] = '\0';
        return false;
    }
    return true;
}

// values_ is zero-filled first, so bytes past len stay zero. Entries longer than the buffer are
// cut, and the last byte is forced to a terminator.
void TableRow::assign(const char* root, const char* entries, std::size_t len) {
    vs::copy_text(root_, root);
    std::memset(values_, 0, sizeof values_);
    std::memcpy(values_, entries, len < sizeof values_ ? len : sizeof values_);
    values_[sizeof values_ - 1] = '\0';
}

// Looks up the full name, root_ followed by leaf (for example "Device.Hosts.Host.3.HostName"),
// among the row's entries. It also returns null when that name does not fit in 256 bytes.
const char* TableRow::value(const char* leaf) {
    char name[256];
    if (!vs::format_text(name, sizeof name, "%s%s", root_, leaf)) return nullptr;
    return GetFormData(values_, sizeof values_, name, nullptr);
}

const char* TableRow::text(const char* leaf) {
    const char* v = value(leaf);
    return v != nullptr ? v : "";
}

void refresh_host_tables() {
    setStr("Device.WiFi.X_RDKCENTRAL-COM_WiFiHost_Sync", "true", 1);
    setStr("Device.Hosts.X_RDKCENTRAL-COM_LMHost_Sync", "1", 1);
    struct timespec pause = {0, 400 * 1000 * 1000};
    // After a signal, nanosleep resumes with the time left in pause, so the whole 400 ms passes.
    // Any other error ends the wait early.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

}  // namespace telvar
