#include "model/estimation.h"

#include <cmath>

namespace movra {
namespace {

void print_likeli(const char* head, double fretone, const Likelihood& lik, const nr::Vector& p,
                  int npar) {
  con(head, fretone, lik.ipmx, lik.sw);
  for (int k = 1; k <= npar; ++k) con(" %d %8.5f", k, p[k]);
  con("\n");
}

// Reports a likelihood that is not finite: the first contribution whose log
// is not finite, or, when every contribution is finite, the totals.
void report_nonfinite(const Likelihood& lik, Evaluator ev, double value, bool fatal, File& ficlog) {
  const char* what = fatal ? "Error" : "Warning";
  both(ficlog,
       "\n%s: the likelihood is not finite at the starting values (-2 log likelihood = %f).\n",
       what, value);
  const Survey& d = *lik.data;
  const BadContribution bad = first_nonfinite(lik);
  if (bad.found) {
    const int i = bad.i, mi = bad.mi;
    const int a = d.mw[mi][i], b = d.mw[mi + 1][i];
    both(ficlog,
         "  First contribution concerned: individual %ld at line %d, interval %d from wave %d "
         "to wave %d, status %d to %d over %d step(s) of %d month(s): P=%g, Q=%g, log "
         "contribution %f.\n",
         d.num[i], i, mi, a, b, d.s[a][i], d.s[b][i], interval_steps(lik, ev, mi, i),
         lik.dims.stepm, lik.pout[bad.slot], lik.qout[bad.slot], lik.lambda[bad.slot]);
    both(ficlog,
         "  A probability of 0 (or a non-positive difference) has no logarithm: change the "
         "starting values of the parameters or check the data of this individual.\n");
  } else if (lik.ncontrib == 0) {
    both(ficlog, "  No individual has two usable waves: there is nothing to estimate from.\n");
  } else {
    double w = 0;
    for (int i = 1; i <= d.imx; ++i)
      if (d.wav[i] > 1) w += (d.wav[i] - 1) * d.weight[i];
    both(ficlog, "  Every contribution is finite; the sum of the weights is %f.\n", w);
  }
  if (!fatal) both(ficlog, "  The run goes on with the parameters as given.\n");
  ficlog.flush();
}

}  // namespace

Status likelihood_at_start(Likelihood& lik, const nr::Vector& p, int npar, Workspace& work,
                           const FileNames& names, File& ficlog, File& fichtm, double* fretone) {
  const bool fatal = lik.mle != 0;
  lik.globpr = 0;
  lik.ficresilk = nullptr;
  *fretone = funcone(lik, &p[1], work);
  print_likeli("First Likeli=%12.6f ipmx=%ld sw=%12.6f", *fretone, lik, p, npar);
  if (!std::isfinite(*fretone)) {
    report_nonfinite(lik, Evaluator::kFuncone, *fretone, fatal, ficlog);
    if (fatal) return Status::exit_prompt();
  } else if (fatal) {
    // The objective that the minimiser and the Hessian use.
    const double f0 = func(lik, &p[1], work);
    if (!std::isfinite(f0)) {
      report_nonfinite(lik, Evaluator::kFunc, f0, true, ficlog);
      return Status::exit_prompt();
    }
  }

  lik.globpr = 1;
  const std::string name = "ilk" + names.fileres;
  File ficresilk(name, "w");
  if (!ficresilk.is_open()) {
    both(ficlog, "Problem with resultfile: %s\n", name.c_str());
  } else {
    write_ilk_header(ficresilk, lik.dims.nlstate);
    lik.ficresilk = &ficresilk;
  }
  *fretone = funcone(lik, &p[1], work);
  lik.ficresilk = nullptr;
  if (ficresilk.is_open()) {
    if (!ficresilk.close()) both(ficlog, "Problem writing resultfile: %s\n", name.c_str());
    const std::string link = subdirf2(names, names.fileres, "ilk");
    fichtm.pf("\n<br>File of contributions to the likelihood: <a href=\"%s\">%s</a><br>\n",
              link.c_str(), link.c_str());
    fichtm.flush();
  }
  print_likeli("Second Likeli=%12.6f ipmx=%ld sw=%12.6f", *fretone, lik, p, npar);
  return Status::ok();
}

Status mlikeli(File& ficres, nr::Vector& p, int npar, const ModelDims& dims, double ftol,
               const Objective& func, const FileNames& names, File& ficlog,
               const TimeVal& start_time, TimeVal& curr_time) {
  nr::Matrix xi = nr::matrix(1, npar, 1, npar);
  for (int i = 1; i <= npar; ++i)
    for (int j = 1; j <= npar; ++j) xi[i][j] = (i == j) ? 1.0 : 0.0;
  both(ficlog, "Powell\n");
  const std::string name = "pow" + names.fileres;
  File ficrespow(name, "w");
  if (!ficrespow.is_open()) both(ficlog, "Problem with resultfile: %s\n", name.c_str());
  ficrespow.pf("# Powell\n# iter -2*LL");
  const int ns = dims.nstates();
  for (int i = 1; i <= dims.nlstate; ++i)
    for (int j = 1; j <= ns; ++j)
      if (j != i) ficrespow.pf(" p%1d%1d", i, j);
  ficrespow.pf("\n");

  PowellIo io;
  io.ficlog = &ficlog;
  io.ficrespow = &ficrespow;
  io.start_time = start_time;
  io.curr_time = curr_time;
  int iter = 0;
  double fret = 0.0;
  powell(p, xi, npar, ftol, &iter, &fret, func, io);
  curr_time = io.curr_time;
  if (ficrespow.is_open() && !ficrespow.close())
    both(ficlog, "Problem writing resultfile: %s\n", name.c_str());

  // The value at the minimum, freshly evaluated.
  const double fmin = func(&p[1]);
  if (!std::isfinite(fmin)) {
    both(ficlog,
         "\nError: after %d iterations the -2 log likelihood is not finite (%f): the "
         "maximisation failed and its result is not reported. Change the starting values of "
         "the parameters.\n",
         iter, fmin);
    ficlog.flush();
    return Status::exit_prompt();
  }
  con("\n#Number of iterations = %d, -2 Log likelihood = %.12f\n", iter, fmin);
  ficlog.pf("\n#Number of iterations = %d, -2 Log likelihood = %.12f \n", iter, fmin);
  ficres.pf("#Number of iterations = %d, -2 Log likelihood = %.12f \n", iter, fmin);
  return Status::ok();
}

void write_run_line(File& ficres, const Settings& s) {
  ficres.pf(
      "title=%s datafile=%s lastobs=%d firstpass=%d lastpass=%d\nftol=%e stepm=%d "
      "ncovcol=%d nlstate=%d ndeath=%d maxwav=%d mle= 0 weight=%d\nmodel=%s\n",
      s.title.c_str(), s.datafile.c_str(), s.lastobs, s.firstpass, s.lastpass, s.ftol, s.stepm,
      s.ncovcol, s.nlstate, s.ndeath, s.maxwav, s.weightopt, s.model.c_str());
}

namespace {

// One line per transition i -> j (j != i) with its ncovmodel values of `v`,
// on the console and in the log with the formats `con_label`/`value_fmt`,
// and in the result parameter file with `res_label`/`value_fmt`.
void write_transition_block(File& ficres, File& ficlog, const char* head, const nr::Vector& v,
                            const ModelDims& dims, const char* con_label, const char* res_label,
                            const char* value_fmt) {
  ficres.pf("%s", head);
  both(ficlog, "%s", head);
  const int ns = dims.nstates();
  int k = 1;
  for (int i = 1; i <= dims.nlstate; ++i) {
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      both(ficlog, con_label, i, j);
      ficres.pf(res_label, i, j);
      for (int c = 1; c <= dims.ncovmodel; ++c, ++k) {
        both(ficlog, value_fmt, v[k]);
        ficres.pf(value_fmt, v[k]);
      }
      both(ficlog, "\n");
      ficres.pf("\n");
    }
  }
}

}  // namespace

void write_parameters(File& ficres, File& ficlog, const nr::Vector& p, const ModelDims& dims) {
  write_transition_block(ficres, ficlog,
                         "# Parameters nlstate*nlstate*ncov a12*1 + b12 * age + ...\n", p, dims,
                         "%d%d ", "%1d%1d ", "%f ");
}

void write_scales(File& ficres, File& ficlog, const nr::Vector& delta, const ModelDims& dims) {
  write_transition_block(ficres, ficlog, "# Scales (for hessian or gradient estimation)\n", delta,
                         dims, "%1d%1d", "%1d%1d", " %.5e");
}

void write_covariance(File& ficres, File& ficlog, const nr::Matrix& covmat, int npar,
                      bool console) {
  const char* head =
      "# Covariance matrix \n# 121 Var(a12)\n# 122 Cov(b12,a12) Var(b12)\n#   ...\n# 232 "
      "Cov(b23,a12)  Cov(b23,b12) ... Var (b23)\n";
  ficres.pf("%s", head);
  ficlog.pf("%s", head);
  if (console) con("%s", head);
  for (int i = 1; i <= npar; ++i) {
    ficres.pf("%3d", i);
    ficlog.pf("%3d", i);
    if (console) con("%3d", i);
    for (int j = 1; j <= i; ++j) {
      ficres.pf(" %.5e", covmat[i][j]);
      ficlog.pf(" %.5e", covmat[i][j]);
      if (console) con(" %.5e", covmat[i][j]);
    }
    ficres.pf("\n");
    ficlog.pf("\n");
    if (console) con("\n");
  }
}

}  // namespace movra
