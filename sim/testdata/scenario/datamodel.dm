Device.DeviceInfo.ModelName   string  SIMTEST-1
Device.DeviceInfo.SerialNumber string SIM000001
