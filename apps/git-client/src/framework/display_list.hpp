#pragma once
// A frame recorded as a list of drawing steps, each with where it may touch
// pixels and a fingerprint of what it draws. A window whose pixels stay put
// between frames then repaints only where this frame's steps differ from the
// last one's: at device scale 2 a window-sized pass over memory costs more
// than everything else in a typical frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "framework/geometry.hpp"
#include "framework/scene.hpp"

namespace vesk_ui {

// A 64-bit fingerprint of a drawing step's inputs.
class Fingerprint {
public:
    explicit Fingerprint(std::uint64_t kind) : h_(kind * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    Fingerprint& add(std::uint64_t v) {
        h_ ^= v + 0x9E3779B97F4A7C15ull + (h_ << 6) + (h_ >> 2);
        h_ *= 0xBF58476D1CE4E5B9ull;
        h_ ^= h_ >> 31;
        return *this;
    }
    Fingerprint& add(double v);
    Fingerprint& add(float v) { return add(static_cast<double>(v)); }
    Fingerprint& add(int v) { return add(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
    Fingerprint& add(std::string_view bytes);
    Fingerprint& add(const Rect& r) { return add(r.x0).add(r.y0).add(r.x1).add(r.y1); }
    Fingerprint& add(const Affine& t) { return add(t.a).add(t.b).add(t.c).add(t.d).add(t.e).add(t.f); }
    Fingerprint& add(const Color& c) { return add(c.red).add(c.green).add(c.blue).add(c.alpha); }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_;
};

// The bounding box of `rect` under `transform`, grown by `margin` on every side.
Rect map_bounds(const Affine& transform, const Rect& rect, double margin = 0.0);

class DisplayList {
public:
    using Run = std::function<void(Scene::Backend&)>;

    // A step that paints every pixel of `rect` (window coordinates, edges on
    // whole device pixels) with the opaque `color`, hiding what lies under it.
    struct Opaque {
        Rect rect;
        Color color;
        bool whole = true;  // the step paints exactly that; false: at least that
    };

    // Which threads may run a step: any, or only the one that recorded it
    // (text layouts and fonts must not be used from two threads at once).
    enum class Thread : std::uint8_t { Any, Recording };

    // Starts a frame whose pixels lie within `window` (logical pixels) at `scale`.
    void begin(const Rect& window, double scale = 1.0);
    // A step that touches pixels only within `bounds` (window coordinates);
    // steps wholly outside the clip in force are dropped.
    void draw(const Rect& bounds, std::uint64_t key, Run run, const Opaque* opaque = nullptr,
              Thread thread = Thread::Any);
    // Clip layers: `clip` in window coordinates.
    void push_clip(const Rect& clip, Run run);
    void pop_clip(Run run);
    // The clip in force, in window coordinates.
    const Rect& clip() const { return clips_.back(); }

private:
    friend class RetainedFrames;
    friend void replay(const DisplayList& list, Scene::Backend& backend, const Rect& area);
    // A step only the recording thread may run touches pixels in `area`.
    bool confined_within(const Rect& area) const;
    enum class Kind : std::uint8_t { Draw, Push, Pop };
    struct Step {
        Kind kind;
        Rect bounds;             // clipped to the clip in force
        std::uint64_t key = 0;   // with bounds, what the step leaves on screen
        std::size_t end = 0;     // a push's matching pop
        Run run;
        // Pixels the step surely paints opaque (none when not present): what
        // earlier steps painted there need not be painted.
        Rect hides{};
        // An opaque fill outside every clip layer, which may be painted in
        // parts: where later steps hide it, it is left out.
        bool in_parts = false;
        Color color{};
        Thread thread = Thread::Any;
    };
    std::vector<Step> steps_;
    std::vector<std::size_t> open_;  // pushes not yet popped
    std::vector<Rect> clips_;        // a device pixel larger than the painter's may be
    std::vector<Rect> inner_clips_;  // within what the painter's clip surely keeps
    double scale_ = 1.0;
};

// Paints frames into a target that keeps its pixels between frames (a
// window's backing store, a canvas): each frame is recorded, then repainted
// only within the rectangles where its steps differ from the last frame's.
class RetainedFrames {
public:
    using Draw = std::function<void(Scene&)>;
    RetainedFrames();
    ~RetainedFrames();
    RetainedFrames(const RetainedFrames&) = delete;
    RetainedFrames& operator=(const RetainedFrames&) = delete;

    // Records `draw` (which starts by filling the window with an opaque
    // background) for a device of `dpi` dots per inch, and answers where it
    // differs from the last frame recorded: everywhere on the first frame,
    // after a change of size or scale, and after invalidate().
    const std::vector<Rect>& record(Size logical, double scale, int dpi, const Draw& draw);
    // Paints the frame last recorded into `target` within `areas`, which
    // must cover where it changed; then lets go of what its steps hold.
    // `whole_also`, when given, gets the whole frame too (for checks).
    void paint(Scene& target, const std::vector<Rect>& areas, Scene* whole_also = nullptr);
    // A frame is recorded and not yet painted.
    bool recorded() const { return pending_; }
    // Lets go of the frame recorded without painting it.
    void discard();
    // Records and paints where the frame changed, at the target's resolution.
    void frame(Scene& target, Size logical, double scale, const Draw& draw, Scene* whole_also = nullptr);
    // The next frame repaints everything (the target lost its pixels).
    void invalidate() { valid_ = false; }
    // Where the last frame recorded differs from the one before, in logical
    // pixels, whole device pixels wide.
    const std::vector<Rect>& damage() const { return damage_; }
    // Areas of at least this many device pixels are painted by two threads,
    // half each, where the target is an image in memory.
    void split_from(long device_pixels) { split_from_ = device_pixels; }
    // How many areas were painted that way so far.
    long areas_split() const { return areas_split_; }

private:
    struct Mark {
        std::uint64_t id;
        Rect bounds;
    };
    std::vector<Rect> changed_since_last(const DisplayList& list) const;
    void paint_areas(Scene::Backend& target, const std::vector<Rect>& areas);

    DisplayList list_;
    std::vector<Mark> last_;
    std::vector<Rect> damage_;
    Size size_{};
    double scale_ = 0.0;
    bool valid_ = false;
    bool pending_ = false;
    // About 1 MB of pixels: below that, handing half over costs more than it saves.
    long split_from_ = 250'000;
    long areas_split_ = 0;
    // What frames are recorded on: one pixel of the target's scale and resolution.
    std::unique_ptr<Canvas> device_;
    int device_dpi_ = 0;
};

// Replays `list` into `backend`'s painter, only what meets `area`, clipped to it.
void replay(const DisplayList& list, Scene::Backend& backend, const Rect& area);

}  // namespace vesk_ui
