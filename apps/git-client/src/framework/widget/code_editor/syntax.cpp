/*
 * Highlights code line by line with KSyntaxHighlighting and reports byte ranges with a small class
 * number. A token is resolved to a definition name once; start() then builds a state that carries
 * the parser's context from line to line, so lines must be passed in order. line_spans instead
 * treats each line on its own and caches the result by its text. Qt works in UTF-16, so ranges are
 * converted to UTF-8 byte offsets on the way out.
 */
#include "framework/widget/code_editor/syntax.hpp"

#include <optional>

#include <KSyntaxHighlighting/AbstractHighlighter>
#include <KSyntaxHighlighting/Definition>
#include <KSyntaxHighlighting/Format>
#include <KSyntaxHighlighting/Repository>
#include <KSyntaxHighlighting/State>
#include <KSyntaxHighlighting/Theme>

#include "framework/generation_cache.hpp"
#include "framework/qt/runtime.hpp"

namespace vesk_ui::widget::code_editor::syntax {

namespace ksh = KSyntaxHighlighting;

namespace {

// Definitions load once; the repository is only used on the UI thread.
ksh::Repository& repository() {
    qt::ensure_application(false);
    // Created on the first call and never deleted, so the definitions stay usable until the
    // process ends.
    static ksh::Repository* repo = new ksh::Repository;
    return *repo;
}

// Folds the library's text styles into the classes listed in the header. Normal text and styles
// not named here give -1, for which no span is made.
int class_for(ksh::Theme::TextStyle style) {
    using S = ksh::Theme;
    switch (style) {
        case S::Keyword:
        case S::ControlFlow: return 0;
        case S::Function: return 1;
        case S::DataType: return 2;
        case S::DecVal:
        case S::BaseN:
        case S::Float:
        case S::Constant: return 3;
        case S::String:
        case S::VerbatimString: return 4;
        case S::Char:
        case S::SpecialChar:
        case S::SpecialString: return 5;
        case S::Comment:
        case S::Documentation:
        case S::CommentVar:
        case S::RegionMarker: return 6;
        case S::Operator: return 7;
        case S::Variable:
        case S::Attribute: return 8;
        case S::Error:
        case S::Alert:
        case S::Warning: return 9;
        case S::Preprocessor:
        case S::Import: return 10;
        case S::BuiltIn:
        case S::Extension:
        case S::Annotation:
        case S::Information:
        case S::Others: return 11;
        case S::Normal:
        default: return -1;
    }
}

// Tries the cheapest and most exact reading first: the name as given, then the name in any letter
// case, then an extension, then a file name. An invalid definition means that nothing matched.
ksh::Definition find_definition(std::string_view token) {
    ksh::Repository& repo = repository();
    const QString t = qt::to_qstring(token).trimmed();
    if (t.isEmpty()) return {};
    ksh::Definition def = repo.definitionForName(t);
    if (def.isValid()) return def;
    for (const ksh::Definition& d : repo.definitions()) {
        if (d.name().compare(t, Qt::CaseInsensitive) == 0) return d;
    }
    // A bare extension ("rs") or a whole file name ("CMakeLists.txt").
    if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('/'))) {
        // File name lookup works on patterns, so a bare extension gets a made-up stem: "rs" is
        // looked up as "file.rs".
        def = repo.definitionForFileName(QStringLiteral("file.") + t);
        if (def.isValid()) return def;
    }
    def = repo.definitionForFileName(t);
    if (def.isValid()) return def;
    return {};
}

// Byte offset in UTF-8 of each UTF-16 index (plus the end).
std::vector<std::size_t> utf16_to_utf8_offsets(const QString& text) {
    // One entry more than there are UTF-16 units, so that a range's exclusive end can be looked up
    // as well. For "aé€" the offsets are 0, 1, 3 and 6.
    std::vector<std::size_t> offsets(static_cast<std::size_t>(text.size()) + 1, 0);
    std::size_t bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        offsets[static_cast<std::size_t>(i)] = bytes;
        const char16_t u = text.at(i).unicode();
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            bytes += 4;
            offsets[static_cast<std::size_t>(i) + 1] = bytes;  // inside the pair: never a boundary used alone
            ++i;
        } else {
            bytes += 3;
        }
    }
    offsets[static_cast<std::size_t>(text.size())] = bytes;
    return offsets;
}

// Collects the ranges the library reports for one line. The two members are scratch space for a
// single run and are reset at the start of each.
class LineHighlighter : public ksh::AbstractHighlighter {
public:
    std::vector<HighlightSpan> run(const QString& line, ksh::State& state) {
        spans_.clear();
        // Must be ready before highlightLine, which calls applyFormat for each range while it
        // runs.
        offsets_ = utf16_to_utf8_offsets(line);
        // The returned state holds what the line left open, such as a block comment, and is stored
        // for the next line.
        state = highlightLine(QStringView(line), state);
        return std::move(spans_);
    }

protected:
    void applyFormat(int offset, int length, const ksh::Format& format) override {
        if (length <= 0) return;
        const int cls = class_for(format.textStyle());
        if (cls < 0) return;
        const auto begin = static_cast<std::size_t>(offset);
        const auto end = static_cast<std::size_t>(offset + length);
        // The table has size + 1 entries, so an end equal to the line length passes; anything
        // beyond would read outside the table.
        if (end >= offsets_.size()) return;
        const HighlightSpan span{offsets_[begin], offsets_[end], cls};
        // Joins touching ranges of one class. A keyword at 0..2 followed by control flow at 2..5
        // has class 0 throughout and becomes a single span 0..5.
        if (!spans_.empty() && spans_.back().end == span.start && spans_.back().highlight_class == cls) {
            spans_.back().end = span.end;
        } else {
            spans_.push_back(span);
        }
    }

private:
    std::vector<HighlightSpan> spans_;
    std::vector<std::size_t> offsets_;
};

}  // namespace

struct SyntaxState::Impl {
    ksh::Definition definition;
    ksh::State state;
    LineHighlighter highlighter;
};

SyntaxState::SyntaxState(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SyntaxState::~SyntaxState() = default;
SyntaxState::SyntaxState(SyntaxState&&) noexcept = default;
SyntaxState& SyntaxState::operator=(SyntaxState&&) noexcept = default;

std::vector<HighlightSpan> SyntaxState::highlight_line(std::string_view line) {
    // impl_ is null once this object has been moved from; an invalid definition is the plain case.
    if (!impl_ || !impl_->definition.isValid()) return {};
    return impl_->highlighter.run(qt::to_qstring(line), impl_->state);
}

std::vector<HighlightSpan> SyntaxState::highlight_line_from_start(std::string_view line) {
    if (impl_) impl_->state = ksh::State();
    return highlight_line(line);
}

void load_definitions() { (void)repository(); }

void prepare_definition(std::string_view token) {
    // Goes through the same lookup as real use, so a token that would end up plain loads nothing.
    const SyntaxHighlighter highlighter = SyntaxHighlighter::for_token_or_plain(token);
    // A definition is read in full when a line is first highlighted with it.
    if (!highlighter.is_plain()) (void)highlighter.start().highlight_line("x");
}

SyntaxHighlighter SyntaxHighlighter::for_token_or_plain(std::string_view token) {
    SyntaxHighlighter h;
    const ksh::Definition def = find_definition(token);
    // Stores the definition's own name instead of the token, so start() can find it directly by
    // name. Left empty, the highlighter is plain.
    if (def.isValid()) h.definition_ = def.name().toStdString();
    return h;
}

// Copies of a highlighter made after the first line_spans call share this cache. That is sound
// because the copies have the same definition, and a line's spans depend only on the definition
// and the text.
struct SyntaxHighlighter::LineCache {
    GenerationCache<std::vector<HighlightSpan>> spans{4096};
    std::optional<SyntaxState> state;  // reused: each line starts from scratch anyway
};

const std::vector<HighlightSpan>& SyntaxHighlighter::line_spans(std::string_view line) const {
    static const std::vector<HighlightSpan> none;
    if (is_plain()) return none;
    if (!lines_) lines_ = std::make_shared<LineCache>();
    const std::string key(line);
    if (const auto* found = lines_->spans.find(key)) return *found;
    // Built only when a line is missing from the cache, then kept, so the definition is not looked
    // up again for each new line.
    if (!lines_->state) lines_->state.emplace(start());
    return lines_->spans.insert(key, lines_->state->highlight_line_from_start(line));
}

SyntaxState SyntaxHighlighter::start() const {
    auto impl = std::make_unique<SyntaxState::Impl>();
    // A plain highlighter still gets a state; its definition stays invalid and highlight_line
    // returns nothing.
    if (!definition_.empty()) {
        impl->definition = repository().definitionForName(QString::fromStdString(definition_));
        impl->highlighter.setDefinition(impl->definition);
    }
    return SyntaxState(std::move(impl));
}

}  // namespace vesk_ui::widget::code_editor::syntax
