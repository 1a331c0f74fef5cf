#pragma once
// The system clipboard for views, which do not see the toolkit underneath.
#include <string>

namespace vesk_ui::clipboard {

// Puts `text` (UTF-8) on the clipboard. Without a running application (some
// headless programs) the text is kept in this process only.
void set_text(const std::string& text);
// The clipboard's text, as UTF-8.
std::string text();

}  // namespace vesk_ui::clipboard
