// Before a run creates anything (its result directory, its log, the "o"
// copy), the parameter file and the data file its header names must be
// readable; otherwise the run says which and why, and nothing is left
// behind.
#ifndef MOVRA_DRIVER_INPUT_CHECK_H_
#define MOVRA_DRIVER_INPUT_CHECK_H_

#include <string>

namespace movra {

// "" when the parameter file `pathtot` (as given, relative to the working
// directory; the run then works in its directory) and the data file named by
// the `datafile=` of its header (relative to that directory) can be read;
// else "cannot open FILE: REASON" with the system's reason, or "not a
// regular file (a FIFO)" and the like for what is not a file (FILE as given,
// or as `datafile=` names it). A name that cannot be split (no extension),
// a header without `datafile=` and a template run (`mle=-1`, which reads no
// data) pass the data file: the run reports them itself.
std::string unreadable_input(const std::string& pathtot);

}  // namespace movra

#endif  // MOVRA_DRIVER_INPUT_CHECK_H_
