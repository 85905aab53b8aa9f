// Memory and CPU watch: the memory sample, the CPU sample and the per-core
// samples of each pass, with their alarm state machines.
#ifndef TELVAR_CPU_MEMORY_H
#define TELVAR_CPU_MEMORY_H

#include "dev_info.h"

namespace telvar {

void sample_memory(dev_info* info);
void sample_cpu(dev_info* info);
void sample_cpu_cores(dev_info* info);

}  // namespace telvar

#endif
