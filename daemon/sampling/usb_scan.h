// USB devices: the scan into the device-state record and the NetUSB probe.
#ifndef TELVAR_USB_SCAN_H
#define TELVAR_USB_SCAN_H

#include "sampling/dev_info.h"

namespace telvar {

// Fills the table; returns the number of records filled.
int scan_usb_devices(UsbRecord* usb_info);
// 1 when a USB device is bound to the NetUSB driver.
int check_netusb_printer();

}  // namespace telvar

#endif
