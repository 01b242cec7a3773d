// The program as a screen reader sees it: a private session bus with the
// accessibility bus behind it, and the program's push buttons read there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Harness.h"

namespace e2e {

class AccessibilityBus {
public:
    // Starts the session bus and the accessibility bus behind it.
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;

    // What a program's environment needs to show itself on this bus.
    std::map<std::string, std::string> Env() const;

    struct Button {
        std::string Name;
        bool Focused = false;
        bool operator==(const Button&) const = default;
    };
    // The push buttons of the program with process id Pid, in the order of
    // its accessible tree; empty while it is not on the bus.
    std::vector<Button> PushButtons(pid_t Pid) const;

    struct MenuEntry {
        enum Kind { Item, Radio, Submenu };
        Kind Kind = Item;
        std::string Name;
        bool Enabled = false, Checked = false;
        bool Selected = false;  // the entry the keyboard is on
        bool operator==(const MenuEntry&) const = default;
    };
    // The menu entries of the program with process id Pid shown on the
    // screen now (the open menus' entries), in the order of its tree.
    std::vector<MenuEntry> ShownMenuEntries(pid_t Pid) const;

private:
    struct Connection;
    // Calls Visit with every accessible object of the program's own tree
    // (its bus name and path) and its role (AtspiRole).
    void Walk(pid_t Pid, const std::function<void(const std::string&, const std::string&, unsigned)>& Visit) const;
    TempDir dir_;
    TempDir out_;
    std::unique_ptr<Process> daemon_;
    std::string address_;
    std::string a11yAddress_;
    std::unique_ptr<Connection> a11y_;  // closed before the buses go
};

}  // namespace e2e
