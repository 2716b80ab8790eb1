#include "platform/console_colour.h"

#if defined(_WIN32)

#include <windows.h>

// Windows 10 and later; older MinGW-w64 headers lack the name.
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

void enable_console_colour() {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a file, a pipe or no handle at all.
  if (err == nullptr || err == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(err, &mode))
    return;
  SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

#else

void enable_console_colour() {}

#endif
