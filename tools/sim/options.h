// Command-line options of movra-sim.
//
// Every option has a default that gives a small, realistic survey; --help
// prints them (usage_text). Months are calendar months, ages years.
#ifndef MOVRA_TOOLS_SIM_OPTIONS_H_
#define MOVRA_TOOLS_SIM_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace movra::sim {

struct SimOptions {
  std::string out = "sim";    // prefix of the three files written
  long n = 1000;              // individuals
  int nlstate = 2;            // live states
  int ndeath = 1;             // death states
  int waves = 4;              // waves (maxwav)
  int interval = 24;          // mean months between two waves
  int jitter = 2;             // an interview falls up to this many months off schedule
  double missing = 0.0;       // share of missed interviews at waves 2..waves
  int ncov = 0;               // binary covariates
  std::vector<double> share;  // share of ones of each covariate, 1..ncov
  std::string model;          // model formula; empty: '.' or V1+..+Vncov
  std::string truth;          // file of true parameters; empty: built-in values
  int max_weight = 0;         // weights drawn from 1..max_weight; 0: no weights
  std::uint64_t seed = 1;
  int stepm = 1;        // stepm written in the parameter files
  int start_month = 1;  // month and year the first wave's fieldwork begins
  int start_year = 1990;
  int age_min = 50;  // ages at the first interview, uniform in months
  int age_max = 95;
  std::string title;  // empty: the base name of `out`
  // The covariate that is a factor (codes 0..L-1; 0: none), and the share
  // of each of its L levels, summing to 1.
  int factor = 0;
  std::vector<double> factor_share;
};

// Returns the text that --help prints.
std::string usage_text();

// Parses argv[1..argc-1] ("--name value" or "--name=value") into `opt` and
// checks every value and their combinations. Sets *help when --help is given.
// Returns false with a message in `err` on an unknown option, a missing or
// malformed value or a value out of its range.
bool parse_options(int argc, const char* const* argv, SimOptions* opt, bool* help,
                   std::string* err);

// Returns the longest data line, line end excluded, that `opt` can produce
// (Movra reads lines of any length; this sizes the line buffers).
int max_line_length(const SimOptions& opt);

// The last path component of `path`.
std::string base_name(const std::string& path);

}  // namespace movra::sim

#endif  // MOVRA_TOOLS_SIM_OPTIONS_H_
