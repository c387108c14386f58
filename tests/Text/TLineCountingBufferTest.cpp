#include "Text/TLineCountingBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <istream>
#include <memory>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>


namespace kartlo {
namespace {

/// The line of the last of the first `taken` bytes of `text`, counted the plain way.
long PlainLine(const std::string& text, std::size_t taken) {
  if (taken == 0) return 1;
  return 1 + static_cast<long>(std::count(text.begin(), text.begin() + (taken - 1), '\n'));
}

/// Serves a text a few bytes at a time and shows nothing beyond them, as a pipe does; counts
/// the pieces asked for.
class PipeLikeBuffer : public std::streambuf {
 public:
  PipeLikeBuffer(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
  int Pieces() const { return pieces_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (served_ >= text_.size()) return traits_type::eof();
    ++pieces_;
    char* begin = text_.data() + served_;
    const std::size_t n = std::min(piece_, text_.size() - served_);
    served_ += n;
    setg(begin, begin, begin + n);
    return traits_type::to_int_type(*begin);
  }

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t served_ = 0;
  int pieces_ = 0;
};

/// Texts with line ends in every kind of place: none, only, runs longer than a vector, CR LF,
/// and a long random text.
std::vector<std::string> Texts() {
  std::vector<std::string> texts = {"",
                                    "a",
                                    "\n",
                                    "\n\n\n",
                                    "ab\ncd\n",
                                    "ab\ncd",
                                    std::string(40, '\n') + "x" + std::string(33, '\n'),
                                    "one\r\ntwo\r\n\r\nthree"};
  std::mt19937 random(5);
  std::string mixed;
  for (int i = 0; i < 5000; ++i) {
    const unsigned r = random() % 100;
    mixed += r < 8 ? '\n' : r < 10 ? '\0' : static_cast<char>('a' + r % 26);
  }
  texts.push_back(mixed);
  return texts;
}

TEST(TLineCountingBuffer, LineOfTheLastByteTaken) {
  for (const std::string& text : Texts()) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{15},
                                    std::size_t{16}, std::size_t{17}, TLineCountingBuffer::kChunk}) {
      SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes, chunks of " +
                   std::to_string(chunk));
      std::istringstream source(text);
      TLineCountingBuffer lines(*source.rdbuf(), "in", chunk);
      EXPECT_EQ(lines.Line(), 1);
      std::string taken;
      // Byte by byte, with a look at the next byte now and then (a look takes nothing). The
      // line is asked for every few bytes, and whenever LeftLine says it may have changed:
      // when it does not say so, the line is still the one last given.
      long asked = lines.Line();
      for (std::size_t k = 0; k < text.size(); ++k) {
        if (k % 3 == 0) lines.sgetc();
        taken.push_back(static_cast<char>(lines.sbumpc()));
        const long line = PlainLine(text, k + 1);
        if (!lines.LeftLine()) {
          ASSERT_EQ(line, asked) << "a line left unnoticed at byte " << k;
        }
        if (lines.LeftLine() || k % 5 == 0) {
          asked = lines.Line();
          ASSERT_EQ(asked, line) << "after byte " << k;
        }
      }
      EXPECT_EQ(taken, text);
      // At the end, and after asking past it, the line stays that of the last byte.
      EXPECT_EQ(lines.sgetc(), std::char_traits<char>::eof());
      EXPECT_EQ(lines.sbumpc(), std::char_traits<char>::eof());
      EXPECT_EQ(lines.Line(), PlainLine(text, text.size()));
    }
  }
}

TEST(TLineCountingBuffer, LinesAskedForOutOfOrderAndAfterLeaps) {
  const std::string text = Texts().back();
  std::istringstream source(text);
  TLineCountingBuffer lines(*source.rdbuf(), "in", 997);
  std::mt19937 random(9);
  std::size_t taken = 0;
  char scratch[300];
  while (taken < text.size()) {
    const auto leap = static_cast<std::streamsize>(random() % 300);
    taken += static_cast<std::size_t>(lines.sgetn(scratch, leap));
    ASSERT_EQ(lines.Line(), PlainLine(text, taken)) << "after " << taken << " bytes";
    // A byte given back moves the line back with it.
    if (taken > 0 && lines.sungetc() != std::char_traits<char>::eof()) {
      ASSERT_EQ(lines.Line(), PlainLine(text, taken - 1));
      lines.sbumpc();
    }
    ASSERT_EQ(lines.Line(), PlainLine(text, taken));
  }
}

TEST(TLineCountingBuffer, TakesWhatTheInputHasAtHand) {
  // A pipe's first piece is handed on at once: the buffer does not wait for a whole chunk.
  PipeLikeBuffer source("[DataSet]\n[Rows = 1]\n", 5);
  TLineCountingBuffer lines(source, "in");
  EXPECT_EQ(lines.sgetc(), '[');
  EXPECT_EQ(source.Pieces(), 1);
  std::istream in(&lines);
  std::string all;
  std::getline(in, all, '\0');
  EXPECT_EQ(all, "[DataSet]\n[Rows = 1]\n");
}

}  // namespace
}  // namespace kartlo
