/*
 * Produces the zero-filled blocks as text pieces that go to the console and the file in step, so
 * the two copies stay identical. prwizard emits the parameter block, the scale block and the
 * covariance matrix in that order, walking the transitions with the same i, j, k nesting each time
 * so that rows and labels correspond. write_template runs it on a file that is still open, then
 * closes that file and turns the outcome into the status that ends the run.
 */
#include "config/template.h"

#include <cstdio>

namespace movra {
namespace {

// The letter that names coefficient k: 'a' for k = 1.
std::string letter(int k) { return std::string(1, static_cast<char>('a' + k - 1)); }

// Writes `text` to the console, then to `file`.
void both(Sink& out, File& file, const std::string& text) {
  out.progress("%s", text.c_str());
  file.pf("%s", text.c_str());
}

// One block of transition lines "ij 0. 0. ...". In the scale block the file
// gets each label before the console, and the console is flushed after it.
void transition_block(int ncovmodel, int nlstate, int ns, File& file, Sink& out, bool scales) {
  for (int i = 1; i <= nlstate; ++i) {
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      const std::string label = spf("%1d%1d", i, j);
      if (scales) {
        file.pf("%s", label.c_str());
        out.progress("%s", label.c_str());
        std::fflush(out.console);
      } else {
        both(out, file, label);
      }
      for (int k = 1; k <= ncovmodel; ++k) both(out, file, " 0.");
      both(out, file, "\n");
    }
  }
}

}  // namespace

void prwizard(int ncovmodel, int nlstate, int ndeath, File& file, Sink& out) {
  const int ns = nlstate + ndeath;
  both(out, file, "# Parameters nlstate*nlstate*ncov a12*1 + b12 * age + ...\n");
  transition_block(ncovmodel, nlstate, ns, file, out, false);
  both(out, file, "# Scales (for hessian or gradient estimation)\n");
  transition_block(ncovmodel, nlstate, ns, file, out, true);
  both(out, file, "# Covariance matrix\n");
  std::fflush(out.console);
  // The first pass writes the commented rows of element names, the second the numeric rows. The
  // row counter r restarts in each pass, so both have the same shape.
  for (int pass = 1; pass <= 2; ++pass) {
    int r = 0;
    for (int i = 1; i <= nlstate; ++i) {
      for (int j = 1; j <= ns; ++j) {
        if (j == i) continue;
        for (int k = 1; k <= ncovmodel; ++k) {
          ++r;
          std::string line = pass == 1 ? spf("#%1d%1d%d", i, j, k) : spf("%1d%1d%d", i, j, k);
          int c = 0;
          // Row r of the lower triangle has r entries, so the walk repeats the outer order and
          // stops once c reaches r, which is the diagonal. With ncovmodel=2, the row for i=1, j=2,
          // k=2 has r=2: c=1 gives Cov(b12,a12) and c=2 gives Var(b12).
          for (int i1 = 1; i1 <= nlstate && c < r; ++i1) {
            for (int j1 = 1; j1 <= ns && c < r; ++j1) {
              if (j1 == i1) continue;
              for (int k1 = 1; k1 <= ncovmodel && c < r; ++k1) {
                ++c;
                if (pass == 2) {
                  line += " 0.";
                } else if (c < r) {
                  line += spf(" Cov(%s%1d%1d,%s%1d%1d)", letter(k).c_str(), i, j,
                              letter(k1).c_str(), i1, j1);
                } else {
                  line += spf(" Var(%s%1d%1d)", letter(k).c_str(), i, j);
                }
              }
            }
          }
          both(out, file, line + "\n");
        }
      }
    }
  }
}

Status write_template(const Settings& s, const CovTables& cov, const FileNames& names,
                      File& ficparo, Sink& out) {
  prwizard(cov.terms.ncovmodel, s.nlstate, s.ndeath, ficparo, out);
  out.progress_and_log(" You choose mle=-1, look at file %s for a template of covariance matrix \n",
                       names.filereso.c_str());
  // The message is already out when the file is closed, so a failed close still has to replace the
  // successful exit status.
  const Status closed = close_result(ficparo, out);
  out.log.flush();
  if (!closed.is_ok()) return closed;
  return Status::exit(ExitStatus::kOk);
}

}  // namespace movra
