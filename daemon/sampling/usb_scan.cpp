#include "sampling/usb_scan.h"

namespace telvar {

// The USB scan arrives with the mintel and mediaDevice reports.
int scan_usb_devices(UsbRecord*) { return 0; }
int check_netusb_printer() { return 0; }

}  // namespace telvar
