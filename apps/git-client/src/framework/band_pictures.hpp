#pragma once
// Bands of a scrolling picture drawn once into images that later frames copy,
// for what costs far more to draw than to copy (a history graph's curves).
// A band's image covers exactly the device pixels the band covers on screen
// and is drawn from the same fraction of a device pixel, so a copy shows what
// drawing in place shows; only blending onto the background may round a
// level apart.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/geometry.hpp"
#include "framework/scene.hpp"

namespace vesk_ui::paint {

class BandPictures {
public:
    // Draws what lies between heights `top` and `bottom` (the caller's
    // coordinates) with the scene and transform given; it is clipped to the band.
    using Draw = std::function<void(Scene& scene, const Affine& transform, double top, double bottom)>;

    explicit BandPictures(std::size_t most_kept = 24);
    ~BandPictures();
    BandPictures(const BandPictures&) = delete;
    BandPictures& operator=(const BandPictures&) = delete;

    // Paints `area` of a picture cut into bands `band_height` tall from
    // `origin_y` down, copying the bands kept for `look` (whatever their
    // pixels depend on besides their place). Bands missing are drawn in place
    // with `draw`, in one go: cutting a picture into bands costs more than
    // drawing it whole, so making them is left to idle time (`prepare`).
    // Under a transform that scales or turns, it all draws in place.
    void paint(Scene& scene, const Affine& transform, const Rect& area, double origin_y, double band_height,
               const std::string& look, const Draw& draw);
    // In idle time: makes up to `most` of the bands over `area` that are not
    // kept yet (as `paint` would place them, drawing nothing to `scene`);
    // answers how many are still missing.
    std::size_t prepare(Scene& scene, const Affine& transform, const Rect& area, double origin_y, double band_height,
                        const std::string& look, const Draw& draw, std::size_t most);

    // Bands drawn so far, as opposed to copied.
    std::size_t bands_drawn() const { return drawn_; }
    // With false every paint draws in place: what the bands stand for.
    bool enabled = true;

private:
    struct Band;
    // Paints (`most` unused) or prepares; answers the bands left missing.
    std::size_t visit(Scene& scene, const Affine& transform, const Rect& area, double origin_y, double band_height,
                      const std::string& look, const Draw& draw, bool preparing, std::size_t most);
    std::vector<std::unique_ptr<Band>> bands_;
    std::size_t most_kept_;
    std::size_t drawn_ = 0;
    std::uint64_t uses_ = 0;
};

}  // namespace vesk_ui::paint
