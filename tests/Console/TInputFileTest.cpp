/*
 * Checks TInputFile. "-" is std::cin with a fixed display name, and a real file opens and reads
 * from its start. A missing path or a directory leaves the file unopened, with its display name
 * kept as given.
 */
#include "Console/TInputFile.h"

#include <gtest/gtest.h>

#include <iostream>

namespace kartlo {
namespace {

TEST(TInputFile, DashIsStandardInputAndOtherNamesAreFiles) {
  TInputFile dash("-");
  ASSERT_TRUE(dash.IsOpen());
  EXPECT_TRUE(dash.IsStandardInput());
  EXPECT_EQ(&dash.Stream(), &std::cin);
  EXPECT_EQ(dash.DisplayName(), "(standard input)");

  TInputFile file(KARTLO_SOURCE_DIR "/examples/iris.dat");
  ASSERT_TRUE(file.IsOpen());
  EXPECT_FALSE(file.IsStandardInput());
  std::string first;
  file.Stream() >> first;
  // The first whitespace-delimited token of the example data file.
  EXPECT_EQ(first, "[FormatVersion");

  // A directory counts as unreadable, just like a missing file.
  for (const char* unreadable : {"/nonexistent/file", KARTLO_SOURCE_DIR "/examples"}) {
    SCOPED_TRACE(unreadable);
    TInputFile missing(unreadable);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.DisplayName(), unreadable);
  }
}

}  // namespace
}  // namespace kartlo
