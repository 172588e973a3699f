/*
 * Derives the output names of a run from the single parameter-file name, and refuses a base name
 * that could not serve as a directory name or inside gnuplot text. split_names fills a FileNames
 * and returns a status, which split_message turns into text for the user. The subdirf builders
 * read only optionfilefiname, so they need a split that returned kOk. result_directory_problem
 * belongs after the attempt to create the directory and resolves the name against the current
 * working directory.
 */
#include "config/file_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace movra {
namespace {

// gnuplot reads "$name" as a data block, ends a quoted name at '"' and runs
// the text between backquotes as a command, even inside quotes.
bool usable_base_name(const std::string& b) {
  if (b == "." || b == ".." || b.starts_with('$')) return false;
  // The cast matters where char is signed: a byte of an accented UTF-8 letter would be negative
  // there, compare below 0x20 and be taken for a control character.
  for (const char c : b)
    if (c == '"' || c == '`' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

SplitStatus split_names(const std::string& pathtot_in, const std::string& cwd, FileNames* n) {
  // A copy: the argument may be n->pathtot, which the next line clears.
  const std::string pathtot = pathtot_in;  // NOLINT(performance-unnecessary-copy-initialization)
  *n = FileNames{};
  n->pathtot = pathtot;
  if (pathtot.empty()) return SplitStatus::kEmpty;
  // The backslash is the historical separator; on this platform the slash
  // separates too. The last of either splits.
  const std::size_t sep = pathtot.find_last_of("\\/");
  if (sep == std::string::npos) {
    if (cwd.empty()) return SplitStatus::kNoCwd;
    n->path = cwd;
    n->optionfile = pathtot;
  } else {
    n->optionfile = pathtot.substr(sep + 1);
    if (n->optionfile.empty()) return SplitStatus::kNoFileName;
    n->path = pathtot.substr(0, sep + 1);
  }
  const std::size_t dot = n->optionfile.rfind('.');
  // A dot in first place counts as no extension, since ".par" would leave an empty base name. Only
  // the last dot splits: "a.b.par" gives base "a.b" and extension "par".
  if (dot == std::string::npos || dot == 0) return SplitStatus::kNoExtension;
  n->optionfilext = n->optionfile.substr(dot + 1);
  n->optionfilefiname = n->optionfile.substr(0, dot);
  // On this failure the four split parts are already set, but the names derived from them below
  // are still empty.
  if (!usable_base_name(n->optionfilefiname)) return SplitStatus::kBadBaseName;
  n->filelog = n->optionfilefiname + ".log";
  n->fileres = "r" + n->optionfilefiname + ".txt";
  n->filereso = "o" + n->fileres;
  n->rfileres = "r" + n->optionfilefiname + "." + n->optionfilext;
  n->optionfilegnuplot = n->optionfilefiname + ".gp";
  n->optionfilehtm = n->optionfilefiname + ".htm";
  n->optionfilehtmcov = n->optionfilefiname + "-cov.htm";
  return SplitStatus::kOk;
}

std::string split_message(SplitStatus st, const std::string& pathtot) {
  switch (st) {
    case SplitStatus::kOk:
      return "";
    case SplitStatus::kEmpty:
      return "The parameter file name is empty.\n";
    case SplitStatus::kNoFileName:
      return "The parameter file name '" + pathtot +
             "' ends with a directory separator: no file is named.\n";
    case SplitStatus::kNoExtension:
      return "The parameter file name '" + pathtot +
             "' has no extension: give it one, such as '.par' (the result names are built from "
             "it).\n";
    case SplitStatus::kNoCwd:
      return "The current directory of '" + pathtot + "' is not available.\n";
    case SplitStatus::kBadBaseName: {
      // Repeats the split of split_names, because only the full name is passed in:
      // "d:\data\$x.par" is reported as found '$x'.
      const std::size_t sep = pathtot.find_last_of("\\/");
      const std::string file = sep == std::string::npos ? pathtot : pathtot.substr(sep + 1);
      return "The parameter file name '" + pathtot +
             "': expected a base name other than '.' and '..', not beginning with '$' and "
             "without '\"', '`' or control characters (it names the result directory and the files "
             "of the graphs), found '" +
             file.substr(0, file.rfind('.')) + "'.\n";
    }
  }
  return "";
}

std::string result_directory_problem(const FileNames& n, int make_errno) {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory is accepted as the result directory.
  if (stat(n.optionfilefiname.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "";
  // The creation error is reported only when nothing exists under the name. If something does, the
  // obstacle is that entry, and the message below names it instead.
  if (make_errno != 0 && make_errno != EEXIST && stat(n.optionfilefiname.c_str(), &st) != 0)
    return "expected a directory for the results named " + n.optionfilefiname + " in " + n.path +
           ", and it cannot be made: " + std::strerror(make_errno) + "\n";
  // "a file" stands for whatever exists there without being a directory.
  return "expected a directory for the results named " + n.optionfilefiname + " in " + n.path +
         ", found " + (stat(n.optionfilefiname.c_str(), &st) == 0 ? "a file" : "nothing") +
         " (rename it or the parameter file)\n";
}

std::string replace_back_to_slash(const std::string& in) {
  std::string out = in;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string subdirf(const FileNames& n, const std::string& name) {
  return n.optionfilefiname + "/" + name;
}

std::string subdirf2(const FileNames& n, const std::string& name, const std::string& prefix) {
  return n.optionfilefiname + "/" + prefix + name;
}

// The prefixes precede the name although they are passed after it: name "x.txt" with prefixes "a"
// and "b" gives "run1/abx.txt".
std::string subdirf3(const FileNames& n, const std::string& name, const std::string& prefix1,
                     const std::string& prefix2) {
  return n.optionfilefiname + "/" + prefix1 + prefix2 + name;
}

}  // namespace movra
