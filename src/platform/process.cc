#include "platform/process.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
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

// The temporary file that an ending signal removes, in three states:
//   NO_TEMPORARY    nothing to remove
//   MAKING          its open is under way: whether the file is ours is not
//                   known yet, so an ending signal waits for the answer
//   TEMPORARY_KNOWN the open made it: the name below is ours
// A signal handler (on Windows, a thread of its own) reads only memory
// written before the state says so; the state is lock free, and so safe
// to read in a handler.
enum TEMPORARY_STATE { NO_TEMPORARY, MAKING, TEMPORARY_KNOWN };
char temporary_file[PATH_MAX + 1];
int temporary_folder = -1;
std::atomic<int> temporary_state(NO_TEMPORARY);
std::atomic<int> waiting_signal(0);
static_assert(ATOMIC_INT_LOCK_FREE == 2, "a state that a signal may read");

#if defined(_WIN32)

// Runs on a thread of its own, once a temporary file's open has answered.
// The file is open, shared for deletion: it goes once the process ends,
// which the next handler (the system's) then does.
BOOL WINAPI on_console_break(DWORD) {
  while (temporary_state == MAKING)
    Sleep(1);
  if (temporary_state == TEMPORARY_KNOWN)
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

void end_waiting_signal() {}

#else

const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// unlinkat, signal and raise are safe in a signal handler.  With the default
// action back, the signal raised again ends the process as it would have
// (status, core file), once the handler returns.
void end_by(int sig) {
  if (temporary_state == TEMPORARY_KNOWN)
    unlinkat(temporary_folder, temporary_file, 0);
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_ending_signal(int sig) {
  if (temporary_state == MAKING)
    waiting_signal = sig;
  else
    end_by(sig);
}

// A signal that came while a temporary file was being made.
void end_waiting_signal() {
  if (const int sig = waiting_signal)
    end_by(sig);
}

// The ending signals are held while their actions change, so that one that
// the process started with ignored (nohup, a background job) is never
// taken by the handler on the way; it is ignored again before they are let
// through, which drops any that came meanwhile.
void prepare_signals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : ENDING_SIGNALS)
    sigaddset(&action.sa_mask, sig);
  sigset_t was_held;
  sigprocmask(SIG_BLOCK, &action.sa_mask, &was_held);
  for (int sig : ENDING_SIGNALS) {
    struct sigaction was;
    if (sigaction(sig, &action, &was) == 0 && was.sa_handler == SIG_IGN)
      sigaction(sig, &was, nullptr);
  }
  sigprocmask(SIG_SETMASK, &was_held, nullptr);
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

void making_temporary_file() {
  temporary_state = MAKING;
}

void remember_temporary_file(int folder, const char* name) {
  const size_t n = std::strlen(name);
  if (n < sizeof temporary_file) {
    std::memcpy(temporary_file, name, n + 1);
    temporary_folder = folder;
    temporary_state = TEMPORARY_KNOWN;
  } else {
    temporary_state = NO_TEMPORARY;
  }
  end_waiting_signal();
}

void forget_temporary_file() {
  temporary_state = NO_TEMPORARY;
  end_waiting_signal();
}
