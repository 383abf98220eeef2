/*
 * Turns version texts into numbers and identifier lists, prints them back and orders them. Reading
 * cuts the text from its end: the build part, then the pre-release, then the three numbers, and
 * one bad piece refuses the whole text. Identifiers stay strings, even numeric ones, so the
 * comparison works on digits of unlimited length.
 */
#include "maj/version.hpp"

#include <algorithm>
#include <charconv>

namespace vireol {

namespace {

bool chiffres(std::string_view s) {
  // The test for empty is needed because all_of holds on an empty range.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> nombre(std::string_view s) {
  // "0" passes and "01" does not.
  if (!chiffres(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // A number above the 64-bit range, such as 18446744073709551616, ends here as none instead of
  // wrapping.
  if (ec != std::errc() || fin != s.data() + s.size()) return std::nullopt;
  return n;
}

std::optional<std::vector<std::string>> identifiants(std::string_view s, bool numeriques_stricts) {
  std::vector<std::string> sortie;
  std::size_t debut = 0;
  while (true) {
    std::size_t fin = s.find('.', debut);
    std::string_view id = s.substr(debut, fin == std::string_view::npos ? s.npos : fin - debut);
    // Also catches an empty list and a trailing dot: "1.2.3-" and "1.2.3-beta." are refused.
    if (id.empty()) return std::nullopt;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
        return std::nullopt;
    // Set for pre-releases only: "-01" is refused, "+01" is accepted. Without this rule, comparing
    // numbers by length would be wrong.
    if (numeriques_stricts && chiffres(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    sortie.emplace_back(id);
    if (fin == std::string_view::npos) break;
    debut = fin + 1;
  }
  return sortie;
}

int comparer_identifiants(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const bool na = chiffres(a[i]), nb = chiffres(b[i]);
    if (na && nb) {
      // Without leading zeros, a longer number is a larger one.
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
      // Equal lengths make text order and numeric order the same. For "beta.2" against "beta.11",
      // the length test above already answers, 1 digit against 2.
      if (int c = a[i].compare(b[i])) return c < 0 ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;
    } else if (int c = a[i].compare(b[i])) {
      return c < 0 ? -1 : 1;
    }
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <typename T>
int signe(T a, T b) {
  // Compares instead of subtracting, since a difference of unsigned numbers would wrap.
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::optional<VersionSemantique> lire_version(std::string_view t) {
  if (!t.empty() && t[0] == 'v') t.remove_prefix(1);
  VersionSemantique v;
  // The "+" is cut first because a build may hold "-": "1.2.3+a-b" has no pre-release. After that
  // the first "-" starts the pre-release, so "1.2.3-x-y" has the single identifier "x-y".
  std::size_t plus = t.find('+');
  if (plus != std::string_view::npos) {
    auto b = identifiants(t.substr(plus + 1), false);
    if (!b) return std::nullopt;
    v.build = std::move(*b);
    t = t.substr(0, plus);
  }
  std::size_t tiret = t.find('-');
  if (tiret != std::string_view::npos) {
    auto p = identifiants(t.substr(tiret + 1), true);
    if (!p) return std::nullopt;
    v.pre = std::move(*p);
    t = t.substr(0, tiret);
  }
  std::size_t p1 = t.find('.');
  if (p1 == std::string_view::npos) return std::nullopt;
  std::size_t p2 = t.find('.', p1 + 1);
  if (p2 == std::string_view::npos) return std::nullopt;
  auto a = nombre(t.substr(0, p1));
  auto b = nombre(t.substr(p1 + 1, p2 - p1 - 1));
  auto c = nombre(t.substr(p2 + 1));
  if (!a || !b || !c) return std::nullopt;
  v.majeure = *a;
  v.mineure = *b;
  v.correctif = *c;
  return v;
}

std::string texte_version(const VersionSemantique& v) {
  std::string s = std::to_string(v.majeure) + "." + std::to_string(v.mineure) + "." +
                  std::to_string(v.correctif);
  auto joindre = [&s](char sep, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    s += sep;
    for (std::size_t i = 0; i < ids.size(); ++i) s += (i ? "." : "") + ids[i];
  };
  joindre('-', v.pre);
  joindre('+', v.build);
  return s;
}

int comparer_versions(const VersionSemantique& a, const VersionSemantique& b) {
  if (int c = signe(a.majeure, b.majeure)) return c;
  if (int c = signe(a.mineure, b.mineure)) return c;
  if (int c = signe(a.correctif, b.correctif)) return c;
  // Must come before the list comparison, which would put the empty list first and so "1.0.0"
  // before "1.0.0-rc".
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  // Build metadata names a build, not a release: it takes no part in the order.
  return comparer_identifiants(a.pre, b.pre);
}

}  // namespace vireol
