// Wi-Fi radio sampling: channel texts, associated stations and channel statistics.
#ifndef TELVAR_WIFI_RADIO_H
#define TELVAR_WIFI_RADIO_H

#include "sampling/dev_info.h"

namespace telvar {

// Band 0 (2.4 GHz) or 1 (5 GHz) into 64-byte display and number texts.
int read_channel_text(int band, char* display, char* number);
// Stations of the four interfaces; non-zero when an association list could not be read.
int sample_stations(dev_info* info);
int sample_channel_statistics(char chanim_2g[][16], char chanim_5g[][16]);

}  // namespace telvar

#endif
