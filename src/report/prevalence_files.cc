/*
 * Turns a frequency summary into the observed prevalence table and a more detailed account in the
 * log, and reports dropped waves on the console. write_prevalence_file checks that there are age
 * classes, opens the file, hands it to write_frequency_summary and ends with the status of
 * close_result. The summary is walked by combination and then by age class. For each class the
 * sums over all states are finished before a share is printed, because each share divides by them.
 */
#include "report/prevalence_files.h"

#include <vector>

#include "data/combinations.h"

namespace movra {

void report_dropped_waves(const ObservedPrevalence& prev, Sink& out) {
  for (const DroppedWave& d : prev.dropped)
    out.alert("Error on individual =%d agev[m][i]=%f m=%d\n", d.i, d.age, d.m);
}

void write_frequency_summary(File& p, const FrequencySummary& fs, const CovTables& cov, Sink& out) {
  File& ficlog = out.log;
  const int nlstate = fs.nlstate;
  const int ns = fs.ns;
  const int a0 = fs.a0, a1 = fs.a1;
  // The class loop runs on to xtot, the "Total" class, which goes to the log alone: the file's
  // rows are guarded by x <= a1.
  const int xtot = fs.xtot();
  std::vector<double> tj(static_cast<std::size_t>(nlstate) + 1);
  // Declared outside the combination loop, so the console hint appears once per call and not once
  // per combination.
  bool first_age = true;
  for (int k = 1; k <= fs.ncomb(); ++k) {
    auto F = [&](int a, int b, int x) { return fs.F(k, a, b, x); };
    auto Q = [&](int j, int x) { return fs.Q(k, j, x); };
    // Block of combination k.
    if (cov.terms.cptcovn > 0)
      p.pf("\n#********** Variable %s**********\n#", heading_pairs(cov, k, "V%d=%d ").c_str());
    for (int j = 1; j <= nlstate; ++j) p.pf(" Age Prev(%d) N(%d) N", j, j);
    p.pf("\n");

    for (int x = a0; x <= xtot; ++x) {
      if (x == xtot) {
        ficlog.pf("Total");
      } else {
        if (first_age) {
          out.progress("See log file for details...\n");
          first_age = false;
        }
        ficlog.pf("Age %d", x);
      }
      for (int j = 1; j <= nlstate; ++j) {
        // l counts every destination of origin j, including -1 and 0, and these two make up the
        // loss. With 5 moves to -1, 5 to 0 and 90 to other states, the log shows 100 and a loss of
        // 10.0%.
        double l = 0.0;
        for (int b = -1; b <= ns; ++b) l += F(j, b, x);
        const double lost = F(j, -1, x) + F(j, 0, x);
        if (l >= 1e-10)
          ficlog.pf(" %d.=%.0f loss[%d]=%.1f%%", j, l, j, 100 * lost / l);
        else
          ficlog.pf(" %d.=%.0f loss[%d]=NaNQ%%", j, l, j);
      }
      // Totals exclude the missing destination -1; N sums the state table.
      double t = 0.0, n = 0.0;
      // A separate pass, since t and n must cover all live states before the next loop divides by
      // them. Its tj leaves out destination -1, so a state's count here can be smaller than the l
      // printed with its loss.
      for (int j = 1; j <= nlstate; ++j) {
        tj[j] = 0.0;
        for (int b = 0; b <= ns; ++b) tj[j] += F(j, b, x);
        t += tj[j];
        n += Q(j, x);
      }
      for (int j = 1; j <= nlstate; ++j) {
        if (t >= 1e-5)
          ficlog.pf(" %d.=%.0f prev[%d]=%.1f%%", j, tj[j], j, 100 * tj[j] / t);
        else
          ficlog.pf(" %d.=%.0f prev[%d]=NaNQ%%", j, tj[j], j);
        // The file's prevalence is Q / n from the state table, while the log's is tj / t from the
        // transitions. With Q of 30 and 70, state 1 gets 0.30000 30 100.
        if (x <= a1) {
          if (t >= 1e-5)
            p.pf(" %d %.5f %.0f %.0f", x, Q(j, x) / n, Q(j, x), n);
          else
            p.pf(" %d NaNq %.0f %.0f", x, Q(j, x), n);
        }
      }
      // Origins also start at -1 here, so the log shows counts that the loops over live states
      // pass by.
      for (int a = -1; a <= ns; ++a)
        for (int b = -1; b <= ns; ++b)
          if (F(a, b, x) != 0) ficlog.pf(" %d%d=%.0f", a, b, F(a, b, x));
      if (x <= a1) p.pf("\n");
      ficlog.pf("\n");
    }
  }

  switch (fs.mean_date) {
    case MeanDateSource::kLastCombination:
      break;
    case MeanDateSource::kAllCombinations:
      ficlog.pf(
          "The last covariate combination counted no interview: the mean interview date "
          "is taken over all combinations (%.2f)\n",
          fs.dateintmean);
      break;
    case MeanDateSource::kNone:
      ficlog.pf("No interview was counted: the mean interview date is unknown (%f)\n",
                fs.dateintmean);
      break;
  }
}

Status write_prevalence_file(const std::string& fileres, const FrequencySummary& fs,
                             const CovTables& cov, Sink& out) {
  const std::string name = "p" + fileres;
  if (!fs.has_classes) {  // no observed age: the classes would be empty
    out.alert_and_log("Observed prevalence: no age class (youngest %d, oldest %d)\n", fs.a0, fs.a1);
    return Status::exit_prompt();
  }
  File p(name, "w");
  if (!p.is_open()) {
    out.alert_and_log("Problem with prevalence resultfile: %s\n", name.c_str());
    return Status::exit(ExitStatus::kFailure);
  }
  write_frequency_summary(p, fs, cov, out);
  return close_result(p, out);
}

}  // namespace movra
