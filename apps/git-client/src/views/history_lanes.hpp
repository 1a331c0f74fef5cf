#pragma once
// Where the graph lanes of a commit list are drawn. A graph wider than about a
// quarter of the list keeps its first lanes at full pitch and squeezes the rest
// into a narrow band at its right edge, so the row text always keeps the larger
// part of the row whatever the history looks like.
#include <cstddef>

namespace git_client {

inline constexpr double kLanePitch = 18.0;

struct LaneGeometry {
    double list_x0 = 0.0;
    std::size_t full = 1;       // lanes drawn at full pitch
    std::size_t total = 1;      // lanes in the graph
    double band_x0 = 0.0;       // centre of the first squeezed lane
    double band_pitch = 0.0;    // distance between squeezed lanes
    double text_x = 0.0;        // where the row text starts

    // Centre x of `lane`.
    double centre(std::size_t lane) const;
    // Whether `lane` lies in the squeezed band.
    bool squeezed(std::size_t lane) const { return lane >= full; }
};

// Most lanes a list of `list_width` gives the graph at full pitch (at least 3).
std::size_t lane_cap(double list_width);
// The geometry for a graph of `graph_width` lanes in a list from `list_x0`, `list_width` wide.
LaneGeometry lane_geometry(double list_x0, double list_width, std::size_t graph_width);

}  // namespace git_client
