// Internet connectivity check and traffic watch.
#ifndef TELVAR_CONNECTIVITY_H
#define TELVAR_CONNECTIVITY_H

namespace telvar {

// Clears the connectivity record; done once before the main cycle.
void connectivity_reset();
int connectivity_check();
int traffic_watch();

}  // namespace telvar

#endif
