#include "connectivity.h"

namespace telvar {

int g_traffic_report_ready = 0;

// The pings and the WAN counters arrive with the connectivity and traffic watch.
void connectivity_reset() {}
int connectivity_check() { return 0; }
int traffic_watch() { return 0; }

}  // namespace telvar
