// Run settings: the header line and the trailing lines of the parameter file.
// Each field starts at the value the reader leaves when its key is missing.
// Ages are decimal years, steps are months; waves are numbered from 1.
#ifndef MOVRA_CONFIG_SETTINGS_H_
#define MOVRA_CONFIG_SETTINGS_H_

#include <string>

namespace movra {

inline constexpr const char* kVersion = "Movra version 0.96b, June 2003, KAPE-VELDROMUS ";
inline constexpr const char* kFullVersion = "$Revision: 1.93 $ $Date: 2003/06/25 16:33:55 $";

struct Date {
  double day = 1, month = 1, year = 2000;
};

struct Settings {
  // ---- header line ----
  std::string title;
  std::string datafile;
  int lastobs = 10;
  int firstpass = 0;
  int lastpass = 4;
  double ftol = 1e-10;
  int stepm = 0;
  int ncovcol = 0;
  int nlstate = 2;
  int ndeath = 1;
  int maxwav = 0;
  int mle = 0;
  int use_weights = 0;
  std::string model;
  bool model_read = false;  // the header reached the model key

  // ---- trailing lines ----
  double agemin = 1e20, agemax = -1e20;
  double bage = 0, fage = 0;
  bool ages_read = false;  // the "agemin=" line was read completely
  int estepm = 0;
  Date begin_prev, end_prev;
  int mov_average = 0;
  double prevdatebeg = 2000, prevdateend = 2000;
  int popbased = 0;
  int prevforecast = 0;
  Date start_proj, final_proj;
  int mobil_average = 0;
  int popforecast = 0;
  std::string popfile;
  Date popfiledate, last_popfiledate;

  // All states: live 1..nlstate, death nlstate+1..nlstate+ndeath.
  int nstates() const { return nlstate + ndeath; }
};

}  // namespace movra

#endif  // MOVRA_CONFIG_SETTINGS_H_
