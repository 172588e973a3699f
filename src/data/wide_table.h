// A survey table of one row per person (wide form) made into one row per
// interview (long form), which the import reads.
//
// In the wide form the columns of an interview carry its wave number after
// the name of their role: `state1 age1 state2 age2 ...` (also `state_1`,
// `state.1`, any case of the name); every other column (the person, the
// birth, the weight, a death date, the covariates) holds one value a person.
// Each row becomes one row per wave, in increasing wave number, holding the
// person's columns, then the wave's state and time under the role's name
// (`state`, `age`); a wave whose state and time are both empty or NA is an
// interview that did not happen and gives no row. The rows keep the line of
// their person, so the import's faults name it (and the role's column).
#ifndef MOVRA_DATA_WIDE_TABLE_H_
#define MOVRA_DATA_WIDE_TABLE_H_

#include <string>
#include <vector>

#include "data/csv_table.h"

namespace movra {

// The wave numbers of the columns of `table` named `role` followed by a
// wave number (`state3`, `state_3`), in increasing order; empty when none.
std::vector<int> wave_columns(const CsvTable& table, const std::string& role);

// Makes `*out` the long form of the wide `table` whose interviews are the
// columns of `state_role` and `time_role` (age or date) with their wave
// numbers. Returns "" or the fault, "FILE:1: expected ..., found ...":
// no numbered column of `state_role`, a wave with a state column but no
// time column (or the reverse), a wave number twice.
std::string wide_to_long(const CsvTable& table, const std::string& state_role,
                         const std::string& time_role, CsvTable* out);

}  // namespace movra

#endif  // MOVRA_DATA_WIDE_TABLE_H_
