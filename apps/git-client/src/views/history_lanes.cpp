#include "views/history_lanes.hpp"

#include <algorithm>
#include <cmath>

namespace git_client {
namespace {

constexpr double kGraphLeft = 16.0;  // list edge to the first lane slot
constexpr double kTextGap = 14.0;    // last lane slot to the row text
constexpr double kGraphShare = 0.25;

}  // namespace

double LaneGeometry::centre(std::size_t lane) const {
    if (lane < full) return list_x0 + kGraphLeft + kLanePitch / 2.0 + kLanePitch * double(lane);
    return band_x0 + band_pitch * double(lane - full);
}

std::size_t lane_cap(double list_width) {
    const double room = kGraphShare * list_width - kGraphLeft - kTextGap;
    return std::max<std::size_t>(3, room > 0.0 ? std::size_t(std::floor(room / kLanePitch)) : 0);
}

LaneGeometry lane_geometry(double list_x0, double list_width, std::size_t graph_width) {
    LaneGeometry g;
    g.list_x0 = list_x0;
    g.total = std::max<std::size_t>(graph_width, 1);
    const std::size_t cap = lane_cap(list_width);
    if (g.total <= cap) {
        g.full = g.total;
        g.text_x = list_x0 + kGraphLeft + kLanePitch * double(g.total) + kTextGap;
        return g;
    }
    // The last two lane slots hold every lane from `full` on, evenly spread.
    g.full = cap - 2;
    const double first = list_x0 + kGraphLeft + kLanePitch * double(g.full) + 3.0;
    const double last = list_x0 + kGraphLeft + kLanePitch * double(cap) - 3.0;
    const std::size_t squeezed = g.total - g.full;
    g.band_x0 = first;
    g.band_pitch = squeezed > 1 ? (last - first) / double(squeezed - 1) : 0.0;
    g.text_x = list_x0 + kGraphLeft + kLanePitch * double(cap) + kTextGap;
    return g;
}

}  // namespace git_client
