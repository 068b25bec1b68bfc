// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Clipboard.h"
#include "platform/FileDialogs.h"
#include "platform/KeyboardLayouts.h"
#include "platform/MessageBoxes.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Message boxes that record what they were asked to show and return at once.
class FakeMessageBoxes : public platform::MessageBoxes
{
public:
    QStringList messages;
    QStringList errors;
    QStringList warnings;

    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    void ShowError(QWidget*, const QString& text) override { errors << text; }
    void ShowWarning(QWidget*, const QString& text) override { warnings << text; }

    // The answers to the question about unsaved texts, in order; when they run out, the user
    // goes back to the window.
    std::vector<platform::UnsavedChoice> unsavedAnswers;
    QStringList unsavedQuestions;
    // What happens while the question is on the screen, as the window's events go on.
    std::function<void()> whileAsked;

    platform::UnsavedChoice AskAboutUnsaved(QWidget*, const QString& text) override
    {
        unsavedQuestions << text;
        if (whileAsked) {
            whileAsked();
        }
        if (unsavedAnswers.empty()) {
            return platform::UnsavedChoice::BackToWindow;
        }
        const platform::UnsavedChoice answer = unsavedAnswers.front();
        unsavedAnswers.erase(unsavedAnswers.begin());
        return answer;
    }
};

// File dialogs answered from a queue: a path, or an empty text for "the user cancels".
class FakeFileDialogs : public platform::FileDialogs
{
public:
    QStringList answers;
    QStringList asked; // "save" or "open", in order

    std::optional<QString> GetSaveFileName(QWidget*) override { return Answer("save"); }
    std::optional<QString> GetOpenFileName(QWidget*) override { return Answer("open"); }

private:
    std::optional<QString> Answer(const char* dialog)
    {
        asked << QString::fromLatin1(dialog);
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        if (answer.isEmpty()) {
            return std::nullopt;
        }
        return answer;
    }
};

// Keyboard layouts that only remember which one is active, and log every switch to a shared
// list of events.
class FakeLayouts : public platform::KeyboardLayouts
{
public:
    explicit FakeLayouts(QStringList& events) : m_events(events) {}

    QString active = QStringLiteral("us");

    bool IsUsEnglishLayout() override { return active == QLatin1String("us"); }
    void ActivateRussianLayout() override { Switch(QStringLiteral("ru")); }
    void ActivateUsEnglishLayout() override { Switch(QStringLiteral("us")); }
    char ShortCutLetterOfKey(std::uint32_t) override { return 0; }

private:
    void Switch(const QString& layout)
    {
        active = layout;
        m_events << layout;
    }

    QStringList& m_events;
};

// The real clipboard, logging every write with the layout active at that moment.
class RecordingClipboard : public platform::QtClipboard
{
public:
    RecordingClipboard(QStringList& events, const FakeLayouts& layouts)
        : m_events(events), m_layouts(layouts)
    {}

    void SetText(const QString& text) override
    {
        m_events << QStringLiteral("write under ") + m_layouts.active;
        QtClipboard::SetText(text);
    }

private:
    QStringList& m_events;
    const FakeLayouts& m_layouts;
};
