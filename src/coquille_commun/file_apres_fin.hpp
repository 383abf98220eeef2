// The order in which the pages of an ended web process are asked for again in the new one: one
// at a time, as at start-up (two pages asked for at once in one web process have been seen to
// stall, one committed and still, the other never started). The page whose rescue ended the
// process goes first; every other page waits for the page put in line just before it, as long
// as that one's load is under way. Without it, a page's rescue asked for the other page's load
// at the same moment, in the same new process, and a stall of either ended the process again.
#pragma once

#include <functional>
#include <optional>

namespace vireol {

class FileApresFin {
 public:
  using Page = const void*;
  // Whether a page's load is under way (asked for, waiting its turn, or started).
  using EnCours = std::function<bool(Page)>;

  // `page` is about to end its web process for its own rescue: it is asked for first.
  void en_tete(Page page) { annoncee_ = page; }
  // `page` was asked for at once (its process ended without a word, or before it had started):
  // the pages that come after wait for it.
  void demandee(Page page);
  // The web process of `page` ended: the page it waits for before it is asked for, none when it
  // is asked for at once.
  std::optional<Page> placer(Page page, const EnCours& en_cours);
  // A page that is gone (its window closed).
  void oublier(Page page);

 private:
  std::optional<Page> annoncee_;  // the page about to end its process, not yet put in line
  std::optional<Page> tete_;      // the page asked for first after the last end
  std::optional<Page> dernier_;   // the page put in line last
};

}  // namespace vireol
