// Messages of the data checks, which go to the console and to the log alike.
#ifndef MOVRA_DATA_MESSAGES_H_
#define MOVRA_DATA_MESSAGES_H_

#include <string>

#include "numeric/textio.h"

namespace movra {

// Writes `msg` (already formatted) to the console and to `log`.
inline void con_and_log(File& log, const std::string& msg) {
  con("%s", msg.c_str());
  log.pf("%s", msg.c_str());
}

}  // namespace movra

#endif  // MOVRA_DATA_MESSAGES_H_
