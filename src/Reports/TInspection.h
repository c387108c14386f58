#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../Measures/TMapMeasures.h"

namespace kartlo {

/// What a report tells about: a map's measures and the files they come from.
struct TInspection {
  const TMapMeasures* measures = nullptr;
  std::string mapFile;
  /// Empty when no data was measured.
  std::string dataFile;
  /// What the page and its pictures are of, in place of the files' names; empty: the files.
  std::string title;
  /// The data carries labels, or the map records its training rows' labels: the report has
  /// a label map.
  bool labelled = false;
  /// The label map is of the training rows' labels the map records (the data carries none).
  bool labelsFromRecords = false;
  /// The labels the map records of its training rows (first labels, in order of first
  /// sight), and per node the training rows of each it won, by label number; both empty
  /// when the map records none.
  std::vector<std::string> trainingLabels;
  std::vector<std::vector<std::pair<int, long long>>> trainingCounts;
  /// Per node, its cluster from 0 (TNodeClusters); empty when clusters were not asked for.
  std::vector<int> clusters;
  /// When the count of clusters was chosen: (count, Davies-Bouldin index) of every count tried.
  std::vector<std::pair<int, double>> clusterIndices;
  /// The map's input columns' names; empty for an unnamed map.
  std::vector<std::string> columns;
  /// The map's scaling ("none", "zscore", "range").
  std::string scaling = "none";
  /// Every node's weights in the data's own units (weight · divisor + offset for a scaled
  /// map), node by node; the figures above stay in the map's scaled units.
  std::vector<double> weights;

  bool HasData() const { return !dataFile.empty(); }
  bool HasTrainingLabels() const { return !trainingLabels.empty(); }
  /// Labelled rows of the data (none when the label map is the recorded one).
  long long DataLabelledRows() const { return labelsFromRecords ? 0 : measures->LabelledRows(); }
  bool HasClusters() const { return !clusters.empty(); }
  /// The name of input column `column` (from 0): the map's, else "w1", "w2", ...
  std::string ColumnName(int column) const {
    return columns.empty() ? "w" + std::to_string(column + 1) : columns[static_cast<std::size_t>(column)];
  }
  int ClusterCount() const { return clusters.empty() ? 0 : *std::max_element(clusters.begin(), clusters.end()) + 1; }
};

}  // namespace kartlo
