#include "framework/qt/app_window.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QCursor>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QWheelEvent>

#include "framework/qt/accessibility.hpp"
#include "framework/qt/frame_services.hpp"
#include "framework/qt/pixel_pool.hpp"
#include "framework/qt/scene_backend.hpp"
#include "framework/wake.hpp"

namespace vesk_ui::qt {

namespace {

event::Modifiers modifiers_of(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
            m.testFlag(Qt::MetaModifier)};
}

event::PointerButton button_of(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return event::PointerButton::Primary;
        case Qt::RightButton: return event::PointerButton::Secondary;
        case Qt::MiddleButton: return event::PointerButton::Middle;
        default: return event::PointerButton::Other;
    }
}

event::KeyEvent key_event_of(const QKeyEvent* e, bool pressed) {
    event::KeyEvent k;
    k.pressed = pressed;
    k.repeat = e->isAutoRepeat();
    k.modifiers = modifiers_of(e->modifiers());
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: k.key = event::Key::Enter; return k;
        case Qt::Key_Escape: k.key = event::Key::Escape; return k;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: k.key = event::Key::Tab; return k;
        case Qt::Key_Backspace: k.key = event::Key::Backspace; return k;
        case Qt::Key_Delete: k.key = event::Key::Delete; return k;
        case Qt::Key_Left: k.key = event::Key::Left; return k;
        case Qt::Key_Right: k.key = event::Key::Right; return k;
        case Qt::Key_Up: k.key = event::Key::Up; return k;
        case Qt::Key_Down: k.key = event::Key::Down; return k;
        case Qt::Key_Home: k.key = event::Key::Home; return k;
        case Qt::Key_End: k.key = event::Key::End; return k;
        case Qt::Key_PageUp: k.key = event::Key::PageUp; return k;
        case Qt::Key_PageDown: k.key = event::Key::PageDown; return k;
        case Qt::Key_F5:
            // Function keys have no Key of their own; they arrive as Other, named in text.
            k.key = event::Key::Other;
            k.text = "F5";
            return k;
        case Qt::Key_Insert:
            // Shift+Insert pastes, Ctrl+Insert copies.
            k.key = event::Key::Character;
            if (k.modifiers.shift) {
                k.modifiers = {false, true, false, false};
                k.text = "v";
            } else if (k.modifiers.ctrl) {
                k.text = "c";
            } else {
                k.key = event::Key::Other;
            }
            return k;
        default: break;
    }
    // With Ctrl the text is a control character; name the key by its letter instead.
    if (k.modifiers.ctrl && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
        k.key = event::Key::Character;
        k.text = std::string(1, static_cast<char>('a' + (e->key() - Qt::Key_A)));
        return k;
    }
    const QString text = e->text();
    if (!text.isEmpty() && !text.at(0).isNull() && text.at(0).isPrint()) {
        k.key = event::Key::Character;
        k.text = text.toStdString();
        return k;
    }
    k.key = event::Key::Other;
    return k;
}

QAccessibleInterface* window_factory(const QString&, QObject* object) {
    if (auto* window = dynamic_cast<AppWindow*>(object)) {
        return new AccessibleRoot(
            window, window->app(),
            [window](const Rect& r) {
                const QPoint topLeft = window->mapToGlobal(QPoint(static_cast<int>(r.x0), static_cast<int>(r.y0)));
                return QRect(topLeft, QSize(static_cast<int>(r.width()), static_cast<int>(r.height())));
            },
            [window] { window->schedule_frame(); },
            [window](const std::string& id, const SemanticAction& action) { return window->activate(id, action); });
    }
    return nullptr;
}

}  // namespace

void install_accessibility_factory() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(window_factory);
}

namespace {
// The open window, for wake-ups from other threads.
std::mutex g_window_mutex;
AppWindow* g_window = nullptr;
}  // namespace

void wake_window() {
    std::lock_guard lock(g_window_mutex);
    if (g_window == nullptr) return;
    // Queued: the window is touched only on its own thread; an event for a
    // window destroyed meanwhile is dropped by Qt.
    QMetaObject::invokeMethod(g_window, [window = g_window] { window->schedule_frame(); }, Qt::QueuedConnection);
}

AppWindow::AppWindow(Application& app, persist::Document& document, const vesk_actions::ActionRegistry& registry,
                     Theme theme)
    : driver_(app, document, registry, theme) {
    wake_timer_.setSingleShot(true);
    wake_timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake_timer_, &QTimer::timeout, [this] { paint_now(); });
    const char* quit = std::getenv("VESK_QUIT_AFTER_FIRST_FRAME");
    quit_after_first_frame_ = quit != nullptr && *quit != '\0' && *quit != '0';
    std::lock_guard lock(g_window_mutex);
    g_window = this;
}

void AppWindow::paint_now() {
    // The update at once instead of at the platform's pace.
    frame_wanted_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(this, &request);
}

std::chrono::nanoseconds AppWindow::frame_period() const {
    double hz = screen() ? screen()->refreshRate() : 60.0;
    if (!(hz >= 10.0 && hz <= 1000.0)) hz = 60.0;
    return std::chrono::nanoseconds(static_cast<long long>(1e9 / hz));
}

AppWindow::~AppWindow() {
    std::lock_guard lock(g_window_mutex);
    if (g_window == this) g_window = nullptr;
}

void AppWindow::prepare_ahead_step() {
    const double scale = devicePixelRatioF();
    const Size size{static_cast<double>(width()), static_cast<double>(height())};
    // Step by step, each from the event loop, so that input waits for one step at most.
    if (driver_.prepare_ahead(size, scale, logicalDpiY())) QTimer::singleShot(0, this, [this] { prepare_ahead_step(); });
}

// The update comes at the display's pace; the frame is recorded then, and
// only what changed is marked dirty, painted and sent to the screen.
void AppWindow::schedule_frame() {
    frame_wanted_ = true;
    requestUpdate();
}

QAccessibleInterface* AppWindow::accessibleRoot() const {
    return QAccessible::queryAccessibleInterface(const_cast<AppWindow*>(this));
}

void AppWindow::record_frame() {
    const Size size{static_cast<double>(width()), static_cast<double>(height())};
    const double scale = devicePixelRatioF();
    frames_.record(size, scale, logicalDpiY(), [&](Scene& scene) { driver_.frame(scene, size, scale); });
}

namespace {
// Whole logical pixels holding `r`.
QRect outward(const Rect& r) {
    const int x0 = static_cast<int>(std::floor(r.x0)), y0 = static_cast<int>(std::floor(r.y0));
    return QRect(x0, y0, static_cast<int>(std::ceil(r.x1)) - x0, static_cast<int>(std::ceil(r.y1)) - y0);
}
}  // namespace

void AppWindow::paintEvent(QPaintEvent* event) {
    // Painting the platform asked for (the window shown, uncovered or
    // resized) records its own frame; frames asked for by the application
    // were recorded when their update came.
    const auto frame_start = frame_services::Clock::now();
    const bool own_frame = !frames_.recorded();
    if (own_frame) record_frame();
    std::vector<Rect> areas;
    QRegion unflushed;
    for (const QRect& r : event->region()) {
        areas.push_back(Rect{double(r.x()), double(r.y()), double(r.x() + r.width()), double(r.y() + r.height())});
    }
    for (const Rect& changed : frames_.damage()) {
        const QRect whole_pixels = outward(changed);
        if ((QRegion(whole_pixels) - event->region()).isEmpty()) continue;
        // Painted now, and shown by the next flush.
        areas.push_back(changed);
        unflushed += whole_pixels;
    }
    QPainter painter(this);
    prepare_painter(painter);
    Scene::Backend backend;
    backend.painter = &painter;
    backend.scale = devicePixelRatioF();
    Scene scene(backend);
    frames_.paint(scene, areas);
    painter.end();
    if (!unflushed.isEmpty()) update(unflushed);
    if (own_frame) after_frame(frame_start);
}

bool AppWindow::frame_on_update(QEvent* update_request) {
    const auto frame_start = frame_services::Clock::now();
    frame_wanted_ = false;
    record_frame();
    // Only what changed is dirty: painted, and sent to the screen.
    for (const Rect& changed : frames_.damage()) update(outward(changed));
    const bool handled = QRasterWindow::event(update_request);
    // Nothing changed, or the window is not shown: a later painting records afresh.
    if (frames_.recorded()) frames_.discard();
    after_frame(frame_start);
    return handled;
}

void AppWindow::after_frame(frame_services::Clock::time_point frame_start) {
    // Once the frame is on screen, fresh memory for the next frames' images
    // is touched ahead (a megabyte per unit of scale squared), so that a frame
    // that shows much new text faults in no pages.
    // Then the application prepares what the next frames will likely show.
    const double scale = devicePixelRatioF();
    QTimer::singleShot(0, this, [this, scale] {
        reserve_pixels(static_cast<std::size_t>(scale * scale * double(1u << 20)));
        prepare_ahead_step();
    });
    if (quit_after_first_frame_) {
        // At once: tearing down (and waiting for reads still running) is no part of opening.
        std::fflush(nullptr);
        std::_Exit(0);
    }

    const frame_services::FrameRequests requests = frame_services::take();
    const bool caret_moved = requests.text_caret != text_caret_;
    text_caret_ = requests.text_caret;
    text_areas_ = requests.text_areas;
    if (caret_moved) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImEnabled);
    // The semantic tree belongs to the frame just painted.
    if (auto* root = dynamic_cast<AccessibleRoot*>(QAccessible::queryAccessibleInterface(this))) {
        if (QAccessible::isActive()) {
            // Assistive tools are listening: tell them what changed, only when something
            // did (a frame for a hover or a caret blink is news to nobody), and where focus went.
            const AccessibleRoot::Changes changes = root->refresh();
            QAccessibleInterface* focus = root->focusChild();
            const QAccessible::Id focus_id = focus ? QAccessible::uniqueId(focus) : 0;
            if (focus && focus_id != accessible_focus_) {
                QAccessibleEvent focused(focus, QAccessible::Focus);
                QAccessible::updateAccessibility(&focused);
            }
            accessible_focus_ = focus_id;
            // The window's name change is the notice: Qt 5 sends its children-changed
            // signal (ObjectReorder) with arguments libatspi rejects.
            if (changes.controls || changes.name) {
                QAccessibleEvent changed(this, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&changed);
            }
        } else {
            root->invalidate();
        }
    }

    // The next frame: one display period after this one started while the
    // application animates, else at the earliest wake-up a widget asked for,
    // else only when input arrives.
    std::optional<frame_services::Clock::time_point> next;
    if (driver_.app().needs_more_frames()) {
        next = frame_start + frame_period();
    } else if (requests.wake_at) {
        next = *requests.wake_at;
    }
    if (next) {
        const auto delay = std::chrono::ceil<std::chrono::milliseconds>(*next - frame_services::Clock::now());
        wake_timer_.start(std::max<int>(0, static_cast<int>(delay.count())));
    } else {
        wake_timer_.stop();
    }
}

bool AppWindow::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::UpdateRequest:
            if (frame_wanted_) return frame_on_update(e);
            return QRasterWindow::event(e);
        case QEvent::InputMethodQuery: {
            auto* query = static_cast<QInputMethodQueryEvent*>(e);
            if (query->queries() & Qt::ImEnabled) query->setValue(Qt::ImEnabled, text_caret_.has_value());
            if (query->queries() & Qt::ImCursorRectangle && text_caret_) {
                query->setValue(Qt::ImCursorRectangle,
                                QRectF(text_caret_->x0, text_caret_->y0, text_caret_->width(), text_caret_->height()));
            }
            query->accept();
            return true;
        }
        case QEvent::InputMethod: {
            auto* im = static_cast<QInputMethodEvent*>(e);
            if (!im->commitString().isEmpty()) deliver(event::TextCommit{im->commitString().toStdString()});
            int cursor = static_cast<int>(im->preeditString().toUtf8().size());
            for (const auto& attribute : im->attributes()) {
                if (attribute.type == QInputMethodEvent::Cursor) {
                    cursor = static_cast<int>(im->preeditString().left(attribute.start).toUtf8().size());
                }
            }
            deliver(event::ImePreedit{im->preeditString().toStdString(), cursor});
            e->accept();
            return true;
        }
        default:
            return QRasterWindow::event(e);
    }
}

void AppWindow::deliver(const event::Event& ev) {
    driver_.app().handle_event(ev, devicePixelRatioF());
    schedule_frame();  // input always gets a fresh frame
}

void AppWindow::update_pointer_shape(QPointF logical) {
    const bool over_text = std::any_of(text_areas_.begin(), text_areas_.end(),
                                       [&](const Rect& r) { return r.contains(logical.x(), logical.y()); });
    if (over_text && cursor().shape() != Qt::IBeamCursor) setCursor(Qt::IBeamCursor);
    if (!over_text && cursor().shape() != Qt::ArrowCursor) unsetCursor();
}

void AppWindow::mouseMoveEvent(QMouseEvent* e) {
    update_pointer_shape(e->localPos());
    const double s = devicePixelRatioF();
    deliver(event::PointerMove{{e->localPos().x() * s, e->localPos().y() * s}, modifiers_of(e->modifiers())});
}

void AppWindow::press(QMouseEvent* e, bool pressed) {
    const double s = devicePixelRatioF();
    if (pressed) {
        // Count clicks ourselves so that triple clicks (select line) work.
        const auto now = std::chrono::steady_clock::now();
        const auto interval = std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        const QPointF d = e->localPos() - last_press_pos_;
        const bool near = std::abs(d.x()) < 5 && std::abs(d.y()) < 5;
        click_count_ = (now - last_press_at_ < interval && near) ? std::min(click_count_ + 1, 3) : 1;
        last_press_at_ = now;
        last_press_pos_ = e->localPos();
    }
    deliver(event::PointerButtonEvent{{e->localPos().x() * s, e->localPos().y() * s},
                                      button_of(e->button()),
                                      pressed,
                                      pressed ? click_count_ : 1,
                                      modifiers_of(e->modifiers())});
}

void AppWindow::mousePressEvent(QMouseEvent* e) { press(e, true); }
void AppWindow::mouseReleaseEvent(QMouseEvent* e) { press(e, false); }
void AppWindow::mouseDoubleClickEvent(QMouseEvent* e) { press(e, true); }

void AppWindow::wheelEvent(QWheelEvent* e) {
    const double s = devicePixelRatioF();
    event::Wheel w;
    w.position = {e->position().x() * s, e->position().y() * s};
    w.modifiers = modifiers_of(e->modifiers());
    if (!e->pixelDelta().isNull()) {
        w.unit = event::WheelUnit::Pixel;
        w.dx = e->pixelDelta().x() * s;
        w.dy = e->pixelDelta().y() * s;
    } else {
        w.unit = event::WheelUnit::Line;
        // 120 eighths of a degree per notch; three lines per notch is the desktop default.
        w.dx = e->angleDelta().x() / 120.0;
        w.dy = e->angleDelta().y() / 120.0;
    }
    deliver(w);
}

void AppWindow::keyPressEvent(QKeyEvent* e) { deliver(key_event_of(e, true)); }
void AppWindow::keyReleaseEvent(QKeyEvent* e) { deliver(key_event_of(e, false)); }
void AppWindow::focusInEvent(QFocusEvent*) { deliver(event::FocusChange{true}); }
void AppWindow::focusOutEvent(QFocusEvent*) { deliver(event::FocusChange{false}); }
void AppWindow::resizeEvent(QResizeEvent*) { schedule_frame(); }

}  // namespace vesk_ui::qt

namespace vesk_ui {

void request_frame_from_any_thread() { qt::wake_window(); }

}  // namespace vesk_ui
