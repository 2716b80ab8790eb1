// The names that Windows keeps for its devices.
#ifndef MAVO_PLATFORM_DEVICE_NAME_H
#define MAVO_PLATFORM_DEVICE_NAME_H

/// True when the last part of PATH names a device on Windows, whatever its
/// case and extension: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9
/// ("aux.toc", "C:\CD\COM1.TRC").  Opening one reaches the device, not a
/// file, and reading one may wait for ever.
bool is_device_name(const char* path);

#endif  // MAVO_PLATFORM_DEVICE_NAME_H
