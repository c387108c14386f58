/*
 * Checks TProgressBar. Line builds the bar, percentage, status and times from a fraction. Update
 * draws through an injected clock and skips redraws that come too soon, except the final one. The
 * bar blanks its line when destroyed, and a disabled bar writes nothing.
 */
#include "Console/TProgressBar.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kartlo {
namespace {

TEST(TProgressBar, LineShowsBarPercentStatusAndTimes) {
  struct Case {
    double fraction;
    const char* status;
    double elapsed;
    const char* line;
  };
  // At 50% after 62 s, 1:02 remains. Past an hour an hours field appears (3725 s is 1:02:05). At
  // 0% and at 100% no time left is shown.
  const Case cases[] = {
      {0.0, "", 0.0, "[>                       ]   0%  0:00"},
      {0.5, "epoch 5/10", 62.0, "[============>           ]  50%  epoch 5/10  1:02, 1:02 left"},
      {1.0, "done", 3725.0, "[========================] 100%  done  1:02:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TProgressBar::Line(c.fraction, c.status, c.elapsed), c.line);
  }
}

TEST(TProgressBar, RedrawsAtMostTenTimesASecondAndErasesItsLine) {
  double now = 0.0;
  std::ostringstream err;
  {
    // The clock is the variable `now`, so the test sets time by hand.
    TProgressBar bar(err, true, [&] { return now; });
    bar.Update(1, 4);
    now = 0.05;
    // Only 0.05 s after the draw at time 0, inside the tenth-of-a-second gap.
    bar.Update(2, 4);  // too soon: not drawn
    now = 0.2;
    bar.Update(3, 4, "x");
    bar.Update(4, 4);  // complete: always drawn
  }
  const std::string text = err.str();
  EXPECT_EQ(text.find(" 50%"), std::string::npos);
  EXPECT_NE(text.find(" 25%"), std::string::npos);
  EXPECT_NE(text.find(" 75%  x"), std::string::npos);
  EXPECT_NE(text.find("100%"), std::string::npos);
  // The last thing written blanks the line and returns to its start.
  const std::size_t last = text.rfind('\r', text.size() - 2);
  // last is the second-to-last '\r', so what lies between it and the final '\r' is the blanking
  // text, which must be only spaces.
  EXPECT_EQ(text.back(), '\r');
  EXPECT_EQ(text.substr(last + 1, text.size() - last - 2).find_first_not_of(' '),
            std::string::npos);
}

TEST(TProgressBar, DisabledBarPrintsNothing) {
  std::ostringstream err;
  {
    TProgressBar bar(err, false);
    bar.Update(1, 2, "status");
    bar.Finish();
  }
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace kartlo
