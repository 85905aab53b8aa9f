// SPDX-License-Identifier: MIT
// The service manager's notification socket (systemd's sd_notify datagrams,
// without libsystemd): start-up done, watchdog pings, stopping, one status
// line. Without NOTIFY_SOCKET every call does nothing.
//
// The watchdog pings come only from the main loop (serve_passes and the long
// waits inside a pass), never from a timer thread: a pass that hangs stops
// them, and the service manager then restarts the daemon.
#ifndef TELVAR_SERVICE_NOTIFY_H
#define TELVAR_SERVICE_NOTIFY_H

#include <functional>

namespace telvar {

// Takes NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID from the environment
// and removes them, so that the programs the daemon starts cannot speak for
// it. Call once, before any other call here.
void service_notify_setup();
// Whether a service manager listens (NOTIFY_SOCKET named a usable address).
bool service_supervised();
// The watchdog interval the manager asked of this process, in microseconds;
// 0 for none.
unsigned long long watchdog_usec();

// Sends one datagram of "NAME=value" lines; false when no manager listens or
// the send failed. Async-signal-safe.
bool notify_service(const char* state);
bool notify_ready();
bool notify_watchdog();
bool notify_stopping();
// "STATUS=" with text cut at its first line break.
bool notify_status(const char* text);

// The main loop: a watchdog ping, then a pass; count passes, or forever when
// count is negative.
void serve_passes(const std::function<void()>& pass, long count = -1);

}  // namespace telvar

#endif
