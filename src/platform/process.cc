#include "platform/process.h"

#include <climits>
#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#if defined(_WIN32)
// Windows 10 and later; older MinGW-w64 headers lack the name.
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef PATH_MAX
#define PATH_MAX MAX_PATH
#endif

// Some builds of the MinGW-w64 C runtime expand wildcards in the command
// line before main sees it; the tool takes its argument as typed, as it
// does everywhere else ("*.TOC" is a name, and names no file).
extern "C" {
int _dowildcard = 0;
}
#endif

namespace {

// The temporary file that an ending signal removes.  A signal handler may
// only read memory that is written before it is armed: the name goes into
// a fixed buffer first, and the flag says when it is whole.
char temporary_file[PATH_MAX + 1];
volatile sig_atomic_t temporary_file_set = 0;

#if defined(_WIN32)

// Runs on a thread of its own.  The temporary file is open, shared for
// deletion: it goes once the process ends, which the next handler (the
// system's) then does.
BOOL WINAPI on_console_break(DWORD) {
  if (temporary_file_set)
    DeleteFileA(temporary_file);
  return FALSE;
}

void prepare_console() {
  SetConsoleCtrlHandler(on_console_break, TRUE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a file, a pipe or no handle at all.
  if (err == nullptr || err == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(err, &mode))
    return;
  SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

#else

const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// unlink, signal and raise are safe in a signal handler.  With the default
// action back, the signal raised again ends the process as it would have
// (status, core file), once this handler returns.
void on_ending_signal(int sig) {
  if (temporary_file_set)
    unlink(temporary_file);
  signal(sig, SIG_DFL);
  raise(sig);
}

void prepare_signals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  for (int sig : ENDING_SIGNALS) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
      continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (int other : ENDING_SIGNALS)
      sigaddset(&action.sa_mask, other);
    sigaction(sig, &action, nullptr);
  }
}

#endif

}  // namespace

void prepare_process() {
#if defined(_WIN32)
  prepare_console();
#else
  prepare_signals();
#endif
}

void remember_temporary_file(const char* name) {
  temporary_file_set = 0;
  const size_t n = std::strlen(name);
  if (n >= sizeof temporary_file)
    return;
  std::memcpy(temporary_file, name, n + 1);
  temporary_file_set = 1;
}

void forget_temporary_file() {
  temporary_file_set = 0;
}
