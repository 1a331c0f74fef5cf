/*
 * Copies and reads text through Qt's clipboard when a GUI application object exists, and through a
 * string held in this process otherwise.
 */
#include "framework/clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace vesk_ui::clipboard {
namespace {

std::string& process_copy() {
    static std::string copy;
    return copy;
}

QClipboard* system_clipboard() {
    // The cast gives null both with no application and with a plain QCoreApplication, so
    // QGuiApplication::clipboard() is reached only with a GUI one.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr ? QGuiApplication::clipboard()
                                                                                 : nullptr;
}

}  // namespace

void set_text(const std::string& text) {
    process_copy() = text;
    if (QClipboard* clipboard = system_clipboard()) clipboard->setText(QString::fromStdString(text));
}

std::string text() {
    if (QClipboard* clipboard = system_clipboard()) return clipboard->text().toStdString();
    return process_copy();
}

}  // namespace vesk_ui::clipboard
