// Internet connectivity check and traffic watch.
#ifndef TELVAR_CONNECTIVITY_H
#define TELVAR_CONNECTIVITY_H

namespace telvar {

// 1 when a traffic period closed and its totals await the trafficMeter report.
extern int g_traffic_report_ready;

// Clears the connectivity record (failure counts and their time stamps).
void connectivity_reset();
int connectivity_check();
int traffic_watch();

}  // namespace telvar

#endif
