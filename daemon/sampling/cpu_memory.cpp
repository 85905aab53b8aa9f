#include "cpu_memory.h"

namespace telvar {

// The measurements arrive with the CPU and memory watch; until then a pass
// leaves the memory and CPU fields as they are.
void sample_memory(dev_info*) {}
void sample_cpu(dev_info*) {}
void sample_cpu_cores(dev_info*) {}

}  // namespace telvar
