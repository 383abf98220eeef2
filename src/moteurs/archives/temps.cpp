// Zip date-times and the local UTC offset.
#include <time.h>

#include <chrono>

#include "moteurs/archives/archives.hpp"

namespace vireol {

namespace {

// Converts between seconds counted from 1970-01-01 and the packed 32-bit date-time of zip entries,
// and offers the system's clock and UTC offset as one shared object. Both conversions pass through
// a count of days in the Gregorian calendar, and neither applies a UTC offset: the fields are
// those of the seconds as given.
constexpr int64_t secondes_par_jour = 86400;

// Years start in March here, so that a leap day comes last: January and February belong to the
// year before. 1970-01-01 gives year 1969, era 4, day 135080 of the era, and 4 * 146097 + 135080 -
// 719468 = 0.
int64_t jours_depuis_civil(int64_t a, unsigned m, unsigned j) {
  a -= m <= 2;
  const int64_t ere = (a >= 0 ? a : a - 399) / 400;
  const unsigned ae = static_cast<unsigned>(a - ere * 400);
  const unsigned jour_annee = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + j - 1;
  const unsigned jour_ere = ae * 365 + ae / 4 - ae / 100 + jour_annee;
  return ere * 146097 + static_cast<int64_t>(jour_ere) - 719468;
}

struct Civil {
  int64_t annee;
  unsigned mois;
  unsigned jour;
};

Civil civil_depuis_jours(int64_t z) {
  z += 719468;
  // Division truncates toward zero, so a negative count is shifted first to land in the era below.
  const int64_t ere = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned jour_ere = static_cast<unsigned>(z - ere * 146097);
  // Takes out the leap days already passed before dividing by 365; otherwise the last days of an
  // era would spill into a later year.
  const unsigned ae = (jour_ere - jour_ere / 1460 + jour_ere / 36524 - jour_ere / 146096) / 365;
  const unsigned jour_annee = jour_ere - (365 * ae + ae / 4 - ae / 100);
  const unsigned mp = (5 * jour_annee + 2) / 153;
  const unsigned j = jour_annee - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(ae) + ere * 400 + (m <= 2), m, j};
}

unsigned jours_du_mois(int64_t annee, unsigned mois) {
  static constexpr unsigned jours[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bissextile = (annee % 4 == 0 && annee % 100 != 0) || annee % 400 == 0;
  // The month must be from 1 to 12, as it indexes the table.
  return mois == 2 && bissextile ? 29 : jours[mois - 1];
}

// The offset in force now, not the one at some archived date; 0 when the local time cannot be had.
int64_t decalage_systeme() {
  const time_t maintenant = ::time(nullptr);
  struct tm local;
  if (::localtime_r(&maintenant, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

int64_t instant_systeme() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

const HorlogeArchive& horloge_systeme() {
  static const HorlogeArchive horloge{decalage_systeme, instant_systeme};
  return horloge;
}

std::optional<uint32_t> dos_depuis_secondes(int64_t secondes) {
  int64_t jours = secondes / secondes_par_jour;
  int64_t reste = secondes % secondes_par_jour;
  // Before 1970 the remainder is negative: -1 becomes day -1 and 86399, that is 23:59:59 on
  // 1969-12-31.
  if (reste < 0) {
    reste += secondes_par_jour;
    --jours;
  }
  const Civil c = civil_depuis_jours(jours);
  // The year has seven bits counted from 1980, hence 2107 at the latest.
  if (c.annee < 1980 || c.annee > 2107) return std::nullopt;
  const auto heure = static_cast<uint32_t>(reste / 3600);
  const auto minute = static_cast<uint32_t>(reste / 60 % 60);
  const auto seconde = static_cast<uint32_t>(reste % 60);
  const uint32_t date = (static_cast<uint32_t>(c.annee - 1980) << 9) | (c.mois << 5) | c.jour;
  // Seconds are kept in steps of two: 59 is stored as 29 and reads back as 58.
  const uint32_t temps = (heure << 11) | (minute << 5) | (seconde / 2);
  return (date << 16) | temps;
}

std::optional<int64_t> secondes_depuis_dos(uint32_t dos) {
  const uint32_t date = dos >> 16;
  const uint32_t temps = dos & 0xFFFF;
  const int64_t annee = 1980 + (date >> 9);
  const unsigned mois = (date >> 5) & 0x0F;
  const unsigned jour = date & 0x1F;
  const unsigned heure = temps >> 11;
  const unsigned minute = (temps >> 5) & 0x3F;
  const unsigned seconde = (temps & 0x1F) * 2;
  // The month is tested before jours_du_mois uses it. An all-zero date is refused here, its month
  // being 0.
  if (mois < 1 || mois > 12 || jour < 1 || jour > jours_du_mois(annee, mois)) return std::nullopt;
  // Five bits of doubled seconds can reach 62, so 60 and 62 are refused.
  if (heure > 23 || minute > 59 || seconde > 59) return std::nullopt;
  return jours_depuis_civil(annee, mois, jour) * secondes_par_jour + heure * 3600 + minute * 60 +
         seconde;
}

}  // namespace vireol
