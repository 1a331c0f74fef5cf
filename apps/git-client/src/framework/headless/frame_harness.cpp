/*
 * Drives an application through frames with no window, painting at scale 1 into an in-memory
 * canvas. Input helpers pass events to the application and then paint, so a later query sees their
 * effect; send() alone does not paint. Impl keeps the frame driver, the canvas and an accessible
 * root that is built on first use. The State and Application are borrowed and must outlive the
 * harness.
 */
#include "framework/headless/frame_harness.hpp"

#include <QAccessible>
#include <QObject>

#include <iostream>

#include "framework/qt/accessibility.hpp"
#include "framework/qt/frame_driver.hpp"
#include "framework/qt/frame_services.hpp"
#include "framework/qt/runtime.hpp"

namespace vesk_ui {

State State::create() { return State(persist::Document::in_memory()); }
State::State(persist::Document document) : document_(std::move(document)) {}

struct FrameHarness::Impl {
    State* state;
    Application* app;
    Size size;
    FrameDriver driver;
    std::unique_ptr<Canvas> canvas;
    // Stand-in owner of the accessible root; deleting it releases the root.
    std::unique_ptr<QObject> accessible_owner;
    // Null until accessible_root() is first called; frame() tests it so that runs without
    // accessibility queries skip that work.
    qt::AccessibleRoot* accessible = nullptr;

    Impl(State& s, Application& a, Size sz, Theme theme)
        : state(&s), app(&a), size(sz), driver(a, s.document(), s.registry(), theme) {}

    // The root's callbacks capture this Impl and reach the driver, so the root is released while
    // the driver still exists.
    ~Impl() { accessible_owner.reset(); }

    void frame() {
        // Rounded to whole pixels and at least 1, so a zero or tiny size still gets a canvas: 0.3
        // becomes 1. Layout below still receives the unrounded size.
        const int w = std::max(1, static_cast<int>(std::lround(size.width)));
        const int h = std::max(1, static_cast<int>(std::lround(size.height)));
        // The canvas is reused until the pixel size changes; going from 100.2 to 100.4 wide keeps
        // it, as both round to 100.
        if (!canvas || canvas->device_width() != w || canvas->device_height() != h) {
            canvas = std::make_unique<Canvas>(w, h, 1.0);
        }
        // A reused canvas still holds the previous frame, so it is filled with the background
        // first.
        canvas->clear(driver.colors().background);
        driver.frame(canvas->scene(), size, 1.0);
        canvas->finish();
        (void)frame_services::take();  // no window to schedule frames for
        if (accessible) accessible->invalidate();
    }

    qt::AccessibleRoot& accessible_root() {
        if (!accessible) {
            accessible_owner = std::make_unique<QObject>();
            accessible = new qt::AccessibleRoot(
                accessible_owner.get(), *app,
                [](const Rect& r) {
                    // There is no window offset to add, so logical coordinates serve as screen
                    // coordinates. The casts drop fractions: a width of 10.7 is reported as 10.
                    return QRect(static_cast<int>(r.x0), static_cast<int>(r.y0), static_cast<int>(r.width()),
                                 static_cast<int>(r.height()));
                },
                [this] { frame(); },
                [this](const std::string& id, const SemanticAction& action) { return driver.activate(id, action); });
            // Qt's registry owns the interface and deletes it with its owner.
            QAccessible::registerAccessibleInterface(accessible);
        }
        // Repeated here although frame() does it too, because send() can change the application
        // without a frame in between.
        accessible->invalidate();
        return *accessible;
    }
};

FrameHarness::FrameHarness(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Impl to
// delete it. A move leaves Impl at the same address, so callbacks that captured it stay valid. The
// moved-from harness holds null and may only be destroyed or assigned to.
FrameHarness::FrameHarness(FrameHarness&&) noexcept = default;
FrameHarness& FrameHarness::operator=(FrameHarness&&) noexcept = default;
FrameHarness::~FrameHarness() = default;

FrameHarness FrameHarness::new_with_theme(State& state, Application& app, double width, double height,
                                          Theme theme) {
    // Comes before Impl is built, so that the driver is constructed with the Qt application
    // already in place.
    qt::ensure_application(true);
    return FrameHarness(std::make_unique<Impl>(state, app, Size{width, height}, theme));
}

void FrameHarness::frame() { impl_->frame(); }

void FrameHarness::prepare_ahead() {
    // The canvas supplies the dpi passed below, so one must have been painted first.
    if (!impl_->canvas) impl_->frame();
    // Bounded: each step prepares something, and there is only so much ahead.
    for (int step = 0; step < 64 && impl_->driver.prepare_ahead(impl_->size, 1.0, impl_->canvas->dpi()); ++step) {
    }
}

text_render::TextRenderer& FrameHarness::text() { return impl_->driver.text(); }

bool FrameHarness::render_png(const std::filesystem::path& path) {
    // Paints every time, so the image shows the current state even after a bare send().
    impl_->frame();
    std::string error;
    if (!impl_->canvas->write_png(path, &error)) {
        std::cerr << error << "\n";
        return false;
    }
    return true;
}

Rgba8 FrameHarness::pixel(int x, int y) {
    // Paints only if nothing has been painted yet. After a bare send(), call frame() first or this
    // reads the older picture.
    if (!impl_->canvas) impl_->frame();
    return impl_->canvas->pixel(x, y);
}

void FrameHarness::resize(double width, double height) {
    impl_->size = {width, height};
    impl_->frame();
}
Size FrameHarness::size() const { return impl_->size; }

bool FrameHarness::send(const event::Event& ev) { return impl_->app->handle_event(ev, 1.0); }

bool FrameHarness::pointer_move(double x, double y) {
    const bool used = send(event::PointerMove{{x, y}, {}});
    impl_->frame();
    return used;
}

bool FrameHarness::click(double x, double y, int click_count) {
    bool used = send(event::PointerButtonEvent{{x, y}, event::PointerButton::Primary, true, click_count, {}});
    // The call stands left of `||` so that the release is sent even when the press was used. A
    // click_count of 2 sends one press marked 2 and a release marked 1, not two full clicks.
    used = send(event::PointerButtonEvent{{x, y}, event::PointerButton::Primary, false, 1, {}}) || used;
    impl_->frame();
    return used;
}

bool FrameHarness::drag(double from_x, double from_y, double to_x, double to_y) {
    bool used = send(event::PointerButtonEvent{{from_x, from_y}, event::PointerButton::Primary, true, 1, {}});
    // The pointer jumps to the target in a single move, and no frame is painted until the release
    // has been sent.
    used = send(event::PointerMove{{to_x, to_y}, {}}) || used;
    used = send(event::PointerButtonEvent{{to_x, to_y}, event::PointerButton::Primary, false, 1, {}}) || used;
    impl_->frame();
    return used;
}

bool FrameHarness::key(event::Key key, event::Modifiers modifiers, std::string text) {
    event::KeyEvent press;
    press.key = key;
    press.modifiers = modifiers;
    press.text = text;
    // Only the press decides the result; the release is sent with the same key, modifiers and
    // text, and its answer is dropped.
    bool used = send(press);
    press.pressed = false;
    send(press);
    impl_->frame();
    return used;
}

bool FrameHarness::type_text(std::string_view text) {
    // One key per character, as a keyboard would deliver them.
    bool used = false;
    std::size_t i = 0;
    while (i < text.size()) {
        // The lead byte of a UTF-8 sequence gives its length: "é" starts with 0xC3, so two bytes
        // are taken. A sequence cut off at the end is sent short, since substr stops at the end of
        // the text, and the loop then finishes.
        std::size_t len = 1;
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0) len = 4;
        else if (lead >= 0xE0) len = 3;
        else if (lead >= 0xC0) len = 2;
        const std::string ch(text.substr(i, len));
        event::KeyEvent press;
        // A newline goes out as Shift+Enter with no text, not as a plain Enter.
        if (ch == "\n") {
            press.key = event::Key::Enter;
            press.modifiers.shift = true;
        } else {
            press.key = event::Key::Character;
            press.text = ch;
        }
        // Only the press is sent for each character; unlike key(), no release follows.
        used = send(press) || used;
        i += len;
    }
    impl_->frame();
    return used;
}

bool FrameHarness::wheel_lines(double x, double y, double lines) {
    event::Wheel w;
    w.position = {x, y};
    w.unit = event::WheelUnit::Line;
    w.dy = lines;
    const bool used = send(w);
    impl_->frame();
    return used;
}

a11y::AccessNode FrameHarness::semantic_tree() { return impl_->app->semantic_tree(); }

bool FrameHarness::perform_semantic_action(const std::string& id, const SemanticAction& action) {
    // Uses the same driver entry point as the accessible root's action callback, so both routes
    // treat an action alike. The frame is painted whether or not it was handled.
    const bool handled = impl_->driver.activate(id, action);
    impl_->frame();
    return handled;
}

namespace {

// Copies the interface tree depth first into plain values. A null child becomes an empty record
// instead of being skipped, so positions in `children` match Qt's child indices, which
// accessible_do_action() takes as its path.
AccessibleInfo describe(QAccessibleInterface* iface) {
    AccessibleInfo info;
    if (!iface) return info;
    info.role = qt::role_name(iface->role());
    info.name = iface->text(QAccessible::Name).toStdString();
    info.value = iface->text(QAccessible::Value).toStdString();
    info.description = iface->text(QAccessible::Description).toStdString();
    const QRect r = iface->rect();
    info.bounds = Rect::from_origin_size(r.x(), r.y(), r.width(), r.height());
    info.selected = iface->state().selected;
    info.focused = iface->state().focused;
    if (auto* actions = iface->actionInterface()) {
        for (const QString& name : actions->actionNames()) info.actions.push_back(name.toStdString());
    }
    for (int i = 0; i < iface->childCount(); ++i) info.children.push_back(describe(iface->child(i)));
    return info;
}

}  // namespace

AccessibleInfo FrameHarness::accessible_root() { return describe(&impl_->accessible_root()); }

bool FrameHarness::accessible_do_action(const std::vector<int>& child_path, const std::string& action) {
    // An empty path means the root itself. Once a step finds no child, the pointer stays null
    // through the remaining steps and the call returns false.
    QAccessibleInterface* iface = &impl_->accessible_root();
    for (int index : child_path) {
        iface = iface ? iface->child(index) : nullptr;
    }
    if (!iface || !iface->actionInterface()) return false;
    const QString name = QString::fromStdString(action);
    if (!iface->actionInterface()->actionNames().contains(name)) return false;
    // doAction reports nothing back, so true means only that the node offered the action and it
    // was invoked.
    iface->actionInterface()->doAction(name);
    return true;
}

FrameHarness::AccessibleChanges FrameHarness::accessible_refresh() {
    const qt::AccessibleRoot::Changes changes = impl_->accessible_root().refresh();
    return {changes.name, changes.controls};
}

unsigned FrameHarness::accessible_child_handle(int index) {
    QAccessibleInterface* child = impl_->accessible_root().child(index);
    // The id is looked up in Qt's registry later, so a caller can ask whether the interface still
    // exists without holding a pointer that may dangle. 0 stands for no child.
    return child ? QAccessible::uniqueId(child) : 0;
}

bool FrameHarness::accessible_handle_alive(unsigned handle) {
    return handle != 0 && QAccessible::accessibleInterface(handle) != nullptr;
}

std::vector<ActivationRouter::Report> FrameHarness::take_activation_reports() {
    return impl_->driver.activations().take_reports();
}

bool FrameHarness::following_operations() { return impl_->driver.activations().following(); }

OperationOutcome FrameHarness::execute_operation(const std::string& kind,
                                                 std::optional<vesk_actions::OperationClass> op_class,
                                                 const std::string& encoded) {
    // Calls the application directly instead of going through driver.activate(), then paints so
    // that pixel() reflects the result.
    const OperationOutcome outcome = impl_->app->execute_operation(kind, op_class, encoded);
    impl_->frame();
    return outcome;
}

std::optional<vesk_actions::Resource> FrameHarness::resource_tree() { return impl_->app->resource_tree(); }

Application& FrameHarness::app() { return *impl_->app; }
State& FrameHarness::state() { return *impl_->state; }

}  // namespace vesk_ui
