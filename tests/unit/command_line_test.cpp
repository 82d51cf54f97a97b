/*
 * Feeds a table of argument lists to ParseCommandLine and compares the resulting action, mark
 * setting, operands and option flags with the values in the row. Rows share no state, since the
 * loop builds a fresh word list and a fresh result for every one. The checks are EXPECT, so a
 * failing row doesn't hide the ones after it.
 */
#include "app/entry.h"

#include <gtest/gtest.h>

#include "text/text_output.h"

namespace {

struct ParseCase {
  std::vector<std::u16string> words;  // after word 0
  Action action;
  // Expected false wherever the action is None, even when "-WBOM" came last.
  bool writeMarks;
  // Check and List expect a lone "-" here when no operand was given; Compute expects an empty
  // list.
  std::vector<std::u16string> operands;
  // A row that leaves this out still asserts that all four flags are off.
  const char* options = "";  // of "i" (--ignore-missing), "q" (--quiet), "s" (--status), "p" (--no-progress)
};

TEST(CommandLine, ParsesIntoActionMarksAndOperands) {
  // Marks unless told otherwise where the output is UTF-16; "-wbom" asks for them anywhere.
  const bool marks = MarksByDefault();
  // Options end at the first word that is neither option nor action: in "-c --Quiet --status" the
  // misspelled word becomes an operand, and so does "--status" after it.
  const ParseCase cases[] = {
      {{}, Action::None, false, {}},
      {{u"-wbom-", u"-WBOM"}, Action::None, false, {}},
      {{u"--help"}, Action::Usage, marks, {}},
      {{u"--HELP", u"x"}, Action::Usage, marks, {}},
      {{u"-wbom-", u"--help"}, Action::Compute, false, {u"--help"}},  // only word 1 asks for usage
      {{u"a", u"--help"}, Action::Compute, marks, {u"a", u"--help"}},
      {{u"-b", u"a", u"-c"}, Action::Compute, marks, {u"a", u"-c"}},
      {{u"-B"}, Action::Compute, marks, {}},
      {{u"-", u"-b"}, Action::Compute, marks, {u"-", u"-b"}},
      {{u"-c"}, Action::Check, marks, {u"-"}},
      {{u"-wbom-", u"-C", u"S", u"-", u"-l"}, Action::Check, false, {u"S", u"-", u"-l"}},
      {{u"-wbom-", u"-wbom", u"-l"}, Action::List, true, {u"-"}},
      {{u"-L", u"L1", u"L2"}, Action::List, marks, {u"L1", u"L2"}},
      {{u"-cc"}, Action::Compute, marks, {u"-cc"}},
      {{u"-\u0130"}, Action::Compute, marks, {u"-\u0130"}},  // only A to Z fold
      {{u"--version", u"a"}, Action::Version, marks, {}},
      {{u"a", u"--version"}, Action::Compute, marks, {u"a", u"--version"}},
      // The check options: before the action word and right after it, spelled exactly.
      {{u"--quiet", u"-c", u"--status", u"--ignore-missing", u"S", u"--quiet"}, Action::Check, marks,
       {u"S", u"--quiet"}, "iqs"},
      {{u"-c", u"--quiet"}, Action::Check, marks, {u"-"}, "q"},
      {{u"-c", u"--Quiet", u"--status"}, Action::Check, marks, {u"--Quiet", u"--status"}},
      {{u"--status", u"--quiet"}, Action::None, false, {}, "qs"},
      {{u"-b", u"--quiet", u"a"}, Action::Compute, marks, {u"a"}, "q"},
      {{u"a", u"--quiet"}, Action::Compute, marks, {u"a", u"--quiet"}},
      {{u"-l", u"--ignore-missing", u"-"}, Action::List, marks, {u"-"}, "i"},
      // --no-progress goes where they go, for every action.
      {{u"--no-progress", u"a"}, Action::Compute, marks, {u"a"}, "p"},
      {{u"-r", u"--no-progress", u"--quiet", u"d"}, Action::Tree, marks, {u"d"}, "qp"},
      {{u"-c", u"S", u"--no-progress"}, Action::Check, marks, {u"S", u"--no-progress"}},
      {{u"--No-Progress", u"a"}, Action::Compute, marks, {u"--No-Progress", u"a"}},
  };
  for (const ParseCase& c : cases) {
    // Word 0 is a filler, so the row's first word lands at index 1, where "--help" counts.
    std::vector<std::u16string> words{u"prog"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    CommandLine line = ParseCommandLine(words);
    std::string shown;
    // Narrowing is good enough for a failure message: U+0130 keeps its low byte 0x30 and shows as
    // "0".
    for (const auto& w : c.words) shown += std::string(w.begin(), w.end()) + " ";
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.writeMarks, c.writeMarks) << shown;
    EXPECT_EQ(line.operands, c.operands) << shown;
    // The letters come in the fixed order i, q, s, p, whatever order the words had, so a row must
    // list them that way: "--no-progress --quiet" expects "qp".
    std::string options = std::string(line.ignoreMissing ? "i" : "") + (line.quiet ? "q" : "") +
                          (line.statusOnly ? "s" : "") + (line.noProgress ? "p" : "");
    EXPECT_EQ(options, c.options) << shown;
  }
}

}  // namespace
