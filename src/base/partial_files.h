// The temporary files of the running process, so that an interrupted run
// leaves none of them behind.
//
// Every result file is written under a temporary name (see File in
// textio.h) and renamed onto its name once complete. A run stopped by
// SIGTERM, SIGINT or SIGHUP would leave those temporary files; the handler
// installed by `install_interrupt_cleanup` removes them (or, for a file
// marked kept, such as the log, renames it onto its name), then ends the
// process with the same signal. A run killed by SIGKILL leaves them as they
// are: their names (".NAME.partial") say they are incomplete, and the next
// run that writes NAME overwrites and renames its own.
//
// The handler may only call async-signal-safe functions, so the names are
// kept in a fixed table of the process (the one mutable global of the
// program, written only outside the handler): a slot's paths are written
// before the slot is marked used, and the mark is cleared before they change.
#ifndef MOVRA_BASE_PARTIAL_FILES_H_
#define MOVRA_BASE_PARTIAL_FILES_H_

#include <string>

namespace movra {

// Enters the temporary file `partial` and the name `final_path` it becomes
// (both absolute) in the table; returns the slot, or -1 when the table is
// full or a path too long (the file is then only left behind by a signal).
int track_partial(const std::string& partial, const std::string& final_path);

// Enters the file `path` to be removed by the handler (the manifest of an
// earlier run, which a stopped run must not leave); returns the slot.
int remove_on_interrupt(const std::string& path);

// Marks `slot` as renamed onto its name by the handler instead of removed.
void keep_partial_on_interrupt(int slot);

// Takes `slot` out of the table (no-op for -1).
void untrack_partial(int slot);

// Enters the child `pid`, leader of its own process group, for the handler
// to end (its group) and wait for before it removes the temporary files:
// a gnuplot left running would go on writing pictures after the run ended.
void track_child(int pid);
void untrack_child();

// What the handler does, async-signal-safe: removes every temporary file of
// the table and renames the kept ones onto their names.
void clean_partials_for_interrupt();

// Installs the handler for SIGTERM, SIGINT and SIGHUP: the cleanup above,
// then the signal again with its default action, so that the process ends
// as it would have without the handler.
void install_interrupt_cleanup();

}  // namespace movra

#endif  // MOVRA_BASE_PARTIAL_FILES_H_
