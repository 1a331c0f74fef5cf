#include "framework/qt/frame_driver.hpp"

#include "framework/actions/dispatch.hpp"
#include "framework/actions/log.hpp"
#include "framework/paint.hpp"

namespace vesk_ui {

FrameDriver::FrameDriver(Application& app, persist::Document& document,
                         const vesk_actions::ActionRegistry& registry, Theme theme)
    : app_(&app), document_(&document), registry_(&registry), colors_(tokens::colors::Colors::for_theme(theme)) {}

void FrameDriver::prepare(Size logical_size) {
    // Actions queued by the last input reach the document before the
    // application reads it back, so the frame shows what the input changed.
    if (auto* outbox = app_->dispatch_outbox(); outbox && outbox->has_pending()) {
        // Failures are reported (logged) by the runner itself.
        (void)vesk_actions::run_pending_actions(*outbox, *registry_, *document_);
    }
    app_->sync_with_document(*document_);
    // Operations started by activations report how they go.
    router_.poll(*app_);
    app_->layout(Rect{0.0, 0.0, logical_size.width, logical_size.height});
}

void FrameDriver::frame(Scene& scene, Size logical_size, double scale) {
    prepare(logical_size);
    const Affine identity = Affine::identity();
    paint::fill_rect(scene, identity, {0.0, 0.0, logical_size.width, logical_size.height}, colors_.background);
    PaintContext context{scene, identity, text_, colors_, logical_size, scale};
    app_->paint(context);
    // Balance clip layers the application left open.
    while (scene.clip_depth() > 0) scene.pop_clip();
    // At most one write per frame, and only when something changed.
    if (document_->dirty()) {
        if (auto written = document_->flush_if_dirty(); !written) {
            log::warning("could not save settings", written.error().message);
        }
    }
}

bool FrameDriver::prepare_ahead(Size logical_size, double scale, int dpi) {
    if (!scratch_ || scratch_scale_ != scale || scratch_dpi_ != dpi) {
        // One device pixel: what is drawn lands nowhere, but text images are
        // made at this scale and resolution, as the window's frames make them.
        scratch_ = std::make_unique<Canvas>(1, 1, scale, dpi);
        scratch_scale_ = scale;
        scratch_dpi_ = dpi;
    }
    PaintContext context{scratch_->scene(), Affine::identity(), text_, colors_, logical_size, scale};
    const bool more = app_->prepare_ahead(context);
    scratch_->finish();
    return more;
}

}  // namespace vesk_ui
