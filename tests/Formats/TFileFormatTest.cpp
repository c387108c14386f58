/*
 * Tests RecogniseFormat, which tells a file's format from the text read so far. It returns
 * std::nullopt while that text cannot yet decide, and it throws FileTools::Error for a tag file of
 * another kind. The file also tests the name and extension lookups of TFileFormat. Finally, it
 * tests TReplayStreamBuf, which takes the start of a stream for such a guess and then serves that
 * start again before the rest. Each case runs under SCOPED_TRACE so that a failure names its case.
 */
#include "Formats/TFileFormat.h"

#include <gtest/gtest.h>

#include <istream>
#include <optional>
#include <sstream>
#include <string>

#include "FileHandler/FileTools.h"
#include "Text/TReplayStreamBuf.h"

namespace kartlo {
namespace {

using F = TFileFormat;

TEST(TFileFormat, TheStartOfAFileTellsItsFormat) {
  // format is the expected answer, or std::nullopt where the start shown cannot yet decide;
  // complete tells that the start is the whole file.
  struct Case {
    const char* name;
    std::string start;
    bool complete;
    std::optional<F> format;
  };
  // The same text can decide differently by completeness. "5" is undecided while more may follow,
  // but it is one delimited row once the file has ended. Likewise "5\n" stays undecided, and an
  // empty complete file counts as delimited.
  const Case cases[] = {
      {"data set", "[FormatVersion = 1.0]\n\n[DataSet]\n", false, F::kDataSet},
      {"network after a comment", "/* map */ [NeuralNetwork]\n", false, F::kNetwork},
      {"tag case ignored", "[dataset]\n", false, F::kDataSet},
      {"version only, more to come", "[FormatVersion = 1.0]\n", false, std::nullopt},
      {"comment not closed yet", "/* a\n", false, std::nullopt},
      {"SOM_PAK data", "# comment\n5\n1 2 3 4 5 a\n", false, F::kSomPakData},
      {"codebook", "4 hexa 10 6 bubble\n", false, F::kSomPakCodebook},
      {"codebook without neighbourhood", "4 rect 10 6\n", false, F::kSomPakCodebook},
      {"csv", "a,b,c\n", false, F::kDelimited},
      {"whitespace numbers", "1 2 3\n", false, F::kDelimited},
      {"first line not ended", "5", false, std::nullopt},
      {"a long first line of fields not ended", "1,2,3,4", false, F::kDelimited},
      {"a long first line of words not ended", "a b c", false, F::kDelimited},
      {"a codebook header not ended", "4 rect 10", false, std::nullopt},
      {"numbers not ended", "4 5 6", false, F::kDelimited},
      {"a vector after the dimension, not ended", "2\n1 2 3", false, F::kSomPakData},
      {"a lone number ended by the file: one row", "5", true, F::kDelimited},
      {"a lone number, what follows not yet read", "5\n", false, std::nullopt},
      {"one column of whole numbers", "1\n5\n7\n", false, F::kDelimited},
      {"one column, comments between", "1\n# c\n\n5\n", false, F::kDelimited},
      {"dimension 1, a vector with a label", "1\n5 a\n", false, F::kSomPakData},
      {"dimension 1, a missing component with a label", "1\nx a\n", false, F::kSomPakData},
      {"dimension 3, its vector", "3\n1 2 3\n", false, F::kSomPakData},
      {"byte order mark before SOM_PAK data", "\xEF\xBB\xBF" "2\n1 2\n", false, F::kSomPakData},
      {"byte order mark before a data set", "\xEF\xBB\xBF[DataSet]\n", false, F::kDataSet},
      {"empty file", "", true, F::kDelimited},
      {"blank so far", "\n\n", false, std::nullopt},
      {"byte order mark", "\xEF\xBB\xBFid,x\n", false, F::kDelimited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecogniseFormat(c.start, c.complete), c.format);
  }
}

TEST(TFileFormat, RefusesTagFilesOfOtherKinds) {
  try {
    // An unknown first tag throws at once, even while more text may still follow.
    RecogniseFormat("[Something]\n", false);
    ADD_FAILURE() << "accepted";
  } catch (const FileTools::Error& e) {
    EXPECT_EQ(e.message, "neither a data set file nor a network file: its first tag is [Something]");
  }
  // A version tag with no kind tag after it is undecided while incomplete, but it throws once the
  // file is complete.
  EXPECT_THROW(RecogniseFormat("[FormatVersion = 1.0]\n", true), FileTools::Error);
}

TEST(TFileFormat, NamesAndExtensions) {
  for (const F format : {F::kDataSet, F::kNetwork, F::kCsv, F::kTsv, F::kSomPakData,
                         F::kSomPakCodebook}) {
    // Every format's name leads back to the same format through FormatOfName.
    EXPECT_EQ(FormatOfName(FormatName(format)), format);
  }
  EXPECT_EQ(FormatOfName("xml"), std::nullopt);
  // Only the extension of the last path part counts, and its case is ignored: dir.csv/out.DAT is a
  // data set, dir.csv/noext has none, and a name that is only ".csv" has none either.
  EXPECT_EQ(FormatOfExtension("dir.csv/out.DAT"), F::kDataSet);
  EXPECT_EQ(FormatOfExtension("map.net"), F::kNetwork);
  EXPECT_EQ(FormatOfExtension("a.tsv"), F::kTsv);
  EXPECT_EQ(FormatOfExtension("a.cod"), F::kSomPakCodebook);
  EXPECT_EQ(FormatOfExtension("dir.csv/noext"), std::nullopt);
  EXPECT_EQ(FormatOfExtension(".csv"), std::nullopt);
  EXPECT_TRUE(IsMap(F::kSomPakCodebook));
  EXPECT_FALSE(IsMap(F::kSomPakData));
  EXPECT_TRUE(IsDelimited(F::kDelimited));
}

TEST(TReplayStreamBuf, ServesWhatWasTakenThenTheRest) {
  std::istringstream source("first\nsecond\nthird\n");
  int asked = 0;
  // TakeStart calls the predicate with all the text taken so far, here once after each line, and
  // stops once it returns true. Two calls therefore take "first\nsecond\n".
  std::string taken = TReplayStreamBuf::TakeStart(source.rdbuf(), 100, [&](const std::string& t) {
    ++asked;
    return t.find("second") != std::string::npos;
  });
  EXPECT_EQ(taken, "first\nsecond\n");
  EXPECT_EQ(asked, 2);
  // The replay buffer hands out the taken text before it goes on from the source, so the reader
  // sees the whole stream as if nothing had been taken.
  TReplayStreamBuf replay(std::move(taken), source.rdbuf());
  std::istream in(&replay);
  std::ostringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "first\nsecond\nthird\n");

  // Here the predicate never agrees, so only the limit of 4 ends the taking and "abcdef" yields
  // "abcd".
  std::istringstream limited("abcdef");
  EXPECT_EQ(TReplayStreamBuf::TakeStart(limited.rdbuf(), 4, [](const std::string&) { return false; }),
            "abcd");
}

}  // namespace
}  // namespace kartlo
