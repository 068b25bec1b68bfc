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
