#pragma once
// Syntax highlighting by language token or file name, one line at a time.
// Spans carry byte ranges into the UTF-8 line and a class from 0 to 11:
//   0 keyword, 1 function, 2 type, 3 number/constant, 4 string, 5 char/special
//   string, 6 comment, 7 operator, 8 variable/attribute, 9 error/alert,
//   10 preprocessor/import, 11 builtin/annotation.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_ui::widget::code_editor::syntax {

struct HighlightSpan {
    std::size_t start = 0;  // byte offset, inclusive
    std::size_t end = 0;    // byte offset, exclusive
    int highlight_class = 0;
    friend bool operator==(const HighlightSpan&, const HighlightSpan&) = default;
};

class SyntaxHighlighter;

class SyntaxState {
public:
    ~SyntaxState();
    SyntaxState(SyntaxState&&) noexcept;
    SyntaxState& operator=(SyntaxState&&) noexcept;
    // Spans of one line, in order; nothing for a plain highlighter.
    std::vector<HighlightSpan> highlight_line(std::string_view line);

private:
    friend class SyntaxHighlighter;
    struct Impl;
    // Forgets what earlier lines left open, then highlights `line`.
    std::vector<HighlightSpan> highlight_line_from_start(std::string_view line);
    explicit SyntaxState(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Reads the syntax definitions now, unless they have been read already: it
// takes tens of milliseconds, which a caller with time to spare (waiting for
// other work) takes off the first frame that highlights code. Interface thread only.
void load_definitions();

// Reads the definition `token` names (a language, as `for_token_or_plain`
// takes it) and the ones it includes, so that the first line highlighted in
// it does not: a definition takes tens of milliseconds to read. Nothing for
// a token naming no language. Interface thread only.
void prepare_definition(std::string_view token);

class SyntaxHighlighter {
public:
    // token: a language name ("rust", "C++"), a file extension ("rs", "py")
    // or a file name ("CMakeLists.txt"); plain when no definition fits.
    static SyntaxHighlighter for_token_or_plain(std::string_view token);
    bool is_plain() const { return definition_.empty(); }
    const std::string& definition_name() const { return definition_; }
    SyntaxState start() const;
    // Spans of a line highlighted on its own, from the start state. Lines
    // asked for again (a view repaints the same lines every frame) are
    // answered from memory. The reference stays valid until the next call.
    const std::vector<HighlightSpan>& line_spans(std::string_view line) const;

private:
    struct LineCache;
    std::string definition_;
    mutable std::shared_ptr<LineCache> lines_;  // made on first use
};

}  // namespace vesk_ui::widget::code_editor::syntax
