#include "report/fit_report.h"

#include <cmath>
#include <vector>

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

void write_contributions(File& f, const Likelihood& lik) {
  const Survey& data = *lik.data;
  const int nlstate = lik.dims.nlstate;
  write_ilk_header(f, nlstate);
  // The running per-state sums of 2 w log P, in the order of the ordered
  // sum, so that the last line's total is the evaluation's -2 log L.
  std::vector<double> ll(static_cast<std::size_t>(nlstate) + 1, 0.0);
  for (int i = 1; i <= data.imx; ++i) {
    int slot = lik.first[i];
    const double wi = data.weight[i];
    for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
      const int a = data.mw[mi][i];
      const int s1 = data.s[a][i];
      const int s2 = data.s[data.mw[mi + 1][i]][i];
      const double lli = lik.lambda[slot];
      ll[static_cast<std::size_t>(s1)] += 2 * wi * lli;
      f.pf("%9ld %6d %1d %1d %1d %1d %3d %10.6f %6.4f %10.6f %10.6f %10.6f ", data.num[i], i, s1,
           s2, mi, a, data.dh[mi][i], std::exp(lli), wi, 2 * wi * lli, lik.pout[slot],
           lik.qout[slot]);
      double total = 0.0;
      for (int k = 1; k <= nlstate; ++k) {
        const double v =
            -ll[static_cast<std::size_t>(k)] * static_cast<double>(lik.gipmx) / lik.gsw;
        total += v;
        f.pf(" %10.6f", v);
      }
      f.pf(" %10.6f\n", total);
    }
  }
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
  file_.flush();
}

Status IterationsFile::end() { return close_result(file_, out_); }

IterationHooks IterationsFile::hooks() {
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
