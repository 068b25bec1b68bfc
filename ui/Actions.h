// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/Shortcuts.h"

#include <QString>

#include <functional>
#include <vector>

class QAction;
class QPushButton;

namespace ui {

// A named command of the window's action list: its caption, its keys, and the menu items and
// buttons that show it. It runs only while enabled; all actions start enabled.
class TAction
{
public:
    TAction(QString name, QString caption, ShortCut shortCut, std::vector<ShortCut> secondary,
            std::function<void()> handler);

    const QString& Name() const { return m_name; }
    const QString& Caption() const { return m_caption; }
    ShortCut PrimaryShortCut() const { return m_shortCut; }
    bool HasHandler() const { return static_cast<bool>(m_handler); }
    const std::function<void()>& Handler() const { return m_handler; }

    // Whether key is the action's shortcut or one of its secondary shortcuts.
    bool Matches(ShortCut key) const;

    bool Enabled() const { return m_enabled; }
    // Greys or ungreys every menu item and button bound to the action.
    void SetEnabled(bool enabled);
    void AddView(QAction* item) { m_items.push_back(item); }
    void AddView(QPushButton* button) { m_buttons.push_back(button); }

private:
    QString m_name;
    QString m_caption;
    ShortCut m_shortCut;
    std::vector<ShortCut> m_secondary;
    std::function<void()> m_handler;
    bool m_enabled = true;
    std::vector<QAction*> m_items;
    std::vector<QPushButton*> m_buttons;
};

// A menu item bound to an action: the key it answers to, and whether it sits under "Правка".
struct TMenuItem
{
    TAction* action;
    ShortCut shortCut;
    bool underEditing;
};

} // namespace ui
