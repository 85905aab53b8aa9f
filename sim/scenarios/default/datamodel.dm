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

Device.Hosts.HostNumberOfEntries          uint    2
Device.Hosts.Host.1.PhysAddress           string  3c:22:fb:10:20:30
Device.Hosts.Host.1.IPAddress             string  192.168.0.10
Device.Hosts.Host.1.HostName              string  laptop
Device.Hosts.Host.1.Layer1Interface       string  Device.WiFi.SSID.1
Device.Hosts.Host.1.Active                bool    true
Device.Hosts.Host.2.PhysAddress           string  b8:27:eb:40:50:60
Device.Hosts.Host.2.IPAddress             string  192.168.0.11
Device.Hosts.Host.2.HostName              string  media-box
Device.Hosts.Host.2.Layer1Interface       string  Ethernet
Device.Hosts.Host.2.Active                bool    true
Device.Hosts.Host.{i}.PhysAddress         string  ""
Device.Hosts.Host.{i}.IPAddress           string  ""
Device.Hosts.Host.{i}.HostName            string  ""
Device.Hosts.Host.{i}.Layer1Interface     string  ""
Device.Hosts.Host.{i}.Active              bool    false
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
