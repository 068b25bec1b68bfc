// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/Text.h"

#include <QMetaObject>

#include <cstddef>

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
// The text given to SetEditorText or ShowInSlices, with CR LF line breaks, while the editor
// keeps it as it was given; null otherwise.
const engine::Text* KeptEditorText(const QPlainTextEdit* editor);

// Puts a text into an empty editor a slice at a time, so that the window's events go on
// between the slices; the editor ends up as SetEditorText leaves it. Slices never part a CR LF
// or a surrogate pair.
class SlicedText
{
public:
    SlicedText(QPlainTextEdit* editor, engine::Text text);

    // Takes up to units more code units of what the editor held out, or, once it is empty,
    // puts up to units more in; says whether the whole text is in.
    bool ShowSome(std::size_t units);
    bool Whole() const { return m_cleared && m_shown == m_text.size(); }
    // The text given, for its memory to be used again.
    engine::Text TakeText() { return std::move(m_text); }

private:
    QPlainTextEdit* m_editor;
    engine::Text m_text;
    bool m_undo;
    bool m_cleared = false;
    std::size_t m_shown = 0;
};

// A copy of an editor's text taken a slice at a time between the window's events. A change
// before the part already copied starts the copy again; one after it is copied with the rest.
// The copy is the editor's text as EditorText gives it, or its raw form, with U+2029 between
// lines, for NormaliseLineBreaks(text, u'\u2029') to give it.
class EditorCopy
{
public:
    explicit EditorCopy(const QPlainTextEdit* editor);
    ~EditorCopy();
    EditorCopy(const EditorCopy&) = delete;
    EditorCopy& operator=(const EditorCopy&) = delete;

    // Copies up to units more code units; says whether the copy is whole.
    bool CopySome(std::size_t units);
    bool Whole() const;
    std::size_t Copied() const { return m_copy.size(); }
    // Whether the copy is in the raw form.
    bool Raw() const { return !m_fromKept; }
    // How many times a change started the copy again.
    int Restarts() const { return m_restarts; }
    engine::Text Take() { return std::move(m_copy); }

private:
    void Restart();
    std::size_t SourceSize() const;

    const QPlainTextEdit* m_editor;
    QMetaObject::Connection m_watch;
    engine::Text m_copy;
    bool m_fromKept = false;
    int m_restarts = 0;
};

// Replaces the selection, or inserts at the caret, leaving the caret after the new text. The
// editor's undo cannot take the replacement back; its earlier undo history is gone too.
void ReplaceEditorSelection(QPlainTextEdit* editor, engine::TextView text);

} // namespace ui
