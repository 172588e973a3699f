/*
 * Turns a survey table in CSV form into a parameter file and its data file. init_main does this in
 * a fixed order: it reads the options, derives the names of both output files, reads the table,
 * brings a wide table into the long form, hands it to import_survey, and only then touches the
 * disk. Each step reports a fault as text, an empty string meaning success, and a fault ends the
 * command with kUsage. Guesses and the report are printed once the table and the output names have
 * passed, and write_whole puts each file in place by a rename.
 */
#include "driver/init.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "data/csv_table.h"
#include "data/survey_import.h"
#include "data/wide_table.h"
#include "driver/options.h"

namespace movra {
namespace {

// Empty pieces are kept, so "a,,b" gives three items and "" gives one empty item. init_main relies
// on this: it looks for empty items after the options are read and refuses them, instead of losing
// a name silently.
std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> v;
  std::size_t b = 0;
  for (;;) {
    const std::size_t e = s.find(',', b);
    v.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return v;
}

// lstat does not follow a symbolic link, so a link whose target is missing still counts as
// existing and needs --force like a file.
bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Writes `text` to `path` under a temporary name renamed onto it once
// complete; "" or what went wrong.
std::string write_whole(const std::string& path, const std::string& text) {
  // Without a slash, slash is npos and slash + 1 wraps to 0, so the file name below is the whole
  // path. For "out/run1.par" the temporary file is "out/.run1.par.partial". It must lie in the
  // folder of the target, because rename does not work across file systems.
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string tmp = dir + "." + path.substr(slash + 1) + ".partial";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return "cannot create " + tmp + ": " + std::strerror(errno);
    f << text;
    // Text may still sit in the stream's buffer until here, so a full disk can show up only at the
    // close. The state is therefore tested after it and before the rename.
    f.close();
    if (!f) {
      std::remove(tmp.c_str());
      return "cannot write " + tmp + ": " + std::strerror(errno);
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    // The reason is copied first because the remove that follows may change errno.
    const std::string why = std::strerror(errno);
    std::remove(tmp.c_str());
    return "cannot rename " + tmp + " to " + path + ": " + why;
  }
  return "";
}

}  // namespace

// The options are described here, listed in with_value and assigned in the chain of tests in
// init_main; a new option has to be added in all three places.
std::string init_help_text() {
  return "Usage: movra init DATA.csv [OPTIONS] -o RUN.par\n"
         "Reads a CSV table with a header row, one row per interview (comma, semicolon or\n"
         "tab separated; RFC 4180 quoting; UTF-8, a byte-order mark tolerated), and writes\n"
         "a runnable parameter file RUN.par and its data file RUN.txt beside it. Every\n"
         "guess is printed; a bad cell is named as FILE:LINE:COLUMN and nothing is written.\n"
         "\n"
         "Options (COL is a column name of the header):\n"
         "  --id COL            the person (default: a column named id, ptnum, subject, ...)\n"
         "  --state COL         the state at the interview (default: state or status)\n"
         "  --age COL           the age at the interview in decimal years (default: age)\n"
         "  --date COL          the interview date (YYYY-MM-DD, YYYY-MM, MM/YYYY or a decimal\n"
         "                      year), with --birth COL the birth date\n"
         "  --death-date COL    the death date, when the death state's row does not carry it\n"
         "  --weight COL        a whole weight per person (weight=1 in the parameter file)\n"
         "  --covariates A,B    the covariates, V1, V2, ... in this order (one value a person)\n"
         "  --factor A[,B]      covariates dummy-coded (a covariate with more than two values\n"
         "                      or with values that are not numbers is a factor anyway)\n"
         "  --reference A=LEVEL the reference level of factor A (default: its first level)\n"
         "  --death-states S    the state codes (or names) that are deaths (default: the largest)\n"
         "  --states NAMES      the names of the states in code order (states may then be\n"
         "                      written as these names in the table)\n"
         "  --model TERMS       the model, by covariate names or V numbers: sex+pdiag*age\n"
         "                      (default: every covariate)\n"
         "  --stepm N           months per model step, 1 to 120 (default 1)\n"
         "  --mle N             mle= of the parameter file (default 1: estimate)\n"
         "  -o RUN.par          the parameter file to write (required); RUN.txt is the data\n"
         "  --force             replaces RUN.par and RUN.txt when they exist\n"
         "  --wide              one row per person: the interviews' columns carry the wave\n"
         "                      number after their role (state1 age1 state2 age2 ...; found\n"
         "                      without the option when there is no state column)\n"
         "  -h, --help          prints this help\n"
         "\n"
         "Exit status: 0 written, 2 nothing written (a wrong option, a bad cell, an\n"
         "existing file without --force).\n";
}

// Options are taken from left to right and the first wrong one ends the command; when an option is
// repeated, the single-valued ones and the lists keep the last value, while --factor and
// --reference add up. Checks that need the whole command line, such as a missing CSV file or -o,
// wait until the loop is over.
ExitStatus init_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  ImportOptions opt;
  std::string csv, output;
  bool force = false;
  bool wide = false;
  // Returns the status as well as printing, so that a check can end init_main in one statement.
  const auto usage = [&](const std::string& what) {
    std::fprintf(err, "movra init: %s\nUsage: movra init DATA.csv [OPTIONS] -o RUN.par\n",
                 what.c_str());
    return ExitStatus::kUsage;
  };
  // Each name here needs its own branch in the chain below. The last else takes whatever is left,
  // which is -o and --output; a name added here without a branch would overwrite the output path.
  const std::vector<std::string> with_value = {
      "--id",     "--state",      "--age",    "--date",      "--birth",        "--death-date",
      "--weight", "--covariates", "--factor", "--reference", "--death-states", "--states",
      "--model",  "--stepm",      "--mle",    "-o",          "--output"};
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i], value;
    // A lone "-" is taken as a file name, and after "--" so is a word that begins with a dash.
    if (options_end || a.empty() || a[0] != '-' || a == "-") {
      if (!csv.empty()) return usage("expected one CSV file, found a second one: " + a);
      csv = a;
      continue;
    }
    if (a == "--") {
      options_end = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      std::fputs(init_help_text().c_str(), out);
      return ExitStatus::kOk;
    }
    if (a == "--force") {
      force = true;
      continue;
    }
    if (a == "--wide") {
      wide = true;
      continue;
    }
    const std::size_t eq = a.find('=');
    bool inline_value = false;
    // "--reference=sex=1" is cut at its first '=', which leaves "sex=1" as the value; "-orun1.par"
    // gives "-o" and "run1.par". A flag written with a value, like "--force=1", gets here too and
    // is refused as unknown, because "--force" is not in with_value.
    if (a.starts_with("--") && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inline_value = true;
    } else if (a.starts_with("-o") && a.size() > 2) {
      value = a.substr(2);
      a = "-o";
      inline_value = true;
    }
    if (std::find(with_value.begin(), with_value.end(), a) == with_value.end())
      return usage("unknown option " + a + " (movra init --help lists them)");
    if (!inline_value) {
      if (i + 1 >= args.size()) return usage(a + ": expected a value, found the end of the line");
      // The next word is taken even when it begins with a dash, which is what lets "--mle -1"
      // through.
      value = args[++i];
    }
    if (value.empty()) return usage(a + ": expected a value, found an empty one");
    if (a == "--id")
      opt.id = value;
    else if (a == "--state")
      opt.state = value;
    else if (a == "--age")
      opt.age = value;
    else if (a == "--date")
      opt.date = value;
    else if (a == "--birth")
      opt.birth = value;
    else if (a == "--death-date")
      opt.death_date = value;
    else if (a == "--weight")
      opt.weight = value;
    else if (a == "--covariates")
      opt.covariates = split_list(value);
    else if (a == "--factor")
      for (const std::string& f : split_list(value)) opt.factors.push_back(f);
    else if (a == "--reference") {
      // Only the first '=' separates, so a level may itself contain one: "edu=a=b" is the level
      // "a=b" of edu. "sex=" and "=1" are refused.
      const std::size_t e = value.find('=');
      if (e == std::string::npos || e == 0 || e + 1 == value.size())
        return usage("--reference " + value + ": expected COVARIATE=LEVEL");
      opt.references.emplace_back(value.substr(0, e), value.substr(e + 1));
    } else if (a == "--death-states")
      opt.death_states = split_list(value);
    else if (a == "--states")
      opt.state_names = split_list(value);
    else if (a == "--model")
      opt.model = value;
    else if (a == "--stepm" || a == "--mle") {
      // The value is known not to be empty here, so *end being the terminator means that the whole
      // word was a number. errno is cleared first because strtol sets it on overflow but leaves it
      // alone on success.
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(value.c_str(), &end, 10);
      const bool stepm = a == "--stepm";
      const long lo = stepm ? 1 : -1, hi = stepm ? 120 : 5;
      if (*end != '\0' || errno != 0 || n < lo || n > hi)
        return usage(a + " " + value + ": expected a whole number " + std::to_string(lo) + " to " +
                     std::to_string(hi));
      (stepm ? opt.stepm : opt.mle) = static_cast<int>(n);
    } else
      output = value;
  }
  // One test serves all four lists, whichever option filled them; "--covariates sex," is refused
  // here because of the empty item after its comma.
  for (const std::vector<std::string>* list :
       {&opt.covariates, &opt.factors, &opt.death_states, &opt.state_names})
    for (const std::string& v : *list)
      if (v.empty()) return usage("expected comma-separated names, found an empty one");
  if (csv.empty()) return usage("expected a CSV file, found none");
  if (output.empty()) return usage("expected -o RUN.par, the parameter file to write, found none");

  // RUN.par -> RUN.txt beside it, the title from RUN.
  const std::size_t slash = output.rfind('/');
  // For "cav/run1.v2.par" the base name is "run1.v2.par", the stem "run1.v2" and the data file
  // "cav/run1.v2.txt". A path that ends in a slash has an empty base name and fails the extension
  // test.
  const std::string base_name = output.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t dot = base_name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == base_name.size())
    return usage("-o " + output + ": expected a file name with an extension (run1.par)");
  const std::string stem = base_name.substr(0, dot);
  // With this extension both outputs would have the same path, and the parameter file would
  // replace the data file.
  if (base_name.substr(dot) == ".txt")
    return usage("-o " + output + ": expected an extension other than .txt (the data file is " +
                 stem + ".txt)");
  const std::string dir = slash == std::string::npos ? "" : output.substr(0, slash + 1);
  const std::string data_path = dir + stem + ".txt";
  // The name goes into the options without its folder, since both files lie side by side. Blanks
  // in the folder's name are therefore allowed, and the test below looks at the file name alone.
  opt.datafile = stem + ".txt";
  opt.title.clear();
  for (const char c : stem) opt.title.push_back(c == ' ' || c == '\t' ? '_' : c);
  if (opt.datafile.find_first_of(" \t") != std::string::npos)
    return usage("-o " + output +
                 ": expected a name without blanks (the parameter file names its "
                 "data file in a field without blanks)");

  CsvTable table;
  std::string fault = read_csv_file(csv, &table);
  if (!fault.empty()) {
    std::fprintf(err, "%s\n", fault.c_str());
    return ExitStatus::kUsage;
  }
  // The wide form: asked, or found because the state column has only
  // numbered versions (state1, state2, ...).
  std::vector<std::string> wide_guesses;
  {
    // Stays empty when --state is not given and neither guess has numbered columns; the table is
    // then taken as long unless --wide is given.
    std::string state_role = opt.state;
    if (state_role.empty())
      for (const char* g : {"state", "status"})
        if (!wave_columns(table, g).empty()) state_role = g;
    // A plain column of that name settles it for the long form: a table with both "state" and
    // "state1" is not converted unless --wide is given.
    if (!wide && opt.state.empty() && !state_role.empty() && csv_column(table, state_role) < 0) {
      wide = true;
      wide_guesses.push_back("the wide form, one row per person: columns " + state_role + "1, " +
                             state_role + "2, ... hold the states of the waves (--wide)");
    }
    if (wide) {
      if (state_role.empty()) state_role = "state";
      // --date decides for dates even beside --age. Without either option, dates are used only
      // when there are numbered date columns and no numbered age columns.
      const bool by_date =
          !opt.date.empty() || (opt.age.empty() && wave_columns(table, "age").empty() &&
                                !wave_columns(table, "date").empty());
      // A reference into opt, so that the name chosen here is also the one import_survey looks for
      // in the converted table. The same holds for opt.state below.
      std::string& time = by_date ? opt.date : opt.age;
      if (time.empty()) time = by_date ? "date" : "age";
      CsvTable long_table;
      fault = wide_to_long(table, state_role, time, &long_table);
      if (!fault.empty()) {
        std::fprintf(err, "%s\n", fault.c_str());
        return ExitStatus::kUsage;
      }
      // From here on import_survey sees one row per interview, whichever form the file had.
      table = std::move(long_table);
      opt.state = state_role;
    }
  }
  SurveyImport survey;
  fault = import_survey(table, opt, &survey);
  if (!fault.empty()) {
    // A fault of a cell or of the table names the file; one of an option
    // names the program.
    const bool names_file = fault.starts_with(csv + ":");
    std::fprintf(err, "%s%s\n", names_file ? "" : "movra init: ", fault.c_str());
    return ExitStatus::kUsage;
  }
  // Tested after the import, so a bad cell is reported before an existing file is, and before the
  // first line goes to out. Both paths are tested before either is written.
  if (!force)
    for (const std::string& p : {output, data_path})
      if (exists(p)) return usage(p + " exists: give --force to replace it");

  for (const std::string& g : wide_guesses) std::fprintf(out, "Guessed: %s\n", g.c_str());
  for (const std::string& g : survey.guesses) std::fprintf(out, "Guessed: %s\n", g.c_str());
  for (const std::string& n : survey.notes) std::fprintf(out, "Note: %s\n", n.c_str());
  std::fputs(import_report(survey).c_str(), out);
  // The folder of RUN.par is made when it is missing (-o cav/run1.par in a
  // new folder), once the table has been read whole.
  if (!dir.empty()) {
    // With an error_code the call reports a failure here instead of throwing. Folders that exist
    // already are no error, and missing parents are made too.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      std::fprintf(err, "movra init: cannot create the folder %s: %s\n", dir.c_str(),
                   ec.message().c_str());
      return ExitStatus::kUsage;
    }
  }
  // The data file first: a parameter file is never left naming a data file
  // that is not there.
  fault = write_whole(data_path, data_file_text(survey));
  if (fault.empty()) {
    fault = write_whole(output, parameter_file_text(survey, opt));
    if (!fault.empty()) std::remove(data_path.c_str());
  }
  if (!fault.empty()) {
    std::fprintf(err, "movra init: %s\n", fault.c_str());
    return ExitStatus::kUsage;
  }
  std::fprintf(out, "Wrote %s and %s; run: movra --batch %s\n", output.c_str(), data_path.c_str(),
               output.c_str());
  std::fflush(out);
  return ExitStatus::kOk;
}

}  // namespace movra
