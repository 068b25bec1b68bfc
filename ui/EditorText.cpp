#include "ui/EditorText.h"

#include "platform/QtText.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace ui {

namespace {

// Qt separates blocks, and lines within a selection, by U+2029.
engine::Text WithCrLf(const QString& text)
{
    engine::Text result;
    result.reserve(static_cast<std::size_t>(text.size()) +
                   static_cast<std::size_t>(text.size()) / 16);
    for (const QChar c : text) {
        if (c == QChar::ParagraphSeparator) {
            result.append(engine::CrLf);
        } else {
            result.push_back(c.unicode());
        }
    }
    return result;
}

} // namespace

engine::Text EditorText(const QPlainTextEdit* editor)
{
    return WithCrLf(editor->document()->toRawText());
}

engine::Text SelectedEditorText(const QPlainTextEdit* editor)
{
    return WithCrLf(editor->textCursor().selectedText());
}

bool EditorIsEmpty(const QPlainTextEdit* editor)
{
    return editor->document()->isEmpty();
}

void SetEditorText(QPlainTextEdit* editor, engine::TextView text)
{
    editor->setPlainText(platform::ToQString(text));
}

void ReplaceEditorSelection(QPlainTextEdit* editor, engine::TextView text)
{
    QTextDocument* document = editor->document();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor = editor->textCursor();
    cursor.insertText(platform::ToQString(text));
    editor->setTextCursor(cursor);
    document->setUndoRedoEnabled(true);
}

} // namespace ui
