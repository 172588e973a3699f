#include "report/fit_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "numeric/parallel_for.h"
#include "report/html_report.h"

namespace movra {

namespace {

// The two heading lines of the contributions file.
void write_ilk_header(File& f, int nlstate) {
  f.pf(
      "#individual(line's_record) s1 s2 wave# effective_wave# number_of_matrices_product pij "
      "weight -2ln(pij)*weight 0pij_x 0pij_(x-stepm) "
      "cumulating_loglikeli_by_health_state(reweighted=-2ll*weightXnumber_of_contribs/"
      "sum_of_weights) and_total\n");
  f.pf("#num_i i s1 s2 mi mw dh likeli weight 2wlli out sav ");
  for (int k = 1; k <= nlstate; ++k) f.pf(" -2*gipw/gsw*weight*ll[%d]++", k);
  f.pf(" -2*gipw/gsw*weight*ll(total)\n");
}

}  // namespace

namespace {

// Appends v as printf's "%W.Pf" would (std::to_chars with a precision
// gives printf's digits), or, when v is not finite, the missing-value token
// right-justified in W columns (as File::pf does).
void append_fixed(std::string& out, double v, int width, int prec, const char* token) {
  char buf[400];  // the longest fixed form of a double with 6 decimals
  const char* end = buf;
  if (std::isfinite(v)) {
    end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec).ptr;
  } else {
    const std::size_t n = std::strlen(token);
    std::memcpy(buf, token, n);  // NOLINT(bugprone-not-null-terminated-result): bytes, by length
    end = buf + n;
  }
  const auto n = static_cast<int>(end - buf);
  if (n < width) out.append(static_cast<std::size_t>(width - n), ' ');
  out.append(buf, static_cast<std::size_t>(n));
}

// The lines of individuals i0..i1-1, from the per-state running sums `ll`
// (1..nlstate) that the lines before them left; `ll` ends as these lines
// leave it.
void contribution_lines(const Likelihood& lik, int i0, int i1, std::vector<double>& ll,
                        const char* token, std::string& out) {
  const Survey& data = *lik.data;
  const int nlstate = lik.dims.nlstate;
  char buf[128];
  for (int i = i0; i < i1; ++i) {
    int slot = lik.first[i];
    const double wi = data.weight[i];
    for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
      const int a = data.mw[mi][i];
      const int s1 = data.s[a][i];
      const int s2 = data.s[data.mw[mi + 1][i]][i];
      const double lli = lik.lambda[slot];
      ll[static_cast<std::size_t>(s1)] += 2 * wi * lli;
      const int n = std::snprintf(buf, sizeof buf, "%9ld %6d %1d %1d %1d %1d %3d ", data.num[i], i,
                                  s1, s2, mi, a, data.dh[mi][i]);
      if (n > 0) out.append(buf, std::min(static_cast<std::size_t>(n), sizeof buf - 1));
      append_fixed(out, std::exp(lli), 10, 6, token);
      out += ' ';
      append_fixed(out, wi, 6, 4, token);
      out += ' ';
      append_fixed(out, 2 * wi * lli, 10, 6, token);
      out += ' ';
      append_fixed(out, lik.pout[slot], 10, 6, token);
      out += ' ';
      append_fixed(out, lik.qout[slot], 10, 6, token);
      out += ' ';
      double total = 0.0;
      for (int k = 1; k <= nlstate; ++k) {
        const double v =
            -ll[static_cast<std::size_t>(k)] * static_cast<double>(lik.gipmx) / lik.gsw;
        total += v;
        out += ' ';
        append_fixed(out, v, 10, 6, token);
      }
      out += ' ';
      append_fixed(out, total, 10, 6, token);
      out += '\n';
    }
  }
}

// Individuals per block of lines, and blocks formatted per thread before
// the text of a round is written.
constexpr int kIndividualsPerBlock = 2048;
constexpr int kBlocksPerRound = 4;

}  // namespace

void write_contributions(File& f, const Likelihood& lik) {
  const Survey& data = *lik.data;
  const int nlstate = lik.dims.nlstate;
  write_ilk_header(f, nlstate);
  // The running per-state sums of 2 w log P, in the order of the ordered
  // sum, so that the last line's total is the evaluation's -2 log L. The
  // lines are formatted in blocks of individuals on the likelihood's
  // threads: a first pass adds the same terms in the same order to give
  // each block the sums it starts from, so every byte is that of one pass.
  const int imx = data.imx;
  const int nblocks = (imx + kIndividualsPerBlock - 1) / kIndividualsPerBlock;
  const auto nb = static_cast<std::size_t>(nblocks);
  const std::size_t nl1 = static_cast<std::size_t>(nlstate) + 1;
  std::vector<double> start(nb * nl1, 0.0);
  std::vector<double> ll(nl1, 0.0);
  for (int b = 0; b < nblocks; ++b) {
    std::copy(ll.begin(), ll.end(), start.begin() + static_cast<std::ptrdiff_t>(b * nl1));
    const int i1 = std::min(imx + 1, 1 + (b + 1) * kIndividualsPerBlock);
    for (int i = 1 + b * kIndividualsPerBlock; i < i1; ++i) {
      int slot = lik.first[i];
      const double wi = data.weight[i];
      for (int mi = 1; mi < data.wav[i]; ++mi, ++slot)
        ll[static_cast<std::size_t>(lik.origin[slot])] += 2 * wi * lik.lambda[slot];
    }
  }
  const int threads = std::max(1, lik.nthreads);
  const int round = threads * kBlocksPerRound;
  // Two sets of texts: while one round is written (on a thread of its own
  // when there are threads), the next is formatted into the other set. The
  // file is written by one thread at a time, the rounds in order.
  const std::size_t per_round = static_cast<std::size_t>(std::min(round, std::max(nblocks, 1)));
  std::vector<std::string> text[2] = {std::vector<std::string>(per_round),
                                      std::vector<std::string>(per_round)};
  std::vector<std::vector<double>> sums(per_round);
  struct Writer {
    std::thread t;
    ~Writer() { wait(); }
    void wait() {
      if (t.joinable()) t.join();
    }
  } writer;
  for (int r0 = 0, k = 0; r0 < nblocks; r0 += round, k ^= 1) {
    const int r1 = std::min(nblocks, r0 + round);
    std::vector<std::string>& set = text[k];
    parallel_for(threads, r1 - r0, [&](int, int n) {
      const int b = r0 + n;
      std::string& t = set[static_cast<std::size_t>(n)];
      std::vector<double>& sum = sums[static_cast<std::size_t>(n)];
      t.clear();
      sum.assign(start.begin() + static_cast<std::ptrdiff_t>(b * nl1),
                 start.begin() + static_cast<std::ptrdiff_t>((b + 1) * nl1));
      contribution_lines(lik, 1 + b * kIndividualsPerBlock,
                         std::min(imx + 1, 1 + (b + 1) * kIndividualsPerBlock), sum, f.token(), t);
    });
    writer.wait();  // the previous round, whose set the next round fills
    const auto write_round = [&f, texts = &set, count = r1 - r0] {
      for (int n = 0; n < count; ++n) f.write((*texts)[static_cast<std::size_t>(n)]);
    };
    if (threads > 1) {
      try {
        writer.t = std::thread(write_round);
        continue;
      } catch (const std::system_error&) {
        // No thread to be had: the round is written here.
      }
    }
    write_round();
  }
  writer.wait();
}

Status write_contributions_file(const FileNames& names, const Likelihood& lik, File& fichtm,
                                Sink& out) {
  const std::string name = "ilk" + names.fileres;
  File ficresilk(name, "w");
  if (!ficresilk.is_open()) {
    out.alert_and_log("Problem with resultfile: %s\n", name.c_str());
    return Status::ok();
  }
  write_contributions(ficresilk, lik);
  const Status s = close_result(ficresilk, out);
  if (!s.is_ok()) return s;
  const std::string link = html_escape(subdirf2(names, names.fileres, "ilk"));
  fichtm.pf("\n<br>File of contributions to the likelihood: <a href=\"%s\">%s</a><br>\n",
            link.c_str(), link.c_str());
  fichtm.flush();
  return Status::ok();
}

// Nothing is opened here; the file is created when begin() runs.
IterationsFile::IterationsFile(const FileNames& names, const ModelDims& dims, Sink& out,
                               const char* method)
    : name_("pow" + names.fileres), dims_(dims), out_(out), method_(method) {}

void IterationsFile::begin() {
  file_ = File(name_, "w");
  if (!file_.is_open()) out_.alert_and_log("Problem with resultfile: %s\n", name_.c_str());
  file_.pf("# %s\n# iter -2*LL", method_);
  const int ns = dims_.nstates();
  for (int i = 1; i <= dims_.nlstate; ++i)
    for (int j = 1; j <= ns; ++j)
      if (j != i) file_.pf(" p%1d%1d", i, j);
  file_.pf("\n");
}

void IterationsFile::iteration(int iter, double fret, long total_sec, const nr::Vector& p, int n) {
  file_.pf("%d %.12f %ld", iter, fret, total_sec);
  for (int i = 1; i <= n; ++i) file_.pf(" %.12lf", p[i]);
  file_.pf("\n");
  // Flushing after each line lets the trace be followed while the fit is still running.
  file_.flush();
}

Status IterationsFile::end() { return close_result(file_, out_); }

IterationHooks IterationsFile::hooks() {
  // The hooks capture this object by pointer, so it must outlive them and stay at the same
  // address.
  return {[this] { begin(); },
          [this](int iter, double fret, long total_sec, const nr::Vector& p, int n) {
            iteration(iter, fret, total_sec, p, n);
          },
          [this] { return end(); }};
}

void write_iterations_line(File& ficres, const Fit& fit) {
  ficres.pf("#Number of iterations = %d, -2 Log likelihood = %.12f \n", fit.iterations, fit.m2logl);
}

void write_run_line(File& ficres, const Settings& s) {
  // The text "mle= 0" is fixed and does not come from the settings.
  ficres.pf(
      "title=%s datafile=%s lastobs=%d firstpass=%d lastpass=%d\nftol=%e stepm=%d "
      "ncovcol=%d nlstate=%d ndeath=%d maxwav=%d mle= 0 weight=%d\nmodel=%s\n",
      s.title.c_str(), s.datafile.c_str(), s.lastobs, s.firstpass, s.lastpass, s.ftol, s.stepm,
      s.ncovcol, s.nlstate, s.ndeath, s.maxwav, s.use_weights, s.model.c_str());
}

namespace {

// One line per transition i -> j (j != i) with its ncovmodel values of `v`,
// on the console and in the log with the formats `con_label`/`value_fmt`,
// and in the result parameter file with `res_label`/`value_fmt`.
void write_transition_block(File& ficres, Sink& out, const char* head, const nr::Vector& v,
                            const ModelDims& dims, const char* con_label, const char* res_label,
                            const char* value_fmt) {
  ficres.pf("%s", head);
  out.progress_and_log("%s", head);
  const int ns = dims.nstates();
  int k = 1;
  for (int i = 1; i <= dims.nlstate; ++i) {
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      out.progress_and_log(con_label, i, j);
      ficres.pf(res_label, i, j);
      for (int c = 1; c <= dims.ncovmodel; ++c, ++k) {
        out.progress_and_log(value_fmt, v[k]);
        ficres.pf(value_fmt, v[k]);
      }
      out.progress_and_log("\n");
      ficres.pf("\n");
    }
  }
}

}  // namespace

void write_parameters(File& ficres, const nr::Vector& p, const ModelDims& dims, Sink& out) {
  write_transition_block(ficres, out, "# Parameters nlstate*nlstate*ncov a12*1 + b12 * age + ...\n",
                         p, dims, "%d%d ", "%1d%1d ", "%f ");
}

void write_scales(File& ficres, const nr::Vector& delta, const ModelDims& dims, Sink& out) {
  // The space leads the value here, so the labels have none at their end; write_parameters does
  // the reverse.
  write_transition_block(ficres, out, "# Scales (for hessian or gradient estimation)\n", delta,
                         dims, "%1d%1d", "%1d%1d", " %.5e");
}

void write_covariance(File& ficres, const nr::Matrix& covmat, int npar, bool console, Sink& out) {
  const char* head =
      "# Covariance matrix \n# 121 Var(a12)\n# 122 Cov(b12,a12) Var(b12)\n#   ...\n# 232 "
      "Cov(b23,a12)  Cov(b23,b12) ... Var (b23)\n";
  ficres.pf("%s", head);
  out.log.pf("%s", head);
  if (console) out.progress("%s", head);
  for (int i = 1; i <= npar; ++i) {
    ficres.pf("%3d", i);
    out.log.pf("%3d", i);
    if (console) out.progress("%3d", i);
    for (int j = 1; j <= i; ++j) {
      ficres.pf(" %.5e", covmat[i][j]);
      out.log.pf(" %.5e", covmat[i][j]);
      if (console) out.progress(" %.5e", covmat[i][j]);
    }
    ficres.pf("\n");
    out.log.pf("\n");
    if (console) out.progress("\n");
  }
}

}  // namespace movra
