#pragma once
// The top-level window: paints the application on demand, turns Qt input into
// the toolkit's events, and schedules frames only when input arrives, the
// application animates, or a widget asked for a later frame (caret blink).
#include <QAccessible>
#include <QAccessibleInterface>
#include <QRasterWindow>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

#include "framework/application.hpp"
#include "framework/display_list.hpp"
#include "framework/qt/frame_driver.hpp"

namespace vesk_ui::qt {

class AccessibleRoot;

class AppWindow : public QRasterWindow {
public:
    AppWindow(Application& app, persist::Document& document, const vesk_actions::ActionRegistry& registry,
              Theme theme);
    ~AppWindow() override;

    Application& app() { return driver_.app(); }
    // A press or focus by id from an assistive tool, run like a script's (ActivationRouter).
    bool activate(const std::string& id, const SemanticAction& action) { return driver_.activate(id, action); }
    // Schedules one frame at the display's pace.
    void schedule_frame();
    // The window's accessible interface: Qt lists it as the application's child
    // for assistive tools over AT-SPI only through this.
    QAccessibleInterface* accessibleRoot() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // A new size needs a new layout, even where the platform sends no expose
    // (a shrinking window under X without a window manager).
    void resizeEvent(QResizeEvent* event) override;

private:
    void deliver(const event::Event& ev);
    // Records a frame of the application (painted by the next paintEvent).
    void record_frame();
    // An update the application asked for: the frame is recorded, and only
    // what changed is painted and sent to the screen.
    bool frame_on_update(QEvent* update_request);
    // What follows every frame: preparing ahead, the next frame's timing,
    // the input method and assistive tools.
    void after_frame(std::chrono::steady_clock::time_point frame_start);
    // Paints a frame now (animation and wake-up frames, at their time).
    void paint_now();
    // One step of the application's preparation ahead of the next frames.
    void prepare_ahead_step();
    // One refresh of the window's screen (60 Hz when unknown).
    std::chrono::nanoseconds frame_period() const;
    void press(QMouseEvent* event, bool pressed);

    FrameDriver driver_;
    RetainedFrames frames_;
    bool frame_wanted_ = false;  // the application asked for a frame
    QTimer wake_timer_;
    std::optional<Rect> text_caret_;
    std::vector<Rect> text_areas_;
    // VESK_QUIT_AFTER_FIRST_FRAME: the process ends as soon as the first frame
    // is painted, so that a benchmark can time a window's opening from outside.
    bool quit_after_first_frame_ = false;
    QAccessible::Id accessible_focus_ = 0;  // the control assistive tools last heard had focus
    void update_pointer_shape(QPointF logical);
    int click_count_ = 1;
    std::chrono::steady_clock::time_point last_press_at_{};
    QPointF last_press_pos_;
};

// Installs the factory that gives AppWindow its accessible root (once).
void install_accessibility_factory();

}  // namespace vesk_ui::qt
