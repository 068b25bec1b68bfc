// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/Text.h"

class QPlainTextEdit;

namespace ui {

// The editors' texts as the rest of the program sees them, with CR LF line breaks. The
// editor itself keeps one block per line; the conversion happens only here.
engine::Text EditorText(const QPlainTextEdit* editor);
engine::Text SelectedEditorText(const QPlainTextEdit* editor);
bool EditorIsEmpty(const QPlainTextEdit* editor);
// CR LF, a lone CR and a lone LF each start a new line. A text holding U+2029, U+FDD0 or
// U+FDD1 comes back from EditorText as it was given until its editor's content changes; after
// that each of them reads as a line break.
void SetEditorText(QPlainTextEdit* editor, engine::TextView text);
// Replaces the selection, or inserts at the caret, leaving the caret after the new text. The
// editor's undo cannot take the replacement back; its earlier undo history is gone too.
void ReplaceEditorSelection(QPlainTextEdit* editor, engine::TextView text);

} // namespace ui
