// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/EditorText.h"

#include "engine/HugePages.h"
#include "platform/QtText.h"
#include "storage/TextFile.h"

#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>
#include <optional>

namespace ui {

namespace {

using engine::TextView;

// The document takes U+2029, U+FDD0 and U+FDD1 for its own block and frame marks, and makes
// line breaks of them. A text holding them is kept as it was given, with its line breaks as
// the editor shows them, until the document's content changes.
class KeptText : public QObject
{
public:
    KeptText(QTextDocument* document, engine::Text text)
        : QObject(document), m_text(std::move(text))
    {
        setObjectName(QStringLiteral("KeptText"));
        connect(document, &QTextDocument::contentsChange, this, [this] { m_text.reset(); });
    }

    const std::optional<engine::Text>& Text() const { return m_text; }

private:
    std::optional<engine::Text> m_text;
};

const KeptText* KeptTextOf(const QPlainTextEdit* editor)
{
    return editor->document()->findChild<KeptText*>(QStringLiteral("KeptText"),
                                                    Qt::FindDirectChildrenOnly);
}

bool HasDocumentMarks(engine::TextView text)
{
    return text.find_first_of(u"\u2029\uFDD0\uFDD1") != engine::TextView::npos;
}

// Qt separates blocks, and lines within a selection, by U+2029.
engine::Text WithCrLf(const QString& text)
{
    return engine::NormaliseLineBreaks(TextView(reinterpret_cast<const char16_t*>(text.utf16()),
                                                static_cast<std::size_t>(text.size())),
                                       u'\u2029');
}

} // namespace

engine::Text EditorText(const QPlainTextEdit* editor)
{
    if (const KeptText* kept = KeptTextOf(editor); kept && kept->Text()) {
        return *kept->Text();
    }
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
    delete KeptTextOf(editor);
    // The document copies the text; the editor's own copy is not needed.
    editor->setPlainText(QString::fromRawData(reinterpret_cast<const QChar*>(text.data()),
                                              static_cast<qsizetype>(text.size())));
    if (HasDocumentMarks(text)) {
        new KeptText(editor->document(), engine::NormaliseLineBreaks(text));
    }
}

const engine::Text* KeptEditorText(const QPlainTextEdit* editor)
{
    const KeptText* kept = KeptTextOf(editor);
    return kept && kept->Text() ? &*kept->Text() : nullptr;
}

SlicedText::SlicedText(QPlainTextEdit* editor, engine::Text text)
    : m_editor(editor), m_text(std::move(text)), m_undo(editor->document()->isUndoRedoEnabled())
{
    delete KeptTextOf(editor);
}

bool SlicedText::ShowSome(std::size_t units)
{
    if (Whole()) {
        return true;
    }
    QTextDocument* document = m_editor->document();
    if (!m_cleared) {
        // What the editor held goes first, a slice at a time from its end: a big text goes
        // away as slowly as it comes.
        const auto held = static_cast<std::size_t>(std::max(document->characterCount() - 1, 0));
        if (held > std::max<std::size_t>(units, 1)) {
            document->setUndoRedoEnabled(false);
            QTextCursor cursor(document);
            cursor.movePosition(QTextCursor::End);
            cursor.setPosition(static_cast<int>(held - std::max<std::size_t>(units, 1)),
                               QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            return false;
        }
        m_editor->clear();
        m_cleared = true;
    }
    std::size_t end = m_shown + std::min(std::max<std::size_t>(units, 1), m_text.size() - m_shown);
    // Moving past one of the two can bring the other to the slice's end: a high surrogate
    // before a CR LF, say. The end moves on until neither stands there.
    while (end < m_text.size() && ((m_text[end - 1] == u'\r' && m_text[end] == u'\n') ||
                                   QChar::isHighSurrogate(m_text[end - 1]))) {
        ++end;
    }
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromRawData(reinterpret_cast<const QChar*>(m_text.data() + m_shown),
                                           static_cast<qsizetype>(end - m_shown)));
    if (m_shown == 0) {
        // As setPlainText leaves it: the caret at the start.
        m_editor->setTextCursor(QTextCursor(document));
    }
    m_shown = end;
    if (!Whole()) {
        return false;
    }
    document->setUndoRedoEnabled(m_undo); // which also clears the history
    if (HasDocumentMarks(m_text)) {
        new KeptText(document, engine::NormaliseLineBreaks(m_text));
    }
    return true;
}

EditorCopy::EditorCopy(const QPlainTextEdit* editor) : m_editor(editor)
{
    m_watch = QObject::connect(
        editor->document(), &QTextDocument::contentsChange, [this](int position, int, int) {
            if (m_fromKept || static_cast<std::size_t>(position) < m_copy.size()) {
                ++m_restarts;
                Restart();
            }
        });
    Restart();
}

EditorCopy::~EditorCopy()
{
    QObject::disconnect(m_watch);
}

void EditorCopy::Restart()
{
    m_copy.clear();
    m_fromKept = KeptEditorText(m_editor) != nullptr;
}

std::size_t EditorCopy::SourceSize() const
{
    if (const engine::Text* kept = KeptEditorText(m_editor); m_fromKept && kept) {
        return kept->size();
    }
    return static_cast<std::size_t>(m_editor->document()->characterCount() - 1);
}

bool EditorCopy::Whole() const
{
    return m_copy.size() == SourceSize();
}

bool EditorCopy::CopySome(std::size_t units)
{
    if ((KeptEditorText(m_editor) != nullptr) != m_fromKept) {
        ++m_restarts; // a text was set that the editor keeps as it was given
        Restart();
    }
    const std::size_t size = SourceSize();
    if (m_copy.capacity() < size) {
        m_copy.reserve(size);
        engine::AdviseHugePages(m_copy.data(), m_copy.capacity() * sizeof(char16_t));
    }
    const std::size_t end = m_copy.size() + std::min(units, size - m_copy.size());
    if (const engine::Text* kept = KeptEditorText(m_editor); m_fromKept && kept) {
        m_copy.append(*kept, m_copy.size(), end - m_copy.size());
    } else if (end > m_copy.size()) {
        QTextCursor cursor(m_editor->document());
        cursor.setPosition(static_cast<int>(m_copy.size()));
        cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
        const QString piece = cursor.selectedText();
        m_copy.append(reinterpret_cast<const char16_t*>(piece.utf16()),
                      static_cast<std::size_t>(piece.size()));
    }
    return Whole();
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
