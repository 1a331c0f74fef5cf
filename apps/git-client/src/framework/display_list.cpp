#include "framework/display_list.hpp"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "framework/qt/paint_helper.hpp"
#include "framework/qt/scene_backend.hpp"
#include "framework/qt/text_engine.hpp"

namespace vesk_ui {

namespace {

bool meets(const Rect& a, const Rect& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

Rect unite(const Rect& a, const Rect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Grown outward to whole device pixels, so that a clip to it cuts no pixel.
Rect to_device_pixels(const Rect& r, double scale) {
    return {std::floor(r.x0 * scale) / scale, std::floor(r.y0 * scale) / scale, std::ceil(r.x1 * scale) / scale,
            std::ceil(r.y1 * scale) / scale};
}

// At most `most` rectangles, none overlapping another, covering all of `rects`:
// each is painted once, and a few clips cost less than a region of many.
std::vector<Rect> coalesce(const std::vector<Rect>& rects, std::size_t most) {
    std::vector<Rect> out;
    const auto fold_overlaps = [&out] {
        for (bool again = true; again;) {
            again = false;
            for (std::size_t i = 0; i < out.size() && !again; ++i) {
                for (std::size_t j = i + 1; j < out.size(); ++j) {
                    if (!meets(out[i], out[j])) continue;
                    out[i] = unite(out[i], out[j]);
                    out.erase(out.begin() + static_cast<std::ptrdiff_t>(j));
                    again = true;
                    break;
                }
            }
        }
    };
    for (const Rect& r : rects) {
        out.push_back(r);
        fold_overlaps();
        while (out.size() > most) {
            // Join the two whose union adds the least area.
            std::size_t bi = 0, bj = 1;
            double best = std::numeric_limits<double>::max();
            for (std::size_t i = 0; i < out.size(); ++i) {
                for (std::size_t j = i + 1; j < out.size(); ++j) {
                    const double growth = unite(out[i], out[j]).area() - out[i].area() - out[j].area();
                    if (growth < best) best = growth, bi = i, bj = j;
                }
            }
            out[bi] = unite(out[bi], out[bj]);
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(bj));
            fold_overlaps();
        }
    }
    return out;
}

// `from` less `cut`, as up to four rectangles appended to `out`.
void subtract(const Rect& from, const Rect& cut, std::vector<Rect>& out) {
    if (!meets(from, cut)) {
        out.push_back(from);
        return;
    }
    if (cut.y0 > from.y0) out.push_back({from.x0, from.y0, from.x1, cut.y0});
    if (cut.y1 < from.y1) out.push_back({from.x0, cut.y1, from.x1, from.y1});
    const double y0 = std::max(from.y0, cut.y0), y1 = std::min(from.y1, cut.y1);
    if (cut.x0 > from.x0) out.push_back({from.x0, y0, cut.x0, y1});
    if (cut.x1 < from.x1) out.push_back({cut.x1, y0, from.x1, y1});
}

std::uint64_t mark_id(std::uint64_t key, const Rect& bounds) {
    return Fingerprint(key).add(bounds).value();
}

constexpr std::size_t kMostDamageRects = 4;

}  // namespace

Fingerprint& Fingerprint::add(double v) {
    if (v == 0.0) v = 0.0;  // -0 and +0 draw alike
    return add(std::bit_cast<std::uint64_t>(v));
}

Fingerprint& Fingerprint::add(std::string_view bytes) {
    add(static_cast<std::uint64_t>(bytes.size()));
    return add(static_cast<std::uint64_t>(std::hash<std::string_view>{}(bytes)));
}

Rect map_bounds(const Affine& t, const Rect& r, double margin) {
    const Point a = t.apply({r.x0, r.y0}), b = t.apply({r.x1, r.y0});
    const Point c = t.apply({r.x0, r.y1}), d = t.apply({r.x1, r.y1});
    return {std::min({a.x, b.x, c.x, d.x}) - margin, std::min({a.y, b.y, c.y, d.y}) - margin,
            std::max({a.x, b.x, c.x, d.x}) + margin, std::max({a.y, b.y, c.y, d.y}) + margin};
}

void DisplayList::begin(const Rect& window, double scale) {
    steps_.clear();
    open_.clear();
    clips_.assign(1, window);
    inner_clips_.assign(1, window);
    scale_ = scale > 0.0 ? scale : 1.0;
}

void DisplayList::draw(const Rect& bounds, std::uint64_t key, Run run, const Opaque* opaque, Thread thread) {
    const Rect shown = bounds.intersect(clip());
    if (!shown.is_present()) return;
    Step step{Kind::Draw, shown, key, 0, std::move(run)};
    step.thread = thread;
    if (opaque) {
        step.hides = open_.empty() ? opaque->rect : opaque->rect.intersect(inner_clips_.back());
        if (!step.hides.is_present()) step.hides = {};
        step.in_parts = open_.empty() && opaque->whole;
        step.color = opaque->color;
    }
    steps_.push_back(std::move(step));
}

bool DisplayList::confined_within(const Rect& area) const {
    return std::any_of(steps_.begin(), steps_.end(), [&](const Step& step) {
        return step.kind == Kind::Draw && step.thread == Thread::Recording && meets(step.bounds, area);
    });
}

void DisplayList::push_clip(const Rect& clip_rect, Run run) {
    Rect shown = clip_rect.intersect(clip());
    if (!shown.is_present()) shown = Rect{shown.x0, shown.y0, shown.x0, shown.y0};
    open_.push_back(steps_.size());
    steps_.push_back({Kind::Push, shown, 0, 0, std::move(run)});
    clips_.push_back(shown);
    // `clip_rect` is a device pixel larger than asked for; the painter rounds
    // the clip's edges to pixels, so what it surely keeps is a pixel smaller.
    const double s = scale_, grown = 1.0 + 1.0 / s;
    Rect inner{std::ceil((clip_rect.x0 + grown) * s) / s, std::ceil((clip_rect.y0 + grown) * s) / s,
               std::floor((clip_rect.x1 - grown) * s) / s, std::floor((clip_rect.y1 - grown) * s) / s};
    inner = inner.intersect(inner_clips_.back());
    if (!inner.is_present()) inner = {};
    inner_clips_.push_back(inner);
}

void DisplayList::pop_clip(Run run) {
    if (open_.empty()) return;
    steps_[open_.back()].end = steps_.size();
    open_.pop_back();
    clips_.pop_back();
    inner_clips_.pop_back();
    steps_.push_back({Kind::Pop, {}, 0, 0, std::move(run)});
}

void replay(const DisplayList& list, Scene::Backend& backend, const Rect& area) {
    QPainter& p = *backend.painter;
    p.save();
    backend.forget_state();
    backend.set_transform(Affine::identity());
    p.setClipRect(qt::to_qrect(area), Qt::ReplaceClip);
    const auto& steps = list.steps_;
    // What later steps hide within the area: an opaque fill under them (the
    // window's background under a list's tinted rows) is painted only around them.
    std::vector<std::pair<std::size_t, Rect>> hidden;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].hides.is_present()) continue;
        const Rect h = steps[i].hides.intersect(area);
        if (h.is_present()) hidden.emplace_back(i, h);
    }
    std::vector<Rect> parts, rest;
    const auto paint_in_parts = [&](std::size_t index, const DisplayList::Step& step) {
        // Painted so even where nothing hides it: the same pixels whatever the area.
        auto later = std::upper_bound(hidden.begin(), hidden.end(), index,
                                      [](std::size_t i, const auto& h) { return i < h.first; });
        parts.assign(1, step.hides.intersect(area));
        for (; later != hidden.end() && !parts.empty(); ++later) {
            rest.clear();
            for (const Rect& part : parts) subtract(part, later->second, rest);
            parts.swap(rest);
        }
        // In device pixels: the parts' edges are whole pixels, which rounding
        // keeps exact where a fraction of a logical pixel would not be.
        const double s = backend.scale;
        backend.set_transform(Affine::scale(1.0 / s));
        const QColor colour = qt::to_qcolor(step.color);
        for (const Rect& part : parts) {
            const QRect pixels = qt::device_pixels(part, s);
            if (!pixels.isEmpty()) p.fillRect(pixels, colour);
        }
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        switch (step.kind) {
            case DisplayList::Kind::Draw:
                if (!meets(step.bounds, area)) break;
                if (step.in_parts && step.hides.is_present()) {
                    paint_in_parts(i, step);
                    break;
                }
                step.run(backend);
                break;
            case DisplayList::Kind::Push:
                // A layer wholly outside the area is skipped with its pop.
                if (!meets(step.bounds, area) && step.end > i) {
                    i = step.end;
                    break;
                }
                step.run(backend);
                break;
            case DisplayList::Kind::Pop: step.run(backend); break;
        }
    }
    p.restore();
    backend.forget_state();
}

std::vector<Rect> RetainedFrames::changed_since_last(const DisplayList& list) const {
    // A step of one frame with no step of the same look at the same place in
    // the other changed its pixels. (Steps that only swap their order over
    // each other are not seen; nothing draws that way.)
    std::unordered_map<std::uint64_t, int> unmatched;
    unmatched.reserve(last_.size());
    for (const Mark& m : last_) ++unmatched[m.id];
    std::vector<Rect> changed;
    for (const auto& step : list.steps_) {
        if (step.kind != DisplayList::Kind::Draw) continue;
        auto it = unmatched.find(mark_id(step.key, step.bounds));
        if (it != unmatched.end() && it->second > 0) {
            --it->second;
        } else {
            changed.push_back(step.bounds);
        }
    }
    for (const Mark& m : last_) {
        auto it = unmatched.find(m.id);
        if (it->second > 0) {
            --it->second;
            changed.push_back(m.bounds);
        }
    }
    return changed;
}

RetainedFrames::RetainedFrames() = default;
RetainedFrames::~RetainedFrames() = default;

const std::vector<Rect>& RetainedFrames::record(Size logical, double scale, int dpi, const Draw& draw) {
    if (!device_ || scale != scale_ || dpi != device_dpi_) {
        device_ = std::make_unique<Canvas>(1, 1, scale, dpi);
        device_dpi_ = dpi;
    }
    const Rect window{0.0, 0.0, logical.width, logical.height};
    list_.begin(window, scale);
    {
        Scene::Backend recording;
        recording.painter = device_->scene().backend().painter;  // for what the device is (its resolution)
        recording.scale = scale;
        recording.recording = &list_;
        Scene scene(recording);
        draw(scene);
        while (scene.clip_depth() > 0) scene.pop_clip();
    }
    device_->finish();

    const bool whole = !valid_ || logical != size_ || scale != scale_;
    std::vector<Rect> changed = whole ? std::vector<Rect>{window} : changed_since_last(list_);
    for (Rect& r : changed) r = to_device_pixels(r.intersect(window), scale);
    damage_ = coalesce(changed, kMostDamageRects);
    last_.clear();
    last_.reserve(list_.steps_.size());
    for (const auto& step : list_.steps_) {
        if (step.kind == DisplayList::Kind::Draw) last_.push_back({mark_id(step.key, step.bounds), step.bounds});
    }
    size_ = logical;
    scale_ = scale;
    valid_ = true;
    pending_ = true;
    return damage_;
}

namespace {

// The image `painter` paints into, when it is one whose rows a second
// painter can paint at the same time.
QImage* image_painted(QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    const bool plain = format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32 ||
                       format == QImage::Format_ARGB32;
    return plain && !image->isNull() ? image : nullptr;
}

}  // namespace

void RetainedFrames::paint_areas(Scene::Backend& target, const std::vector<Rect>& areas) {
    const double s = target.scale;
    QImage* image = image_painted(*target.painter);
    // Each large area is split on a whole device row: each thread's clip
    // keeps whole rows, so no pixel is painted by both. The helper runs no
    // text layouts: it takes the half without them.
    std::vector<Rect> mine, theirs;
    for (const Rect& area : areas) {
        const long top = std::lround(area.y0 * s), bottom = std::lround(area.y1 * s);
        const long pixels = (bottom - top) * (std::lround(area.x1 * s) - std::lround(area.x0 * s));
        if (!image || pixels < split_from_ || bottom - top < 2) {
            mine.push_back(area);
            continue;
        }
        const double middle = static_cast<double>((top + bottom) / 2) / s;
        const Rect upper{area.x0, area.y0, area.x1, middle}, lower{area.x0, middle, area.x1, area.y1};
        const bool lower_confined = list_.confined_within(lower);
        if (lower_confined && list_.confined_within(upper)) {
            mine.push_back(area);
            continue;
        }
        mine.push_back(lower_confined ? lower : upper);
        theirs.push_back(lower_confined ? upper : lower);
    }
    const auto paint_all = [this](Scene::Backend& backend, const std::vector<Rect>& parts) {
        for (const Rect& part : parts) replay(list_, backend, part);
    };
    if (theirs.empty()) {
        paint_all(target, mine);
        return;
    }
    // A second image over the same pixels, for a painter of its own.
    QImage rows(const_cast<uchar*>(image->constBits()), image->width(), image->height(), image->bytesPerLine(),
                image->format());
    rows.setDevicePixelRatio(image->devicePixelRatio());
    QPainter painter(&rows);
    qt::prepare_painter(painter);
    Scene::Backend helper;
    helper.painter = &painter;
    helper.scale = s;
    // Both painters must map logical pixels to the same device pixels.
    target.set_transform(Affine::identity());
    helper.set_transform(Affine::identity());
    if (painter.deviceTransform() != target.painter->deviceTransform()) {
        painter.end();
        paint_all(target, mine);
        paint_all(target, theirs);
        return;
    }
    // One hand-over a frame, whatever the number of areas.
    qt::run_alongside([&] { paint_all(helper, theirs); }, [&] { paint_all(target, mine); });
    areas_split_ += static_cast<long>(theirs.size());
}

void RetainedFrames::paint(Scene& target, const std::vector<Rect>& areas, Scene* whole_also) {
    const Rect window{0.0, 0.0, size_.width, size_.height};
    if (pending_ && target.backend().painter) {
        paint_areas(target.backend(), coalesce(areas, kMostDamageRects));
        if (whole_also && whole_also->backend().painter) replay(list_, whole_also->backend(), window);
    }
    // What the steps hold (images, layouts of the moment) is let go now.
    list_.begin(window, scale_);
    pending_ = false;
}

void RetainedFrames::discard() {
    list_.begin(Rect{0.0, 0.0, size_.width, size_.height}, scale_);
    pending_ = false;
}

void RetainedFrames::frame(Scene& target, Size logical, double scale, const Draw& draw, Scene* whole_also) {
    Scene::Backend& out = target.backend();
    if (!out.painter) return;
    const QPaintDevice* device = out.painter->device();
    record(logical, scale, device ? device->logicalDpiY() : qt::kReferenceDpi, draw);
    paint(target, damage_, whole_also);
}

}  // namespace vesk_ui
