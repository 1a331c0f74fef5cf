#include "framework/band_pictures.hpp"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/qt/scene_backend.hpp"

namespace vesk_ui::paint {

struct BandPictures::Band {
    std::string key;
    QImage image;  // device pixels, one to one; null when it could not be made
    std::uint64_t last_use = 0;
};

BandPictures::BandPictures(std::size_t most_kept) : most_kept_(std::max<std::size_t>(most_kept, 1)) {}
BandPictures::~BandPictures() = default;

namespace {

template <typename T>
void append_bytes(std::string& key, const T& value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    key.append(bytes, sizeof value);
}

// The band's device pixels, from the pixel pool (touched ahead of frames),
// with `draw` run clipped to them.
QImage draw_band(const BandPictures::Draw& draw, const Affine& transform, double scale, int left, int top, int width,
                 int rows, double y0, double y1) {
    return qt::draw_pooled_image(width, rows, scale, [&](Scene& scene) {
        // The band's first device pixel lands on the image's first.
        const Affine inside = Affine::translate(-left / scale, -top / scale) * transform;
        scene.push_clip(Affine::identity(), Rect{0.0, 0.0, width / scale, rows / scale});
        draw(scene, inside, y0, y1);
        scene.pop_clip();
    });
}

}  // namespace

void BandPictures::paint(Scene& scene, const Affine& transform, const Rect& area, double origin_y, double band_height,
                         const std::string& look, const Draw& draw) {
    visit(scene, transform, area, origin_y, band_height, look, draw, false, 0);
}

std::size_t BandPictures::prepare(Scene& scene, const Affine& transform, const Rect& area, double origin_y,
                                  double band_height, const std::string& look, const Draw& draw, std::size_t most) {
    return visit(scene, transform, area, origin_y, band_height, look, draw, true, most);
}

std::size_t BandPictures::visit(Scene& scene, const Affine& transform, const Rect& area, double origin_y,
                                double band_height, const std::string& look, const Draw& draw, bool preparing,
                                std::size_t most) {
    auto& backend = scene.backend();
    if (!backend.painter || !area.is_present() || !(band_height > 0.0)) return 0;
    const double s = backend.scale;
    const bool translate_only =
        transform.a == 1.0 && transform.d == 1.0 && transform.b == 0.0 && transform.c == 0.0;
    if (!enabled || !translate_only) {
        if (preparing) return 0;
        scene.push_clip(transform, area);
        draw(scene, transform, area.y0, area.y1);
        scene.pop_clip();
        return 0;
    }
    const double device_x0 = (area.x0 + transform.e) * s;
    const int left = static_cast<int>(std::floor(device_x0));
    const int width = static_cast<int>(std::ceil((area.x1 + transform.e) * s)) - left;
    if (width <= 0) return 0;
    struct Place {
        double y0 = 0.0, y1 = 0.0;
        int top = 0, bottom = 0;  // device rows [top, bottom): each row in exactly one band
        std::string key;
        Band* band = nullptr;
    };
    std::vector<Place> places;
    const auto first = static_cast<long>(std::floor((area.y0 - origin_y) / band_height));
    const auto last = static_cast<long>(std::ceil((area.y1 - origin_y) / band_height));
    const std::uint64_t stamp = ++uses_;
    for (long k = first; k < last; ++k) {
        Place p;
        p.y0 = origin_y + double(k) * band_height;
        p.y1 = p.y0 + band_height;
        const double device_y0 = (p.y0 + transform.f) * s;
        p.top = static_cast<int>(std::floor(device_y0));
        p.bottom = static_cast<int>(std::floor((p.y1 + transform.f) * s));
        if (p.bottom <= p.top) continue;
        // Its pixels follow from the look, its index and where it falls within
        // a device pixel: scrolling by whole device pixels keeps them.
        p.key = look;
        append_bytes(p.key, k);
        append_bytes(p.key, std::llround((device_y0 - p.top) * 1e6));
        append_bytes(p.key, std::llround((device_x0 - left) * 1e6));
        append_bytes(p.key, width);
        append_bytes(p.key, p.bottom - p.top);
        append_bytes(p.key, s);
        const auto found = std::find_if(bands_.begin(), bands_.end(), [&](const auto& b) { return b->key == p.key; });
        if (found != bands_.end()) {
            p.band = found->get();
            p.band->last_use = stamp;
        }
        places.push_back(std::move(p));
    }
    if (preparing) {
        std::size_t missing = 0;
        for (Place& p : places) {
            if (p.band) continue;
            if (most == 0) {
                ++missing;
                continue;
            }
            // A band of this area is never given up for another of it: with
            // no room left, what is kept is what there is.
            Band* slot = nullptr;
            if (bands_.size() < most_kept_) {
                slot = bands_.emplace_back(std::make_unique<Band>()).get();
            } else {
                slot = std::min_element(bands_.begin(), bands_.end(), [](const auto& a, const auto& b) {
                           return a->last_use < b->last_use;
                       })->get();
                if (slot->last_use >= stamp) return 0;
                slot->image = QImage();  // its pixels back to the pool first
            }
            slot->key = p.key;
            slot->image = draw_band(draw, transform, s, left, p.top, width, p.bottom - p.top, p.y0, p.y1);
            slot->last_use = stamp;
            ++drawn_;
            --most;
        }
        return missing;
    }
    scene.push_clip(transform, area);
    // Missing bands next to each other are drawn in place in one go, clipped
    // to exactly their device rows.
    std::size_t run_from = places.size();
    const auto draw_in_place = [&](std::size_t to) {
        if (run_from >= to) return;
        const Place& a = places[run_from];
        const Place& b = places[to - 1];
        scene.push_clip(Affine::identity(), Rect{area.x0 + transform.e, a.top / s, area.x1 + transform.e, b.bottom / s});
        draw(scene, transform, a.y0, b.y1);
        scene.pop_clip();
        run_from = places.size();
    };
    for (std::size_t i = 0; i < places.size(); ++i) {
        const Place& p = places[i];
        if (!p.band || p.band->image.isNull()) {
            if (run_from == places.size()) run_from = i;
            continue;
        }
        draw_in_place(i);
        qt::draw_device_image(backend, p.band->image, left, p.top);
    }
    draw_in_place(places.size());
    scene.pop_clip();
    return 0;
}

}  // namespace vesk_ui::paint
