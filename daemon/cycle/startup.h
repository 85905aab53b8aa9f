// SPDX-License-Identifier: MIT
// Start-up of the daemon: from the command line to the first pass.
#ifndef TELVAR_STARTUP_H
#define TELVAR_STARTUP_H

namespace telvar {

// The whole program; returns the exit status when it ends before the cycle.
int telvar_main(int argc, char** argv);

// Draws the first-report delay, stores it in ra_init_report_time and lets a
// positive ra_test_init_report_time override it.
unsigned draw_first_report_delay();
// Override value of ra_test_init_report_time, or 0 when there is none.
int forced_report_delay(const char* text);

// The fixed offset of this router's passes within [0, seconds): derived from
// its MAC address alone (case and separators aside), so it is the same after
// every boot and routers spread over the range. 0 when seconds is 0.
unsigned spread_delay(const char* mac, unsigned seconds);

}  // namespace telvar

#endif
