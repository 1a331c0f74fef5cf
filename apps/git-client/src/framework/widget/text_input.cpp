/*
 * An editable text field: it keeps its text in UTF-16, lays it out with QTextLayout and paints it
 * into the scene. Events change the text, the selection and the pending composition, and edits
 * save a snapshot beforehand so that undo and redo can swap states. The layout is rebuilt on
 * demand when the shown text or the wrap width changes; hit testing, caret movement and drawing
 * all rely on it. Drawing settles the scroll offsets before it takes the text origin. Selection
 * offsets are converted to and from UTF-8 bytes at the public interface.
 */
#include "framework/widget/text_input.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextLine>

#include <chrono>
#include <cmath>

#include "framework/paint.hpp"
#include "framework/qt/frame_services.hpp"
#include "framework/qt/runtime.hpp"
#include "framework/qt/scene_backend.hpp"
#include "framework/qt/text_engine.hpp"

namespace vesk_ui::widget::text_input {

namespace {
// Fingerprint kind of the drawn text.
constexpr std::uint64_t kInputText = 300;

using Clock = std::chrono::steady_clock;
constexpr auto kBlinkHalfPeriod = std::chrono::milliseconds(530);
// After this long without input the caret stops blinking and stays on, so an
// idle window paints nothing.
constexpr auto kBlinkFor = std::chrono::seconds(15);
// Measured from the latest edit, not from the first of the group, so steady typing stays one undo
// step however long it lasts, unless whitespace splits it.
constexpr auto kCoalesceTyping = std::chrono::milliseconds(1000);
// Each entry holds a copy of the whole text, so the limit also bounds memory.
constexpr std::size_t kUndoLimit = 200;
constexpr double kPadX = 10.0;
constexpr double kPadY = 8.0;

// An offset inside a character moves on to the next boundary, and one past the end gives the text
// length. In "éa", offset 1 lies within the two bytes of "é" and gives index 1. A surrogate pair
// counts as four bytes and two indices.
int utf8_to_utf16_index(const QString& text, std::size_t byte_offset) {
    std::size_t bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (bytes >= byte_offset) return i;
        const char16_t u = text.at(i).unicode();
        if (u < 0x80) bytes += 1;
        else if (u < 0x800) bytes += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < text.size()) {
            bytes += 4;
            ++i;
        } else bytes += 3;
    }
    return text.size();
}

std::size_t utf16_to_utf8_index(const QString& text, int index) {
    // Converts the whole prefix, so the cost grows with the index. For "aé", index 2 gives 3
    // bytes.
    return static_cast<std::size_t>(text.left(std::clamp(index, 0, static_cast<int>(text.size()))).toUtf8().size());
}

// Kinds of edit that may share one undo step. An edit marked None always gets a step of its own.
enum class EditGroup { None, Typing, Deleting };

}  // namespace

// All state of one input. Positions are UTF-16 indices, and anchor and caret refer to the text
// without the composition, while the layout includes it; code that passes between the two has to
// allow for the composition's length.
struct TextInput::Impl {
    std::string id;
    std::string label;
    std::string placeholder;
    int kind = kind::kMultiline;
    float text_size = 13.0f;

    QString text;
    // The fixed end of the selection; caret is the moving end and may lie before it. Equal values
    // mean that nothing is selected.
    int anchor = 0;
    int caret = 0;
    // Text an input method is still composing. It is shown at the caret but is not part of text
    // until committed.
    QString preedit;
    int preedit_cursor = 0;  // UTF-16 index inside preedit
    bool focused = false;
    Rect rect;
    double scroll_x = 0.0;
    double scroll_y = 0.0;
    // The x that moves up and down aim for, relative to the layout; negative means none is stored.
    double preferred_x = -1.0;  // kept across vertical moves
    bool dragging = false;
    double wheel_rest = 0.0;  // wheel motion not yet a whole line
    // What the caret and text looked like when the view last followed the
    // caret: a wheel scroll stays put until one of them changes.
    struct CaretView {
        int caret = -1, anchor = -1, length = -1, preedit = -1;
        double width = -1.0, height = -1.0;
        bool operator==(const CaretView&) const = default;
    } followed;

    struct Snapshot {
        QString text;
        int anchor;
        int caret;
    };
    std::vector<Snapshot> undo_stack;
    std::vector<Snapshot> redo_stack;
    EditGroup last_group = EditGroup::None;
    Clock::time_point last_edit_at{};
    Clock::time_point blink_epoch = Clock::now();

    // Layout of the displayed text (text with the composition inserted).
    QImage reference{1, 1, QImage::Format_ARGB32_Premultiplied};
    // Shared with the frame that draws it, which may replay it later.
    std::shared_ptr<QTextLayout> layout;
    // Together with layout_width this is what ensure_layout compares to decide whether the layout
    // is still good.
    QString layout_text;
    double layout_width = -1.0;

    Impl() {
        // Text is measured against this image, not a screen: 3780 dots per metre is 96 per inch
        // (3780 * 0.0254 = 96.01), so one logical pixel is one unit of layout.
        reference.setDotsPerMeterX(3780);
        reference.setDotsPerMeterY(3780);
    }

    bool multiline() const { return kind == kind::kMultiline; }
    Rect inner() const {
        if (multiline()) return {rect.x0 + kPadX, rect.y0 + kPadY, rect.x1 - kPadX, rect.y1 - kPadY};
        return {rect.x0 + kPadX, rect.y0, rect.x1 - kPadX, rect.y1};
    }
    QFont font() const { return qt::font_for(TextStyle{}, text_size); }
    int sel_start() const { return std::min(anchor, caret); }
    int sel_end() const { return std::max(anchor, caret); }
    bool has_selection() const { return anchor != caret; }
    QString display_text() const { return preedit.isEmpty() ? text : QString(text).insert(caret, preedit); }
    // Caret position inside the displayed text.
    int display_caret() const { return caret + (preedit.isEmpty() ? 0 : preedit_cursor); }

    QTextLayout& ensure_layout() {
        const QString shown = display_text();
        // At least 1, so that a very narrow or not yet placed input still has a positive width to
        // wrap to.
        const double width = std::max(inner().width(), 1.0);
        // A single-line layout never wraps, so a change of width does not make it stale. Font size
        // and kind are not compared here; whoever changes them has to reset the layout.
        if (layout && layout_text == shown && (!multiline() || std::abs(layout_width - width) < 0.01)) return *layout;
        // A new object is made instead of laying out the old one again, because a recorded frame
        // may still hold the old one and draw it later.
        layout = std::make_shared<QTextLayout>(qt::with_line_separators(shown), font(), &reference);
        QTextOption option;
        option.setWrapMode(multiline() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        double y = 0.0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            if (multiline()) line.setLineWidth(width);
            line.setPosition(QPointF(0.0, y));
            // Lines are stacked by their real heights, since a line with a fallback font may be
            // taller than the others.
            y += line.height();
        }
        layout->endLayout();
        layout_text = shown;
        layout_width = width;
        return *layout;
    }

    double line_height() { return QFontMetricsF(font(), &reference).height(); }

    // Height of one laid-out line of a multi-line input.
    double line_pitch() {
        QTextLayout& l = ensure_layout();
        // At least 1, because the scroll and wheel code divides by this.
        return std::max(l.lineCount() > 0 ? l.lineAt(0).height() : line_height(), 1.0);
    }
    // Whole text lines a multi-line input shows (at least one).
    int visible_lines() { return std::max(1, int((inner().height() + 0.5) / line_pitch())); }

    // Top-left of the text layout in logical pixels.
    Point text_origin() {
        // Scrolling moves the text the opposite way, hence the subtraction. A multi-line input
        // starts at the top of its inner area; a single line is centred vertically.
        const Rect in = inner();
        if (multiline()) return {in.x0 - scroll_x, in.y0 - scroll_y};
        return {in.x0 - scroll_x, in.y0 + (in.height() - line_height()) / 2.0};
    }

    QTextLine line_for(int pos) {
        QTextLayout& l = ensure_layout();
        // The position is clamped to the layout, and if Qt finds no line for it the last one is
        // used. The result is invalid only for a layout without lines, which callers check for.
        QTextLine line = l.lineForTextPosition(std::clamp(pos, 0, static_cast<int>(l.text().size())));
        if (!line.isValid() && l.lineCount() > 0) line = l.lineAt(l.lineCount() - 1);
        return line;
    }

    // Caret rectangle for a position in the displayed text, relative to the layout.
    Rect caret_box(int display_pos) {
        QTextLine line = line_for(display_pos);
        if (!line.isValid()) return {0.0, 0.0, 1.5, line_height()};
        const double x = line.cursorToX(display_pos);
        return {x, line.y(), x + 1.5, line.y() + line.height()};
    }

    // Text position under a point in logical pixels. A point above the text falls on the first
    // line and one below it on the last, so a drag outside the input still extends the selection
    // sensibly.
    int hit(Point p) {
        QTextLayout& l = ensure_layout();
        const Point o = text_origin();
        const double x = p.x - o.x;
        const double y = p.y - o.y;
        if (l.lineCount() == 0) return 0;
        QTextLine line = l.lineAt(0);
        for (int i = 0; i < l.lineCount(); ++i) {
            line = l.lineAt(i);
            if (y < line.y() + line.height()) break;
        }
        int pos = line.xToCursor(x, QTextLine::CursorBetweenCharacters);
        // A click past a wrapped line's end lands before its trailing space.
        return std::clamp(pos, 0, static_cast<int>(text.size()));
    }

    // Brings the scroll offsets up to date for the present text, size and caret. It runs on each
    // draw, so handlers may leave an offset that is too large and have it corrected here.
    void keep_caret_visible() {
        if (!rect.is_present()) return;
        const Rect in = inner();
        const Rect c = caret_box(display_caret());
        QTextLayout& l = ensure_layout();
        if (multiline()) {
            // Scrolled by whole lines, so the top line is never cut in half.
            scroll_x = 0.0;
            const int count = l.lineCount();
            if (count == 0) {
                scroll_y = 0.0;
                return;
            }
            const double pitch = line_pitch();
            const int shown = visible_lines();
            // scroll_y is turned back into a line number by rounding, so a slight difference in
            // line heights does not shift the view.
            int first = int(std::lround(scroll_y / pitch));
            // The size is included, so resizing the input also brings the caret back into view. A
            // wheel scroll changes none of these values and is left alone.
            const CaretView now{caret, anchor, int(text.size()), int(preedit.size()), in.width(), in.height()};
            if (now != followed) {
                followed = now;
                const int caret_line = std::clamp(int(std::lround(c.y0 / pitch)), 0, count - 1);
                first = std::clamp(first, caret_line - shown + 1, caret_line);
            }
            // Runs even when the caret was not followed: it stops a wheel scroll at the end and
            // pulls the view back when lines have been deleted. With 10 lines and 4 shown, the
            // last allowed first line is 6.
            first = std::clamp(first, 0, std::max(count - shown, 0));
            scroll_y = l.lineAt(first).y();
        } else {
            scroll_y = 0.0;
            const double width = in.width();
            // Scrolls just far enough: with a width of 200 and a caret ending at 251.5 the offset
            // becomes 51.5. The next line does the same for a caret beyond the left edge.
            if (c.x1 - scroll_x > width) scroll_x = c.x1 - width;
            if (c.x0 - scroll_x < 0.0) scroll_x = c.x0;
            const double natural = l.lineCount() > 0 ? l.lineAt(0).naturalTextWidth() : 0.0;
            // The 2 extra pixels leave room for the caret, 1.5 wide, after the last character.
            // Text that fits gives a limit of 0, so it is never scrolled.
            scroll_x = std::clamp(scroll_x, 0.0, std::max(natural + 2.0 - width, 0.0));
        }
    }

    void restart_blink() { blink_epoch = Clock::now(); }

    // Saves the state before an edit, so it must be called while text, anchor and caret still have
    // their old values. Typing "cat" quickly calls it three times but stores only the state before
    // the "c".
    void push_undo(EditGroup group) {
        const auto now = Clock::now();
        const bool coalesce = group != EditGroup::None && group == last_group && now - last_edit_at < kCoalesceTyping &&
                              !undo_stack.empty();
        if (!coalesce) {
            undo_stack.push_back({text, anchor, caret});
            // The oldest step is given up once the limit is passed.
            if (undo_stack.size() > kUndoLimit) undo_stack.erase(undo_stack.begin());
        }
        // A new edit starts from the present text, so states that had been undone no longer follow
        // from it.
        redo_stack.clear();
        last_group = group;
        // Updated for joined edits too, which is what lets a group run on past the time limit.
        last_edit_at = now;
    }

    // Moves the caret; with extend the anchor stays and the selection grows or shrinks.
    // preferred_x is left alone because vertical movement needs it, so horizontal moves clear it
    // themselves.
    void set_caret(int pos, bool extend) {
        caret = std::clamp(pos, 0, static_cast<int>(text.size()));
        if (!extend) anchor = caret;
        restart_blink();
    }

    // The common path for typing, pasting, committed compositions and semantic edits: normalises
    // line breaks, saves an undo state, replaces the selection and leaves the caret after the new
    // text. With nothing selected it is a plain insertion.
    void replace_selection(const QString& insert, EditGroup group) {
        QString clean = insert;
        if (!multiline()) {
            // The pair is replaced before its single characters; otherwise "a\r\nb" would get two
            // spaces instead of one.
            clean.replace(QLatin1String("\r\n"), QLatin1String(" "));
            clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
            clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
        } else {
            // The pair goes first here as well, so that a Windows line break does not become two
            // line feeds.
            clean.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            clean.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        }
        // Without this an edit that changes nothing would add an undo step and clear the redo
        // stack. An empty insertion over a selection does go on, and deletes it.
        if (clean.isEmpty() && !has_selection()) return;
        // Whitespace ends a typing group so that undo goes back word by word.
        if (group == EditGroup::Typing && clean.size() == 1 && clean.at(0).isSpace()) last_group = EditGroup::None;
        push_undo(group);
        const int start = sel_start();
        text.replace(start, sel_end() - start, clean);
        caret = anchor = start + static_cast<int>(clean.size());
        preferred_x = -1.0;
        restart_blink();
    }

    void erase_range(int from, int to) {
        if (from == to) return;
        push_undo(EditGroup::Deleting);
        // The ends may come in either order, as callers pass anchor and caret directly.
        const int a = std::min(from, to);
        const int b = std::max(from, to);
        text.remove(a, b - a);
        caret = anchor = a;
        preferred_x = -1.0;
        restart_blink();
    }

    int next_position(int pos, QTextLayout::CursorMode mode) {
        QTextLayout& l = ensure_layout();
        // While composing, the layout contains the composition and its positions do not match
        // those in text, so the step falls back to one UTF-16 unit. Otherwise Qt's step keeps
        // combined characters whole.
        return preedit.isEmpty() ? l.nextCursorPosition(pos, mode) : std::min(pos + 1, static_cast<int>(text.size()));
    }
    int previous_position(int pos, QTextLayout::CursorMode mode) {
        QTextLayout& l = ensure_layout();
        return preedit.isEmpty() ? l.previousCursorPosition(pos, mode) : std::max(pos - 1, 0);
    }

    // Word boundaries for word movement; paths break at "/" as well.
    int word_left(int pos) {
        if (kind == kind::kPath) {
            // Skips the slashes directly before the caret, then the name before them: in
            // "src/lib/" the caret goes from 8 to 4, in front of "lib".
            int p = pos;
            while (p > 0 && text.at(p - 1) == QLatin1Char('/')) --p;
            while (p > 0 && text.at(p - 1) != QLatin1Char('/')) --p;
            return p;
        }
        return previous_position(pos, QTextLayout::SkipWords);
    }
    int word_right(int pos) {
        if (kind == kind::kPath) {
            // The mirror of word_left: it skips slashes first and stops before the next one, so in
            // "src/lib/" the caret goes from 3 to 7.
            int p = pos;
            const int n = static_cast<int>(text.size());
            while (p < n && text.at(p) == QLatin1Char('/')) ++p;
            while (p < n && text.at(p) != QLatin1Char('/')) ++p;
            return p;
        }
        return next_position(pos, QTextLayout::SkipWords);
    }

    std::pair<int, int> word_at(int pos) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
        finder.setPosition(pos);
        int start = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                        ? pos
                        : finder.toPreviousBoundary();
        finder.setPosition(pos);
        int end = finder.toNextBoundary();
        // The boundary finder returns -1 when there is no boundary in that direction; the ends of
        // the text take its place.
        if (start < 0) start = 0;
        if (end < 0) end = static_cast<int>(text.size());
        return {start, end};
    }

    int line_start(int pos) {
        // In a multi-line input a line is a visual one, so for a wrapped paragraph this is the
        // start of the wrapped row, not of the paragraph.
        if (!multiline()) return 0;
        QTextLine line = line_for(pos);
        return line.isValid() ? line.textStart() : 0;
    }
    int line_end(int pos) {
        if (!multiline()) return static_cast<int>(text.size());
        QTextLayout& l = ensure_layout();
        QTextLine line = line_for(pos);
        if (!line.isValid()) return static_cast<int>(text.size());
        int end = line.textStart() + line.textLength();
        // A line that is not the last ends with its break (a line feed or the
        // space it wrapped at); the caret goes before it.
        if (line.lineNumber() + 1 < l.lineCount() && end > line.textStart() && text.at(end - 1).isSpace()) --end;
        return std::min(end, static_cast<int>(text.size()));
    }

    // Moves one visual line up (-1) or down (+1); false at the first/last line.
    bool vertical(int direction, bool extend) {
        QTextLayout& l = ensure_layout();
        QTextLine line = line_for(caret);
        if (!line.isValid()) return false;
        const int index = line.lineNumber() + direction;
        // Stored on the first of a run of vertical moves and kept until something clears it, so
        // that passing through a short line does not lose the original column.
        if (preferred_x < 0.0) preferred_x = line.cursorToX(caret);
        // Up on the first line goes to the start of the text, and down on the last line goes to
        // its end.
        if (index < 0) {
            set_caret(0, extend);
            return true;
        }
        if (index >= l.lineCount()) {
            set_caret(static_cast<int>(text.size()), extend);
            return true;
        }
        const double keep = preferred_x;
        set_caret(l.lineAt(index).xToCursor(preferred_x), extend);
        preferred_x = keep;
        return true;
    }

    void copy() const {
        // With nothing selected the clipboard keeps its contents. The clipboard also needs a
        // running Qt application.
        if (!has_selection() || !qt::has_application()) return;
        QGuiApplication::clipboard()->setText(text.mid(sel_start(), sel_end() - sel_start()));
    }
};

TextInput::TextInput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextInput::TextInput(TextInput&&) noexcept = default;
TextInput& TextInput::operator=(TextInput&&) noexcept = default;
TextInput::~TextInput() = default;

TextInput TextInput::local() {
    // Fonts and text layout need a Qt application, so one is ensured before the state is made.
    qt::ensure_application(false);
    return TextInput(std::make_unique<Impl>());
}
// The with_ methods are called on a temporary and hand its state on, so they can be chained. The
// object they were called on has no state afterwards and must not be used.
TextInput TextInput::with_id(std::string id) && {
    impl_->id = std::move(id);
    return std::move(*this);
}
TextInput TextInput::with_placeholder(std::string placeholder) && {
    impl_->placeholder = std::move(placeholder);
    return std::move(*this);
}
TextInput TextInput::with_kind(int kind) && {
    impl_->kind = kind;
    // Whether lines wrap depends on the kind, which ensure_layout does not compare, so the old
    // layout is dropped here. with_text_size does so for the font.
    impl_->layout.reset();
    return std::move(*this);
}
TextInput TextInput::with_label(std::string label) && {
    impl_->label = std::move(label);
    return std::move(*this);
}
TextInput TextInput::with_text_size(float size) && {
    // Zero or a negative size falls back to the default.
    impl_->text_size = size > 0.0f ? size : 13.0f;
    impl_->layout.reset();
    return std::move(*this);
}

const std::string& TextInput::id() const { return impl_->id; }
const std::string& TextInput::label() const { return impl_->label; }
const std::string& TextInput::placeholder() const { return impl_->placeholder; }
int TextInput::kind() const { return impl_->kind; }
bool TextInput::is_multiline() const { return impl_->multiline(); }
float TextInput::text_size() const { return impl_->text_size; }
std::string TextInput::text() const { return impl_->text.toStdString(); }

// Replaces the whole content as a fresh start: the caret goes to the end, and composition, history
// and scroll position are cleared, so this cannot be undone. For a change the user can undo, use
// insert_text or the SetValue action.
void TextInput::set_text(std::string_view text) {
    Impl& m = *impl_;
    m.text = qt::to_qstring(text);
    if (!m.multiline()) m.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m.caret = m.anchor = static_cast<int>(m.text.size());
    m.preedit.clear();
    m.undo_stack.clear();
    m.redo_stack.clear();
    m.last_group = EditGroup::None;
    m.scroll_x = m.scroll_y = 0.0;
    m.preferred_x = -1.0;
}

void TextInput::set_focused(bool focused) {
    Impl& m = *impl_;
    if (m.focused == focused) return;
    m.focused = focused;
    m.dragging = false;
    if (!focused) {
        // An unfinished composition is committed rather than lost.
        if (!m.preedit.isEmpty()) {
            const QString pending = m.preedit;
            // Cleared before the insertion, or the composition would be shown a second time beside
            // its committed text.
            m.preedit.clear();
            m.replace_selection(pending, EditGroup::None);
        }
        // Typing after the focus returns starts a new undo step.
        m.last_group = EditGroup::None;
    }
    m.restart_blink();
}
bool TextInput::is_focused() const { return impl_->focused; }

void TextInput::apply_layout_external(const Rect& rect) {
    Impl& m = *impl_;
    if (!(rect == m.rect)) {
        // The layout needs no reset: ensure_layout notices a new width by itself, and a mere move
        // keeps it. Losing the rectangle ends a drag.
        m.rect = rect;
        if (!rect.is_present()) m.dragging = false;
    }
}
const Rect& TextInput::rect() const { return impl_->rect; }

void TextInput::draw(Scene& scene, text_render::TextRenderer& renderer, const tokens::colors::Colors& colors,
                     const Affine& transform) {
    Impl& m = *impl_;
    if (!m.rect.is_present() || !scene.backend().painter) return;
    const Rect r = m.rect;
    {
        // The corners are sorted after the transform, so a mirroring transform still gives an
        // ordered rectangle.
        const Point a = transform.apply({r.x0, r.y0});
        const Point b = transform.apply({r.x1, r.y1});
        frame_services::add_text_area({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
    }
    const double radius = std::min(8.0, r.height() / 2.0);
    surface::card(scene, transform, r, radius, colors.surface);
    // The ring is inset by half of its 1.5 width, and its radius shrinks by the same amount to
    // stay parallel to the card's edge.
    if (m.focused) scene.stroke_round(transform, r.inset(0.75), radius - 0.75, 1.5, colors.accent);

    const Rect in = m.inner();
    // A multi-line input shows whole lines only: the clip ends below the last one that fits.
    const Rect clip = m.multiline()
                          ? Rect{in.x0 - 2.0, in.y0, in.x1 + 2.0,
                                 std::min(in.y1 + kPadY, in.y0 + m.visible_lines() * m.line_pitch() + 1.0)}
                          : Rect{in.x0 - 2.0, r.y0 + 1.0, in.x1 + 2.0, r.y1 - 1.0};
    scene.push_clip(transform, clip);
    const bool empty = m.text.isEmpty() && m.preedit.isEmpty();
    if (empty && !m.placeholder.empty()) {
        if (m.multiline()) {
            renderer.draw_text_wrapped(scene, m.placeholder, in.x0, in.y0, {}, m.text_size,
                                       static_cast<float>(in.width()), colors.text_muted, transform);
        } else {
            const std::string shown = renderer.elide_to_width(m.placeholder, m.text_size, static_cast<float>(in.width()));
            const double y = in.y0 + (in.height() - renderer.line_height({}, m.text_size)) / 2.0;
            renderer.draw_text(scene, shown, in.x0, y, m.text_size, colors.text_muted, transform);
        }
    }

    // Must come before text_origin below, which reads the scroll offsets this call may change.
    m.keep_caret_visible();
    QTextLayout& layout = m.ensure_layout();
    const Point origin = m.text_origin();

    // Selection and composition underline, line by line.
    auto for_range = [&](int from, int to, auto&& paint_box) {
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const int ls = line.textStart();
            const int le = ls + line.textLength();
            // Cuts the range to this line: a range 3..12 on a line that covers 5..10 gives 5..10.
            const int a = std::max(from, ls);
            const int b = std::min(to, le);
            if (a >= b && !(from < ls && to > le)) continue;
            const double xa = line.cursorToX(a);
            const double xb = line.cursorToX(b);
            // The two x values are sorted because in right-to-left text a later position lies
            // further left.
            paint_box(Rect{origin.x + std::min(xa, xb), origin.y + line.y(), origin.x + std::max(xa, xb),
                           origin.y + line.y() + line.height()});
        }
    };
    if (m.has_selection()) {
        const Color fill = m.focused ? colors.accent.with_alpha(0.28f) : colors.lift(0.9f);
        int from = m.sel_start();
        int to = m.sel_end();
        // The composition is shown at the caret, so a selection that starts there is pushed right
        // by its length: 2..5 with a composition of 3 is drawn at 5..8. One that ends at the caret
        // stays where it is.
        if (!m.preedit.isEmpty() && from >= m.caret) {
            from += static_cast<int>(m.preedit.size());
            to += static_cast<int>(m.preedit.size());
        }
        for_range(from, to, [&](const Rect& box) { scene.fill_rect(transform, box, fill); });
    }
    const QRectF box = layout.boundingRect();
    // Glyphs may reach a little past their advances (italics, overhangs).
    const double overhang = m.line_pitch() / 2.0;
    scene.backend().draw(
        map_bounds(transform,
                   Rect{origin.x + box.left(), origin.y + box.top(), origin.x + box.right(), origin.y + box.bottom()},
                   overhang),
        [&] {
            // Covers the values the text drawing below depends on. Anything new that affects how
            // the text looks has to be added here too, so that a change gives another fingerprint.
            const QByteArray shown = m.layout_text.toUtf8();
            return Fingerprint(kInputText)
                .add(std::string_view(shown.constData(), static_cast<std::size_t>(shown.size())))
                .add(m.layout_width)
                .add(m.text_size)
                .add(origin.x)
                .add(origin.y)
                .add(transform)
                .add(colors.text)
                .value();
        },
        [shared = m.layout, transform, origin, pen = qt::to_qcolor(colors.text)](Scene::Backend& b) {
            QPainter& p = *b.painter;
            b.set_transform(transform);
            p.setPen(pen);
            shared->draw(&p, QPointF(origin.x, origin.y));
            p.setPen(Qt::NoPen);
            b.font = nullptr;
        },
        nullptr, DisplayList::Thread::Recording);
    if (!m.preedit.isEmpty()) {
        for_range(m.caret, m.caret + static_cast<int>(m.preedit.size()), [&](const Rect& box) {
            // A line one pixel high, half a pixel above the bottom of the text line.
            scene.fill_rect(transform, {box.x0, box.y1 - 1.5, box.x1, box.y1 - 0.5}, colors.text);
        });
    }

    if (m.focused) {
        const Rect c = m.caret_box(m.display_caret());
        const Rect caret{origin.x + c.x0, origin.y + c.y0, origin.x + c.x1, origin.y + c.y1};
        frame_services::set_text_caret(Rect{transform.apply({caret.x0, caret.y0}).x,
                                            transform.apply({caret.x0, caret.y0}).y,
                                            transform.apply({caret.x1, caret.y1}).x,
                                            transform.apply({caret.x1, caret.y1}).y});
        const auto now = Clock::now();
        const auto since = now - m.blink_epoch;
        bool on = true;
        if (since < kBlinkFor) {
            // Whole half-periods since the last restart; even ones show the caret. At 1200 ms the
            // phase is 2, so the caret is on and the next frame is asked for at 3 * 530 = 1590 ms.
            // After 15 s no more frames are asked for.
            const auto phase = since / kBlinkHalfPeriod;
            on = phase % 2 == 0;
            frame_services::request_frame_at(m.blink_epoch + (phase + 1) * kBlinkHalfPeriod);
        }
        if (on) scene.fill_rect(transform, caret, colors.accent);
    }
    scene.pop_clip();
}

// Returns true when the input has used the event. Pointer and wheel events are handled without
// focus, everything after them needs it. Event positions are divided by scale to reach the logical
// pixels of rect: 300 at scale 2 is 150.
bool TextInput::handle_event(const event::Event& ev, double scale) {
    Impl& m = *impl_;
    const double s = scale > 0.0 ? scale : 1.0;
    if (const auto* press = std::get_if<event::PointerButtonEvent>(&ev)) {
        const Point p{press->position.x / s, press->position.y / s};
        if (press->button != event::PointerButton::Primary) return false;
        if (!press->pressed) {
            // A release counts as used only if it ends a drag that began here.
            const bool was = m.dragging;
            m.dragging = false;
            return was;
        }
        if (!m.rect.is_present() || !m.rect.contains(p)) return false;
        m.focused = true;
        // The composition is committed before the hit test, so that the layout and text have the
        // same positions when the click is turned into a caret.
        if (!m.preedit.isEmpty()) {
            const QString pending = m.preedit;
            m.preedit.clear();
            m.replace_selection(pending, EditGroup::None);
        }
        const int pos = m.hit(p);
        m.preferred_x = -1.0;
        if (press->click_count >= 3) {
            // dragging is left off for double and triple clicks, so a small movement afterwards
            // does not change the word or line just selected.
            m.anchor = m.multiline() ? m.line_start(pos) : 0;
            m.caret = m.multiline() ? m.line_end(pos) : static_cast<int>(m.text.size());
            m.restart_blink();
        } else if (press->click_count == 2) {
            const auto [a, b] = m.word_at(pos);
            m.anchor = a;
            m.caret = b;
            m.restart_blink();
        } else {
            // With shift the old anchor stays, so the click extends the selection.
            m.set_caret(pos, press->modifiers.shift);
            m.dragging = true;
        }
        // Typing after a click becomes a new undo step, even within the time limit for joining.
        m.last_group = EditGroup::None;
        return true;
    }
    if (const auto* move = std::get_if<event::PointerMove>(&ev)) {
        if (!m.dragging) return false;
        m.set_caret(m.hit({move->position.x / s, move->position.y / s}), true);
        return true;
    }
    if (const auto* wheel = std::get_if<event::Wheel>(&ev)) {
        const Point p{wheel->position.x / s, wheel->position.y / s};
        if (!m.multiline() || !m.rect.contains(p)) return false;
        const double pitch = m.line_pitch();
        // One wheel line moves three text lines; pixel motion is scaled to logical pixels. With a
        // pitch of 18, two motions of 10 give no line and then one, with 2 left over.
        m.wheel_rest += wheel->unit == event::WheelUnit::Line ? wheel->dy * pitch * 3 : wheel->dy / s;
        // The view moves by whole lines; a touchpad's small steps add up until they make one.
        const double lines = std::trunc(m.wheel_rest / pitch);
        m.wheel_rest -= lines * pitch;
        // A positive delta moves towards the start. Only the upper end is limited here; the lower
        // one is applied by keep_caret_visible at the next draw.
        m.scroll_y = std::max(0.0, m.scroll_y - lines * pitch);
        return true;
    }
    if (!m.focused) return false;
    if (const auto* commit = std::get_if<event::TextCommit>(&ev)) {
        m.preedit.clear();
        m.replace_selection(qt::to_qstring(commit->text), EditGroup::Typing);
        return true;
    }
    if (const auto* pre = std::get_if<event::ImePreedit>(&ev)) {
        m.preedit = qt::to_qstring(pre->text);
        // The cursor arrives as a byte offset; a negative one is treated as 0.
        m.preedit_cursor = utf8_to_utf16_index(m.preedit, static_cast<std::size_t>(std::max(pre->cursor, 0)));
        if (!m.preedit.isEmpty() && m.has_selection()) {
            // Composition replaces the selection.
            m.push_undo(EditGroup::None);
            const int start = m.sel_start();
            m.text.remove(start, m.sel_end() - start);
            m.caret = m.anchor = start;
        }
        m.restart_blink();
        return true;
    }
    const auto* key = std::get_if<event::KeyEvent>(&ev);
    if (!key || !key->pressed) return false;
    if (!m.preedit.isEmpty()) return true;  // the input method owns the keys while composing
    const auto& mods = key->modifiers;
    const bool shift = mods.shift;
    const bool word = mods.ctrl || mods.alt;
    using event::Key;
    switch (key->key) {
        case Key::Left:
            m.preferred_x = -1.0;
            // Without shift an arrow key drops the selection and goes to its near edge, instead of
            // moving one step from the caret.
            if (m.has_selection() && !shift) m.set_caret(m.sel_start(), false);
            else m.set_caret(word ? m.word_left(m.caret) : m.previous_position(m.caret, QTextLayout::SkipCharacters), shift);
            return true;
        case Key::Right:
            m.preferred_x = -1.0;
            if (m.has_selection() && !shift) m.set_caret(m.sel_end(), false);
            else m.set_caret(word ? m.word_right(m.caret) : m.next_position(m.caret, QTextLayout::SkipCharacters), shift);
            return true;
        case Key::Home:
            m.preferred_x = -1.0;
            m.set_caret(mods.ctrl ? 0 : m.line_start(m.caret), shift);
            return true;
        case Key::End:
            m.preferred_x = -1.0;
            m.set_caret(mods.ctrl ? static_cast<int>(m.text.size()) : m.line_end(m.caret), shift);
            return true;
        case Key::Up:
        case Key::PageUp:
            if (!m.multiline()) {
                m.set_caret(0, shift);
                return true;
            }
            return m.vertical(-1, shift);
        case Key::Down:
        case Key::PageDown:
            if (!m.multiline()) {
                m.set_caret(static_cast<int>(m.text.size()), shift);
                return true;
            }
            return m.vertical(1, shift);
        case Key::Backspace:
            // A selection is removed as it is, whatever the modifiers; word-wise deletion applies
            // only without one.
            if (m.has_selection()) m.erase_range(m.anchor, m.caret);
            else if (m.caret > 0)
                m.erase_range(word ? m.word_left(m.caret) : m.previous_position(m.caret, QTextLayout::SkipCharacters),
                              m.caret);
            return true;
        case Key::Delete:
            if (shift && !word) {
                cut();
                return true;
            }
            if (m.has_selection()) m.erase_range(m.anchor, m.caret);
            else if (m.caret < m.text.size())
                m.erase_range(m.caret, word ? m.word_right(m.caret) : m.next_position(m.caret, QTextLayout::SkipCharacters));
            return true;
        case Key::Enter:
            if (m.multiline() && shift) {
                m.replace_selection(QStringLiteral("\n"), EditGroup::None);
                return true;
            }
            return false;  // submit belongs to the caller
        case Key::Escape:
        case Key::Tab:
            return false;
        case Key::Character: {
            // Ctrl together with alt is left to the typing branch, because AltGr characters can
            // arrive that way.
            if (mods.ctrl && !mods.alt) {
                const QString k = qt::to_qstring(key->text).toLower();
                if (k == "a") select_all();
                else if (k == "c") copy();
                else if (k == "x") cut();
                else if (k == "v") paste();
                else if (k == "z" && shift) redo();
                else if (k == "z") undo();
                else if (k == "y") redo();
                else return false;
                return true;
            }
            if (key->text.empty()) return false;
            m.replace_selection(qt::to_qstring(key->text), EditGroup::Typing);
            return true;
        }
        case Key::Other:
            return false;
    }
    return false;
}

bool TextInput::is_submit_key(const event::KeyEvent& key) const {
    if (key.key != event::Key::Enter || !key.pressed) return false;
    // Shift+Enter is a line break in a multi-line input, matching handle_event; in a single-line
    // input it still submits.
    return !(impl_->multiline() && key.modifiers.shift);
}

bool TextInput::perform_action(const SemanticAction& action) {
    switch (action.kind) {
        case SemanticActionKind::Activate:
        case SemanticActionKind::Focus:
        case SemanticActionKind::Press:
            set_focused(true);
            return true;
        case SemanticActionKind::SetValue: {
            if (!action.data) return false;
            Impl& m = *impl_;
            // Selects everything and replaces it, so that unlike set_text the change can be
            // undone.
            m.anchor = 0;
            m.caret = static_cast<int>(m.text.size());
            m.replace_selection(qt::to_qstring(*action.data), EditGroup::None);
            return true;
        }
        case SemanticActionKind::ReplaceSelection:
            if (!action.data) return false;
            impl_->replace_selection(qt::to_qstring(*action.data), EditGroup::None);
            return true;
    }
    return false;
}

// Describes the input for assistive technology, or gives nothing while it has no place on screen.
// The placeholder stands in for a missing label.
std::optional<a11y::AccessNode> TextInput::accessibility() const {
    const Impl& m = *impl_;
    if (!m.rect.is_present()) return std::nullopt;
    a11y::AccessNode node(a11y::role::kTextField, m.label.empty() ? m.placeholder : m.label, m.text.toStdString(),
                          m.rect);
    node.description = m.placeholder;
    node.focused = m.focused;
    node.multiline = m.multiline();
    return node;
}

// Blinking asks for each frame it needs from within draw, so continuous repainting is not
// required.
bool TextInput::needs_frames() const { return false; }

void TextInput::select_all() {
    impl_->anchor = 0;
    impl_->caret = static_cast<int>(impl_->text.size());
    impl_->restart_blink();
}

namespace {

// Moves one state from `from` to the editor, saving the current one on `to`.
template <typename Impl, typename Stack>
bool step_history(Impl& m, Stack& from, Stack& to) {
    if (from.empty()) return false;
    // The present state goes on the opposite stack first, which lets the next step the other way
    // return to it.
    to.push_back({m.text, m.anchor, m.caret});
    const auto snap = from.back();
    from.pop_back();
    m.text = snap.text;
    m.anchor = snap.anchor;
    m.caret = snap.caret;
    // Keeps the next typed character from joining a group that belongs to the state just left.
    m.last_group = decltype(m.last_group)::None;
    m.restart_blink();
    return true;
}

}  // namespace

bool TextInput::undo() { return step_history(*impl_, impl_->undo_stack, impl_->redo_stack); }

bool TextInput::redo() { return step_history(*impl_, impl_->redo_stack, impl_->undo_stack); }

void TextInput::copy() const { impl_->copy(); }

void TextInput::cut() {
    Impl& m = *impl_;
    if (!m.has_selection()) return;
    m.copy();
    m.erase_range(m.anchor, m.caret);
    // Deletions right after a cut get an undo step of their own.
    m.last_group = EditGroup::None;
}

void TextInput::paste() {
    if (!qt::has_application()) return;
    const QString clip = QGuiApplication::clipboard()->text();
    if (clip.isEmpty()) return;
    impl_->last_group = EditGroup::None;
    impl_->replace_selection(clip, EditGroup::None);
}

void TextInput::insert_text(std::string_view text) { impl_->replace_selection(qt::to_qstring(text), EditGroup::None); }

std::size_t TextInput::selection_anchor() const { return utf16_to_utf8_index(impl_->text, impl_->anchor); }
std::size_t TextInput::caret() const { return utf16_to_utf8_index(impl_->text, impl_->caret); }
std::string TextInput::selected_text() const {
    const Impl& m = *impl_;
    return m.text.mid(m.sel_start(), m.sel_end() - m.sel_start()).toStdString();
}
// Takes UTF-8 byte offsets in either order; those past the end are cut to the text length.
void TextInput::set_selection(std::size_t anchor, std::size_t caret) {
    Impl& m = *impl_;
    m.anchor = utf8_to_utf16_index(m.text, anchor);
    m.caret = utf8_to_utf16_index(m.text, caret);
    m.restart_blink();
}
std::string TextInput::preedit() const { return impl_->preedit.toStdString(); }

bool TextInput::caret_visible() const {
    const Impl& m = *impl_;
    if (!m.focused) return false;
    const auto since = Clock::now() - m.blink_epoch;
    // Uses the same rule as draw: on after the blinking time has run out, otherwise on in even
    // half-periods.
    return since >= kBlinkFor || (since / kBlinkHalfPeriod) % 2 == 0;
}

}  // namespace vesk_ui::widget::text_input
