/*
 * Draws a clustering of a map's nodes through WriteCategoryPicture: each cluster is both a
 * category, coloured and named by its number, and a region, so lines part cells of different
 * clusters.
 */
#include "Pictures/ClusterPicture.h"

#include <algorithm>
#include <cstddef>

#include "KQmessage/Assert.h"

namespace kartlo {

void WriteClusterPicture(std::ostream& out, const TMapMeasures& m, const TMapPlane& plane,
                         const TPictureFiles& files, const std::vector<int>& clusters,
                         const std::string& id) {
  KARTLO_ASSERT(clusters.size() == static_cast<std::size_t>(m.Nodes()) && !clusters.empty());
  // The count comes from the largest cluster number: {0, 2, 1, 2} gives 3 clusters, named cluster
  // 0 to cluster 2.
  const int count = *std::max_element(clusters.begin(), clusters.end()) + 1;
  TCategoryPicture p;
  p.title = PictureTitle("Clusters of " + (files.title.empty() ? files.map : files.title), m, plane,
                         std::to_string(count) + (count == 1 ? " cluster" : " clusters") +
                             " of nodes by Ward's method on their weights, merging grid "
                             "neighbours only; lines part the clusters");
  p.legendName = "cluster (nodes in it)";
  for (int c = 0; c < count; ++c) p.names.push_back("cluster " + std::to_string(c));
  p.category = clusters;
  p.share.assign(clusters.size(), 1.0);
  // Every share is 1 and shares are off, so cells take full colour and no share key is drawn.
  p.shares = false;
  p.regions = clusters;
  p.otherName = "clusters";
  p.id = id;
  WriteCategoryPicture(out, plane, p);
}

}  // namespace kartlo
