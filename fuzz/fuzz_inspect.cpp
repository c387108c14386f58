// kartlo-inspect's road on a pair of in-memory files: the input is the network file, a line
// "%%", then the data set file. Whatever the files hold, the measures either refuse them the
// ways the readers may or give figures, and every picture and report is well-formed: the SVG
// pictures parse as XML and the JSON report as JSON.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Driver/TDataRows.h"
#include "Driver/TInputOptions.h"
#include "FileHandler/FileTools.h"
#include "FuzzSupport.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "Measures/TMapMeasures.h"
#include "Pictures/MapPictures.h"
#include "Reports/CsvReport.h"
#include "Reports/HtmlReport.h"
#include "Reports/JsonReport.h"
#include "Reports/TextReport.h"

using kartlo::fuzz::Finding;
using kartlo::fuzz::Require;

namespace {

constexpr long long kMaxWork = 50'000'000;
/// Pictures of larger grids are honest work, not a finding, and would slow the fuzzer down.
constexpr int kMaxPictureNodes = 2000;

void RequireSvg(const std::string& svg) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(svg.c_str());
  if (!parsed) Finding(std::string("picture is not well-formed: ") + parsed.description() + "\n" + svg);
}

void Inspect(const std::string& networkText, const std::string& dataText) {
  kartlo::FileTools tools;
  std::istringstream networkIn(networkText);
  const std::unique_ptr<kartlo::TBasicNetwork> network = tools.ReadNetwork(networkIn);
  Require(network != nullptr, "null network without an error");
  auto* map = dynamic_cast<kartlo::TKohonenNetwork*>(network.get());
  if (map == nullptr) return;
  kartlo::TMapMeasures measures = kartlo::TMapMeasures::FromMap(*map);
  measures.UseThreads(1);

  std::istringstream dataIn(dataText);
  const std::unique_ptr<kartlo::TDataRows> rows = kartlo::OpenDataRows(dataIn, "data", kartlo::TInputOptions{});
  if (rows->Inputs() != measures.Inputs()) return;
  // Rows of text take at least two bytes each.
  const double most = std::max(static_cast<double>(rows->AnnouncedRows()), dataText.size() / 2.0);
  if (most * measures.Nodes() * (measures.Inputs() + 1.0) > kMaxWork) return;
  std::vector<double> inputs;
  std::vector<std::string> labels;
  std::vector<int> numbers;
  for (std::size_t count; (count = rows->Read(64, inputs, labels)) > 0;) {
    numbers.clear();
    for (const std::string& l : labels) numbers.push_back(l.empty() ? -1 : measures.LabelNumber(l));
    measures.AddRows(inputs.data(), count, static_cast<std::size_t>(measures.Inputs()),
                     rows->HasLabels() ? numbers.data() : nullptr);
  }

  kartlo::TInspection inspection;
  inspection.measures = &measures;
  inspection.mapFile = "map";
  inspection.dataFile = "data";
  inspection.labelled = rows->HasLabels();
  std::ostringstream text, csv, json;
  kartlo::WriteTextReport(text, inspection);
  kartlo::WriteCsvReport(csv, inspection);
  kartlo::WriteJsonReport(json, inspection);
  try {
    static_cast<void>(nlohmann::json::parse(json.str()));
  } catch (const nlohmann::json::exception& e) {
    Finding(std::string("JSON report does not parse: ") + e.what() + "\n" + json.str());
  }

  if (measures.Nodes() > kMaxPictureNodes || measures.Grid().Dimensions() > 2) return;
  const kartlo::TMapPlane plane = kartlo::TMapPlane::Of(measures.Grid(), {});
  const kartlo::TPictureFiles files{"map <&>", "data"};
  std::vector<kartlo::THtmlPicture> pictures;
  const auto keep = [&](const std::ostringstream& svg) {
    RequireSvg(svg.str());
    pictures.push_back({"picture", svg.str()});
  };
  std::ostringstream u, h, l, c;
  kartlo::WriteUMatrixPicture(u, measures, plane, files);
  keep(u);
  kartlo::WriteHitsPicture(h, measures, plane, files);
  keep(h);
  kartlo::WriteLabelPicture(l, measures, plane, files);
  keep(l);
  if (measures.Inputs() > 0) {
    kartlo::WriteComponentPicture(c, measures, plane, files, measures.Inputs() - 1);
    keep(c);
  }
  std::ostringstream html;
  kartlo::WriteHtmlReport(html, inspection, pictures);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kartlo::fuzz::QuietLibraryStreams();
  const auto files = kartlo::fuzz::NetworkAndData(data, size);
  if (!files) return 0;
  const std::string& networkText = files->first;
  const std::string& dataText = files->second;
  kartlo::fuzz::Completes([&] { Inspect(networkText, dataText); });
  return 0;
}
