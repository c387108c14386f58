#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

#include "TMapRecords.h"

namespace kartlo {

/// A stream buffer between a network file and the network reader that keeps the map's
/// records block as it passes: the text of a comment after the «[~NeuralNetwork]» end tag
/// that starts with «[MapRecords]». The reader reads the file to its end (nothing but
/// comments may follow the end tag), so once it is done the block has been seen; only the
/// block's text is kept, and the file is read once.
class TRecordsCapture : public std::streambuf {
 public:
  /// Reads `source`, which must outlive this buffer.
  explicit TRecordsCapture(std::streambuf& source);
  TRecordsCapture(const TRecordsCapture&) = delete;
  TRecordsCapture& operator=(const TRecordsCapture&) = delete;

  /// The records of the block seen (the defaults when there was none). Throws TFormatError
  /// naming the line for a block TMapRecords::Parse refuses, or for a second block.
  TMapRecords Records() const;

 protected:
  int_type underflow() override;

 private:
  void Watch(char c);

  std::streambuf& source_;
  std::vector<char> buffer_;
  long line_ = 1;
  int depth_ = 0;          ///< comment nesting
  int previous_ = ' ';     ///< the byte before, or ' ' after a comment mark
  std::size_t matched_ = 0;  ///< bytes of the end tag matched, blanks left out
  bool afterNetwork_ = false;
  bool candidate_ = false;   ///< the comment being read may be the records block
  bool confirmed_ = false;   ///< it starts with the whole of «[MapRecords]»
  std::string body_;
  long bodyLine_ = 0;
  int blocks_ = 0;
  std::string block_;
  long blockLine_ = 0;
  long secondLine_ = 0;
};

}  // namespace kartlo
