# Data model of the default simulated router: NAME TYPE VALUE, one per line.
# "{i}" lines are the templates of new table rows; "table NAME." declares a table.
Device.DeviceInfo.Manufacturer            string  Vantor
Device.DeviceInfo.ModelName               string  CGR1000
Device.DeviceInfo.SerialNumber            string  VTR2026A000123
Device.DeviceInfo.HardwareVersion         string  1.0
Device.DeviceInfo.SoftwareVersion         string  CGR1000_1.2.3_20261101
Device.DeviceInfo.AdditionalSoftwareVersion string CM_7.2.1_20261015
Device.DeviceInfo.UpTime                  uint    3600

Device.WiFi.Radio.1.Name                  string  wl0
Device.WiFi.Radio.1.Enable                bool    true
Device.WiFi.Radio.1.AutoChannelEnable     bool    true
Device.WiFi.Radio.1.Channel               uint    6
Device.WiFi.Radio.1.OperatingFrequencyBand string 2.4GHz
Device.WiFi.Radio.1.OperatingChannelBandwidth string 20MHz
Device.WiFi.Radio.2.Name                  string  wl1
Device.WiFi.Radio.2.Enable                bool    true
Device.WiFi.Radio.2.AutoChannelEnable     bool    false
Device.WiFi.Radio.2.Channel               uint    44
Device.WiFi.Radio.2.OperatingFrequencyBand string 5GHz
Device.WiFi.Radio.2.OperatingChannelBandwidth string 80MHz
Device.WiFi.SSID.1.SSID                   string  HomeNet
Device.WiFi.SSID.1.Enable                 bool    true
Device.WiFi.SSID.1.MACAddress             string  00:1A:2B:10:00:03
Device.WiFi.SSID.2.SSID                   string  HomeNet-5G
Device.WiFi.SSID.2.Enable                 bool    true
Device.WiFi.SSID.2.MACAddress             string  00:1A:2B:10:00:04
Device.WiFi.SSID.3.SSID                   string  HomeNet-Guest
Device.WiFi.SSID.3.Enable                 bool    true
Device.WiFi.SSID.3.MACAddress             string  00:1A:2B:10:00:05
Device.WiFi.SSID.4.SSID                   string  HomeNet-Guest-5G
Device.WiFi.SSID.4.Enable                 bool    true
Device.WiFi.SSID.4.MACAddress             string  00:1A:2B:10:00:06
Device.WiFi.AccessPoint.1.SSIDAdvertisementEnabled bool true
Device.WiFi.AccessPoint.1.Security.ModeEnabled string WPA2-Personal
Device.WiFi.AccessPoint.2.SSIDAdvertisementEnabled bool true
Device.WiFi.AccessPoint.2.Security.ModeEnabled string WPA2-WPA3-Personal
Device.WiFi.AccessPoint.3.SSIDAdvertisementEnabled bool true
Device.WiFi.AccessPoint.3.Security.ModeEnabled string WPA-WPA2-Personal
Device.WiFi.AccessPoint.4.SSIDAdvertisementEnabled bool false
Device.WiFi.AccessPoint.4.Security.ModeEnabled string WPA-WPA2-Personal
Device.WiFi.X_RDKCENTRAL-COM_BandSteering.Enable bool false

# --- clients: hosts, Wi-Fi associations, parental control (sim/client-scenario replaces this part) ---
Device.WiFi.X_RDKCENTRAL-COM_WiFiHost_Sync bool   false
Device.Hosts.X_RDKCENTRAL-COM_LMHost_Sync uint    0
Device.Hosts.HostNumberOfEntries          uint    7
Device.Hosts.Host.1.PhysAddress           string  3c:22:fb:10:20:30
Device.Hosts.Host.1.IPAddress             string  192.168.0.10
Device.Hosts.Host.1.HostName              string  laptop
Device.Hosts.Host.1.Layer1Interface       string  Device.WiFi.SSID.1
Device.Hosts.Host.1.Active                bool    true
Device.Hosts.Host.2.PhysAddress           string  b8:27:eb:40:50:60
Device.Hosts.Host.2.IPAddress             string  192.168.0.11
Device.Hosts.Host.2.HostName              string  media-box
Device.Hosts.Host.2.Layer1Interface       string  Device.Ethernet.Interface.1
Device.Hosts.Host.2.Active                bool    true
Device.Hosts.Host.3.PhysAddress           string  a4:83:e7:11:22:33
Device.Hosts.Host.3.IPAddress             string  192.168.0.12
Device.Hosts.Host.3.HostName              string  Carols-iPhone
Device.Hosts.Host.3.Layer1Interface       string  Device.WiFi.SSID.2
Device.Hosts.Host.3.Active                bool    true
Device.Hosts.Host.4.PhysAddress           string  d0:c5:f3:77:88:99
Device.Hosts.Host.4.IPAddress             string  192.168.0.14
Device.Hosts.Host.4.HostName              string  kids-watch
Device.Hosts.Host.4.Layer1Interface       string  Device.WiFi.SSID.1
Device.Hosts.Host.4.Active                bool    true
Device.Hosts.Host.5.PhysAddress           string  00:1b:a9:aa:bb:cc
Device.Hosts.Host.5.IPAddress             string  192.168.0.20
Device.Hosts.Host.5.HostName              string  printer
Device.Hosts.Host.5.Layer1Interface       string  Device.Ethernet.Interface.2
Device.Hosts.Host.5.Active                bool    true
Device.Hosts.Host.6.PhysAddress           string  f0:18:98:01:02:03
Device.Hosts.Host.6.IPAddress             string  192.168.0.15
Device.Hosts.Host.6.HostName              string  old-tablet
Device.Hosts.Host.6.Layer1Interface       string  Device.WiFi.SSID.2
Device.Hosts.Host.6.Active                bool    false
# The bridged VPN server's client, seen on the LAN through the tap bridge port.
Device.Hosts.Host.7.PhysAddress           string  00:ff:6a:10:20:01
Device.Hosts.Host.7.IPAddress             string  192.168.0.200
Device.Hosts.Host.7.HostName              string  road-laptop
Device.Hosts.Host.7.Layer1Interface       string  Device.Bridging.Bridge.1.Port.5
Device.Hosts.Host.7.Active                bool    true
Device.WiFi.AccessPoint.1.AssociatedDevice.1.MACAddress         string 3C:22:FB:10:20:30
Device.WiFi.AccessPoint.1.AssociatedDevice.1.LastDataUplinkRate uint   144000
Device.WiFi.AccessPoint.1.AssociatedDevice.1.SignalStrength     int    -48
Device.WiFi.AccessPoint.1.AssociatedDevice.2.MACAddress         string D0:C5:F3:77:88:99
Device.WiFi.AccessPoint.1.AssociatedDevice.2.LastDataUplinkRate uint   24000
Device.WiFi.AccessPoint.1.AssociatedDevice.2.SignalStrength     int    -77
Device.WiFi.AccessPoint.2.AssociatedDevice.1.MACAddress         string A4:83:E7:11:22:33
Device.WiFi.AccessPoint.2.AssociatedDevice.1.LastDataUplinkRate uint   866000
Device.WiFi.AccessPoint.2.AssociatedDevice.1.SignalStrength     int    -61
Device.X_Comcast_com_ParentalControl.ManagedDevices.AllowAll    bool   true
Device.X_Comcast_com_ParentalControl.ManagedDevices.Device.1.MACAddress string d0:c5:f3:77:88:99
Device.X_Comcast_com_ParentalControl.ManagedDevices.Device.1.Type       string Block
Device.X_Comcast_com_ParentalControl.ManagedDevices.Device.2.MACAddress string 3c:22:fb:10:20:30
Device.X_Comcast_com_ParentalControl.ManagedDevices.Device.2.Type       string Allow
# --- end of clients ---
Device.Hosts.Host.{i}.PhysAddress         string  ""
Device.Hosts.Host.{i}.IPAddress           string  ""
Device.Hosts.Host.{i}.HostName            string  ""
Device.Hosts.Host.{i}.Layer1Interface     string  ""
Device.Hosts.Host.{i}.Active              bool    false
table Device.WiFi.AccessPoint.1.AssociatedDevice.
table Device.WiFi.AccessPoint.2.AssociatedDevice.
table Device.WiFi.AccessPoint.3.AssociatedDevice.
table Device.WiFi.AccessPoint.4.AssociatedDevice.
table Device.X_Comcast_com_ParentalControl.ManagedDevices.Device.
table Device.NAT.PortMapping.

Device.X_CISCO_COM_DeviceControl.DeviceMode string Router

Device.X_CISCO_COM_DeviceControl.WanAddressMode string DHCP
Device.DHCPv4.Client.1.IPRouters          string  10.0.0.1
Device.X_CISCO_COM_CableModem.MACAddress  string  00:1a:2b:10:00:0f

# routerConfig's settings
Device.X_CISCO_COM_DDNS.Enable            bool    false
Device.X_Comcast_com_ParentalControl.ManagedDevices.Enable bool false
Device.UserInterface.X_CISCO_COM_RemoteAccess.HttpsEnable bool true
Device.X_CISCO_COM_DeviceControl.EnableStaticNameServer bool false
Device.NAT.PortMappingNumberOfEntries     uint    0
Device.NAT.X_CISCO_COM_PortTriggers.Enable bool   false
Device.NAT.X_CISCO_COM_PortTriggers.TriggerNumberOfEntries uint 0
