#pragma once
// Hands an application's semantic tree to Qt accessibility: one interface for
// the root (the window) and one per bound node; pressing a node through the
// action interface performs the application's semantic action.
#include <QAccessibleObject>
#include <QRect>

#include <functional>
#include <map>
#include <string>

#include "framework/a11y/access_node.hpp"
#include "framework/application.hpp"

namespace vesk_ui::qt {

QAccessible::Role qt_role_for(int role_code);
std::string role_name(QAccessible::Role role);

class AccessibleRoot : public QAccessibleObject {
public:
    using ToScreen = std::function<QRect(const Rect&)>;
    // owner: the window (or a stand-in object when headless); after_action
    // runs after a semantic action, e.g. to schedule a repaint.
    // activate: routes a press or focus to the application (ActivationRouter::activate).
    using Activate = std::function<bool(const std::string& id, const SemanticAction& action)>;
    AccessibleRoot(QObject* owner, Application& app, ToScreen to_screen, std::function<void()> after_action,
                   Activate activate);
    ~AccessibleRoot() override;

    // Forgets the cached tree so the next question rebuilds it.
    void invalidate() { stale_ = true; }
    // What changed since the last refresh, for the events assistive tools hear.
    struct Changes {
        bool name = false;      // the window's own label
        bool controls = false;  // a control came, went, or changed role, label, value, place or state
    };
    // Rebuilds the tree now, drops the interfaces of controls that are gone and
    // tells what changed since the previous refresh.
    Changes refresh();
    const a11y::AccessNode& tree();
    bool perform(const std::string& id, const SemanticAction& action);
    QRect to_screen(const Rect& r) const { return to_screen_(r); }

    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QRect rect() const override;
    QWindow* window() const override;

private:
    friend class AccessibleNode;
    Application& app_;
    ToScreen to_screen_;
    std::function<void()> after_action_;
    Activate activate_;
    a11y::AccessNode tree_;
    bool stale_ = true;
    // The tree as of the last refresh, to tell what changed.
    a11y::AccessNode announced_;
    // Interfaces by binding id, owned by Qt's registry once registered.
    mutable std::map<std::string, QAccessible::Id> ids_;
};

}  // namespace vesk_ui::qt
