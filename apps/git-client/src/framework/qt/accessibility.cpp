/*
 * Presents the application's semantic tree to assistive tools through Qt: a root for the window
 * and one flat level of nodes below it. The root caches the tree; refresh and perform mark it
 * stale, and the next read rebuilds it. Nodes hold just an id and look themselves up in that cache
 * on each query. child creates nodes on demand and records their Qt ids, which refresh and the
 * destructor use to delete them. Actions from a tool travel back through perform, and refresh
 * reports what differs from its previous call.
 */
#include "framework/qt/accessibility.hpp"

#include <QCoreApplication>
#include <QWindow>

#include <algorithm>
#include <set>

#include "framework/qt/runtime.hpp"

namespace vesk_ui::qt {

// Codes outside the list fall back to Client, so an unfamiliar control is still exposed with a
// generic role.
QAccessible::Role qt_role_for(int role_code) {
    switch (role_code) {
        case a11y::role::kWindow: return QAccessible::Window;
        case a11y::role::kGroup: return QAccessible::Grouping;
        case a11y::role::kTab: return QAccessible::PageTab;
        case a11y::role::kListItem: return QAccessible::ListItem;
        case a11y::role::kLabel: return QAccessible::StaticText;
        case a11y::role::kButton: return QAccessible::Button;
        case a11y::role::kCheckBox: return QAccessible::CheckBox;
        case a11y::role::kTextField: return QAccessible::EditableText;
        case a11y::role::kStatus: return QAccessible::StatusBar;
        default: return QAccessible::Client;
    }
}

// Covers the roles qt_role_for picks by code. Its Client fallback, and the NoRole of a node whose
// control has gone, both come out as "other".
std::string role_name(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Window: return "window";
        case QAccessible::Grouping: return "grouping";
        case QAccessible::PageTab: return "page tab";
        case QAccessible::ListItem: return "list item";
        case QAccessible::StaticText: return "static text";
        case QAccessible::Button: return "button";
        case QAccessible::CheckBox: return "check box";
        case QAccessible::EditableText: return "editable text";
        case QAccessible::StatusBar: return "status bar";
        default: return "other";
    }
}

// One bound node, found again by its id every time it is asked, so that a
// screen reader holding on to it keeps talking about the same control.
class AccessibleNode : public QAccessibleInterface,
                       public QAccessibleActionInterface,
                       public QAccessibleValueInterface,
                       public QAccessibleTextInterface {
public:
    AccessibleNode(AccessibleRoot* root, std::string id) : root_(root), id_(std::move(id)) {}

    // Searches the root's direct children and gives null once the control has left the tree. The
    // pointer leads into the root's cache and is good only until the next rebuild, so methods
    // fetch it afresh on each call and must not use it after perform.
    const a11y::AccessNode* node() const {
        for (const auto& child : root_->tree().children) {
            if (child.id == id_) return &child;
        }
        return nullptr;
    }

    bool isValid() const override { return node() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return root_->window(); }
    QAccessibleInterface* parent() const override { return root_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const auto* n = node();
        if (!n) return {};
        switch (t) {
            case QAccessible::Name: return QString::fromStdString(n->label);
            case QAccessible::Value: return QString::fromStdString(n->value);
            case QAccessible::Description: return QString::fromStdString(n->description);
            default: return {};
        }
    }
    // Accepts only the value of a text field that still exists; other requests are dropped without
    // a report. The new text goes through perform like any other action, so the cache is marked
    // stale and the follow-up callback runs.
    void setText(QAccessible::Text t, const QString& text) override {
        const auto* n = node();
        if (!n || t != QAccessible::Value || n->role != a11y::role::kTextField) return;
        root_->perform(id_, SemanticAction{SemanticActionKind::SetValue, text.toStdString()});
    }
    QRect rect() const override {
        const auto* n = node();
        return n ? root_->to_screen(n->bounds) : QRect();
    }
    QAccessible::Role role() const override {
        const auto* n = node();
        return n ? qt_role_for(n->role) : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const auto* n = node();
        if (!n) {
            // A tool may still hold this interface after its control has gone; the invalid flag
            // tells it so.
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.focused = n->focused;
        if (n->role == a11y::role::kListItem || n->role == a11y::role::kTab) {
            s.selectable = true;
            s.selected = n->selected;
        }
        if (n->role == a11y::role::kTextField) {
            s.editable = true;
            s.multiLine = n->multiline;
        }
        if (!n->bounds.is_present()) s.invisible = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The casts matter: with several base classes each base sits at its own address, so the
        // pointer has to be adjusted before it becomes a void*.
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        // A screen reader reads a text field's contents through the text interface.
        if (type == QAccessible::TextInterface && node() && node()->role == a11y::role::kTextField) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::ValueInterface) return nullptr;
        return nullptr;
    }

    QStringList actionNames() const override {
        const auto* n = node();
        if (!n) return {};
        // A text field offers focus but no press, labels and status lines offer nothing, and the
        // remaining roles offer both.
        if (n->role == a11y::role::kTextField) return {setFocusAction()};
        if (n->role == a11y::role::kStatus || n->role == a11y::role::kLabel) return {};
        return {pressAction(), setFocusAction()};
    }
    // Translates Qt's action names into semantic ones, ignoring names it does not know. Neither
    // action carries text, hence the nullopt.
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            root_->perform(id_, SemanticAction{SemanticActionKind::Activate, std::nullopt});
        } else if (name == setFocusAction()) {
            root_->perform(id_, SemanticAction{SemanticActionKind::Focus, std::nullopt});
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // Value interface: unused for now, present so a text field's value can be set.
    void setCurrentValue(const QVariant& value) override { setText(QAccessible::Value, value.toString()); }
    QVariant currentValue() const override { return text(QAccessible::Value); }
    QVariant maximumValue() const override { return {}; }
    QVariant minimumValue() const override { return {}; }
    QVariant minimumStepSize() const override { return {}; }

    // Text interface, read-only: the field's text; the caret is reported at its end
    // and nothing as selected (the tree carries neither).
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString all = text(QAccessible::Value);
        // Out-of-range offsets are clamped and a negative end means the end of the text. For
        // "hello", (1, 3) gives "el", (3, -1) gives "lo", and (4, 2) gives an empty string because
        // end is raised to start.
        start = std::clamp(start, 0, static_cast<int>(all.size()));
        end = end < 0 ? static_cast<int>(all.size()) : std::clamp(end, start, static_cast<int>(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(text(QAccessible::Value).size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    // Borrowed, not owned. The root's destructor deletes the nodes that are still registered, so
    // this pointer does not outlive its target.
    AccessibleRoot* root_;
    std::string id_;
};

// Both after_action and activate may be empty: perform then skips the follow-up, or asks the
// application directly. The owner need not be a window; without one, parent is null and rect is
// empty.
AccessibleRoot::AccessibleRoot(QObject* owner, Application& app, ToScreen to_screen,
                               std::function<void()> after_action, Activate activate)
    : QAccessibleObject(owner),
      app_(app),
      to_screen_(std::move(to_screen)),
      after_action_(std::move(after_action)),
      activate_(std::move(activate)) {}

// Qt owns the registered nodes and may already have dropped some, so each id is looked up before
// its interface is deleted.
AccessibleRoot::~AccessibleRoot() {
    for (const auto& [id, qid] : ids_) {
        if (QAccessible::accessibleInterface(qid)) QAccessible::deleteAccessibleInterface(qid);
    }
}

// Rebuilds only when marked stale, so a burst of queries from a tool shares one tree. The
// reference is to the member itself: a rebuild changes what an earlier caller still holds. Const
// methods cast their constness away to reach this.
const a11y::AccessNode& AccessibleRoot::tree() {
    if (stale_) {
        tree_ = app_.semantic_tree();
        stale_ = false;
    }
    return tree_;
}

namespace {

// Compares the id and the fields a node reports to tools. Nested children are left out, as
// interfaces exist only for the root's direct children.
bool same_control(const a11y::AccessNode& a, const a11y::AccessNode& b) {
    return a.id == b.id && a.role == b.role && a.label == b.label && a.value == b.value &&
           a.description == b.description && a.bounds == b.bounds && a.selected == b.selected &&
           a.focused == b.focused && a.multiline == b.multiline;
}

// A control without an id is keyed by its position: the third child becomes "#2". refresh and
// child must build keys the same way, or refresh would delete interfaces of controls that are
// still present.
std::string interface_key(const a11y::AccessNode& node, std::size_t index) {
    return node.id.empty() ? "#" + std::to_string(index) : node.id;
}

}  // namespace

// Forces a rebuild and compares it with announced_, the copy kept by the previous call. perform
// leaves announced_ alone, so changes made by an action are still reported here even if the cache
// was rebuilt in between.
AccessibleRoot::Changes AccessibleRoot::refresh() {
    stale_ = true;
    const a11y::AccessNode& now = tree();
    Changes changes;
    changes.name = now.label != announced_.label;
    // The form of std::equal with both ends also compares lengths, so an added or removed control
    // counts as a change, as does a new order.
    changes.controls = !std::equal(now.children.begin(), now.children.end(), announced_.children.begin(),
                                   announced_.children.end(), same_control);
    if (changes.controls) {
        // A control that left the screen is gone for good: a tool still holding it
        // learns so, and the interfaces do not pile up over a long session.
        std::set<std::string> present;
        for (std::size_t i = 0; i < now.children.size(); ++i) present.insert(interface_key(now.children[i], i));
        for (auto it = ids_.begin(); it != ids_.end();) {
            if (present.count(it->first) != 0) {
                ++it;
                continue;
            }
            if (QAccessible::accessibleInterface(it->second)) QAccessible::deleteAccessibleInterface(it->second);
            // erase returns the following entry, which lets the loop go on without touching the
            // removed one.
            it = ids_.erase(it);
        }
    }
    announced_ = now;
    return changes;
}

// activate_, when set, takes the place of the direct call to the application. The cache is marked
// stale after the action, since a read during it could have rebuilt the tree too early, and before
// after_action_, so that the callback sees the new state. Both steps also run when the action was
// not handled.
bool AccessibleRoot::perform(const std::string& id, const SemanticAction& action) {
    const bool handled = activate_ ? activate_(id, action) : app_.perform_semantic_action(id, action);
    stale_ = true;
    if (after_action_) after_action_();
    return handled;
}

// A window's parent is the application, so that tools walking up from a
// control (and asking the window's index) reach it; a stand-in owner has none.
QAccessibleInterface* AccessibleRoot::parent() const {
    return window() ? QAccessible::queryAccessibleInterface(QCoreApplication::instance()) : nullptr;
}

QAccessibleInterface* AccessibleRoot::child(int index) const {
    auto& self = const_cast<AccessibleRoot&>(*this);
    const auto& children = self.tree().children;
    if (index < 0 || index >= static_cast<int>(children.size())) return nullptr;
    const std::string& id = children[static_cast<std::size_t>(index)].id;
    const std::string key = interface_key(children[static_cast<std::size_t>(index)], static_cast<std::size_t>(index));
    // Reuses the live interface for this key, so asking twice gives the same object; indexOfChild
    // depends on that when it compares pointers. If Qt no longer knows the recorded id, a new node
    // is made and the entry overwritten.
    if (auto it = ids_.find(key); it != ids_.end()) {
        if (QAccessibleInterface* existing = QAccessible::accessibleInterface(it->second)) return existing;
    }
    auto* node = new AccessibleNode(&self, id);
    ids_[key] = QAccessible::registerAccessibleInterface(node);  // Qt owns it from here
    return node;
}

int AccessibleRoot::childCount() const {
    return static_cast<int>(const_cast<AccessibleRoot&>(*this).tree().children.size());
}

// Goes through child, so it may create interfaces for the controls it passes. An interface that is
// not among the current children gives -1.
int AccessibleRoot::indexOfChild(const QAccessibleInterface* child) const {
    for (int i = 0; i < childCount(); ++i) {
        if (this->child(i) == child) return i;
    }
    return -1;
}

// The first control marked as focused wins; null means that none is.
QAccessibleInterface* AccessibleRoot::focusChild() const {
    const auto& children = const_cast<AccessibleRoot&>(*this).tree().children;
    for (int i = 0; i < static_cast<int>(children.size()); ++i) {
        if (children[static_cast<std::size_t>(i)].focused) return child(i);
    }
    return nullptr;
}

QAccessibleInterface* AccessibleRoot::childAt(int x, int y) const {
    // Runs from last to first, so where controls overlap the later one wins: if children 2 and 5
    // both contain the point, 5 is returned. The point is in screen coordinates, like the
    // rectangles.
    for (int i = childCount() - 1; i >= 0; --i) {
        QAccessibleInterface* c = child(i);
        if (c && c->rect().contains(x, y)) return c;
    }
    return nullptr;
}

QString AccessibleRoot::text(QAccessible::Text t) const {
    const auto& root = const_cast<AccessibleRoot&>(*this).tree();
    switch (t) {
        case QAccessible::Name: return QString::fromStdString(root.label);
        case QAccessible::Description: return QString::fromStdString(root.description);
        case QAccessible::Value: return QString::fromStdString(root.value);
        default: return {};
    }
}

QAccessible::Role AccessibleRoot::role() const { return QAccessible::Window; }

QAccessible::State AccessibleRoot::state() const {
    QAccessible::State s;
    if (auto* w = window()) s.active = w->isActive();
    return s;
}

QRect AccessibleRoot::rect() const {
    // The window's own origin is mapped to the screen, to match the screen coordinates of the
    // nodes' rectangles.
    if (auto* w = window()) return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    return QRect();
}

// Null when the owner is not a QWindow, which is why parent, state and rect test the result before
// using it.
QWindow* AccessibleRoot::window() const { return qobject_cast<QWindow*>(object()); }

}  // namespace vesk_ui::qt
