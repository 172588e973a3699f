// Names derived from the parameter-file name, and the path builders by which
// the HTML report and the gnuplot file (in the parameter file's directory)
// refer to files of the result directory.
//
// Example: "d:\data\run1.par" gives path "d:\data\", optionfile "run1.par",
// optionfilext "par", optionfilefiname "run1", fileres "rrun1.txt",
// filereso "orrun1.txt", rfileres "rrun1.par", log "run1.log", and the
// result directory "run1". The last backslash or slash splits.
#ifndef MOVRA_CONFIG_FILE_NAMES_H_
#define MOVRA_CONFIG_FILE_NAMES_H_

#include <string>

namespace movra {

struct FileNames {
  std::string pathtot;            // as given
  std::string path;               // directory part with its separator, or the cwd
  std::string optionfile;         // file part
  std::string optionfilext;       // after the last '.'
  std::string optionfilefiname;   // before the last '.'; result directory
  std::string filelog;            // optionfilefiname + ".log"
  std::string fileres;            // "r" + optionfilefiname + ".txt"
  std::string filereso;           // "o" + fileres
  std::string rfileres;           // "r" + optionfilefiname + "." + optionfilext
  std::string optionfilegnuplot;  // optionfilefiname + ".gp"
  std::string optionfilehtm;      // optionfilefiname + ".htm"
  std::string optionfilehtmcov;   // optionfilefiname + "-cov.htm"
};

enum class SplitStatus { kOk, kEmpty, kNoFileName, kNoExtension, kNoCwd, kBadBaseName };

// Splits `pathtot` into `path`, `optionfile`, `optionfilext` and
// `optionfilefiname` and derives every other name. A name without a
// directory part takes `cwd` as path (no final separator). Fails on an empty
// name, a name ending with a separator, a file name without '.', and a base
// name (optionfilefiname) that cannot name the result directory: "." or ".."
// (the results would land beside the parameter file or above it), one
// beginning with '$' (gnuplot reads "$name" as a data block) or holding a
// '"', a '`' or a control character (gnuplot ends a quoted name at '"' and
// runs backquoted text as a command).
SplitStatus split_names(const std::string& pathtot, const std::string& cwd, FileNames* names);

// A one-line explanation of a failed split, naming `pathtot`.
std::string split_message(SplitStatus st, const std::string& pathtot);

// Checks that the result directory `optionfilefiname` (relative to the
// working directory) is a directory once it has been created or found.
// Returns "" when it is, else a line "expected ..., found ...\n".
std::string result_directory_problem(const FileNames& n, int make_errno = 0);

// Copies `in` with every backslash replaced by a slash.
std::string replace_back_to_slash(const std::string& in);

// optionfilefiname + "/" + name.
std::string subdirf(const FileNames& n, const std::string& name);
// optionfilefiname + "/" + prefix + name.
std::string subdirf2(const FileNames& n, const std::string& name, const std::string& prefix);
// optionfilefiname + "/" + prefix1 + prefix2 + name.
std::string subdirf3(const FileNames& n, const std::string& name, const std::string& prefix1,
                     const std::string& prefix2);

}  // namespace movra

#endif  // MOVRA_CONFIG_FILE_NAMES_H_
