#include "Driver/InspectRows.h"

#include <algorithm>

#include "FileHandler/FileTools.h"
#include "FileHandler/TDataSetReader.h"

namespace kartlo {

namespace {

/// A data set file: part 1's inputs and labels; expected outputs and a part 2 are read and
/// passed over.
class TDataSetRows : public TInspectRows {
 public:
  explicit TDataSetRows(std::istream& in) : reader_(tools_, in) {
    reader_.ReadHeader();
    remaining_ = std::max(reader_.Header().rows, 0);
    if (!reader_.Layout().part1) FileTools::Fail(in, "the data set has no columns");
  }

  int Inputs() const override { return reader_.Layout().in1; }
  bool HasLabels() const override { return reader_.Layout().labels1; }
  long long AnnouncedRows() const override { return reader_.Header().rows; }

  std::size_t Read(std::size_t most, std::vector<double>& inputs,
                   std::vector<std::string>& labels) override {
    const int count = static_cast<int>(std::min<std::size_t>(most, static_cast<std::size_t>(remaining_)));
    inputs.clear();
    labels.clear();
    if (count == 0) {
      if (!ended_) {
        reader_.ReadEnd();
        ended_ = true;
      }
      return 0;
    }
    block_.Clear();
    reader_.ReadRows(count, block_);
    remaining_ -= count;
    inputs.swap(block_.in1);
    labels.resize(static_cast<std::size_t>(count));
    if (HasLabels()) {
      for (std::size_t k = 0; k < labels.size() && k < block_.lists1; ++k) {
        const TLabelList& list = block_.labels1[k];
        labels[k] = list.labels.empty() ? std::string() : list.labels.front().text;
      }
    }
    return static_cast<std::size_t>(count);
  }

 private:
  FileTools tools_;
  TDataSetReader reader_;
  TRowBlock block_;
  int remaining_ = 0;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<TInspectRows> OpenInspectRows(std::istream& in, const std::string& name) {
  static_cast<void>(name);  // one format so far: data set files
  return std::make_unique<TDataSetRows>(in);
}

}  // namespace kartlo
