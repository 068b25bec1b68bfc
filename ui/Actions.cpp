// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/Actions.h"

#include <QAction>
#include <QPushButton>

#include <algorithm>

namespace ui {

TAction::TAction(QString name, QString caption, ShortCut shortCut, std::vector<ShortCut> secondary,
                 std::function<void()> handler)
    : m_name(std::move(name)), m_caption(std::move(caption)), m_shortCut(shortCut),
      m_secondary(std::move(secondary)), m_handler(std::move(handler))
{}

// A main shortcut of 0 matches no key, so a key can then match only through a secondary entry.
bool TAction::Matches(ShortCut key) const
{
    return (m_shortCut != 0 && key == m_shortCut) ||
           std::find(m_secondary.begin(), m_secondary.end(), key) != m_secondary.end();
}

// Stores the flag and passes it to every menu item and button registered with the action, so they
// all show the action's state.
void TAction::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    for (QAction* item : m_items) {
        item->setEnabled(enabled);
    }
    for (QPushButton* button : m_buttons) {
        button->setEnabled(enabled);
    }
}

} // namespace ui
