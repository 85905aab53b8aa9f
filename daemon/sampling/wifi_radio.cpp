#include "sampling/wifi_radio.h"

namespace telvar {

// Radio sampling arrives with the Wi-Fi sampler; until then the fields keep their values.
int read_channel_text(int, char*, char*) { return 0; }
int sample_stations(dev_info*) { return 0; }
int sample_channel_statistics(char[][16], char[][16]) { return 0; }

}  // namespace telvar
