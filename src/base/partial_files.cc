#include "base/partial_files.h"

#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace movra {
namespace {

// A run holds about a dozen result files open at once, and gnuplot draws
// every picture under a temporary name (up to some hundreds); the table has
// room for more.
constexpr int kSlots = 1024;

struct Slot {
  volatile std::sig_atomic_t used = 0;
  volatile std::sig_atomic_t keep = 0;
  char partial[PATH_MAX] = {};
  char final_path[PATH_MAX] = {};
};

Slot g_slots[kSlots];

// The process group of the running child (gnuplot), 0 when none.
volatile std::sig_atomic_t g_child = 0;

// Ends the child's process group and waits for it, so that it writes
// nothing after the temporary files are removed: SIGTERM, then SIGKILL after
// about two seconds (kill, waitpid and nanosleep are async-signal-safe).
void end_child() {
  const pid_t child = static_cast<pid_t>(g_child);
  if (child <= 0) return;
  kill(-child, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(child, nullptr, WNOHANG) != 0) return;
    const timespec ten_ms{0, 10 * 1000 * 1000};
    nanosleep(&ten_ms, nullptr);
  }
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
}

void on_interrupt(int sig) {
  end_child();
  clean_partials_for_interrupt();
  // The default action again (signal(2) and raise(3) are async-signal-safe):
  // the signal, unblocked when the handler returns, ends the process.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

int track_partial(const std::string& partial, const std::string& final_path) {
  if (partial.size() >= PATH_MAX || final_path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[i];
    if (s.used) continue;
    std::memcpy(s.partial, partial.c_str(), partial.size() + 1);
    std::memcpy(s.final_path, final_path.c_str(), final_path.size() + 1);
    s.keep = 0;
    s.used = 1;
    return i;
  }
  return -1;
}

int remove_on_interrupt(const std::string& path) { return track_partial(path, path); }

void keep_partial_on_interrupt(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].keep = 1;
}

void untrack_partial(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].used = 0;
}

void track_child(int pid) { g_child = pid; }

void untrack_child() { g_child = 0; }

void clean_partials_for_interrupt() {
  for (Slot& s : g_slots) {
    if (!s.used) continue;
    // rename(2) and unlink(2) are async-signal-safe.
    if (s.keep)
      std::rename(s.partial, s.final_path);
    else
      unlink(s.partial);
    s.used = 0;
  }
}

void install_interrupt_cleanup() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_interrupt;
  sa.sa_flags = 0;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&sa.sa_mask, sig);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace movra
