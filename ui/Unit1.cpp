// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/Unit1.h"

#include "engine/Random.h"
#include "engine/SentenceSplitter.h"
#include "platform/Announce.h"
#include "platform/Display.h"
#include "platform/QtText.h"
#include "storage/KeptTexts.h"
#include "storage/TextFile.h"
#include "storage/WorkingFiles.h"
#include "ui/ControlLook.h"
#include "ui/EditorText.h"
#include "ui/KeptTextsMessage.h"
#include "ui/MenuKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>

namespace ui {

namespace {

constexpr int DesignDpi = 120;
constexpr int DesignFontHeight = 13;
constexpr int Margin = 10; // screen pixels around the client area, not scaled
const QColor WindowColour(140, 140, 140);

// LiveInputs read from the window's controls at the moment of each call.
class FormInputs : public engine::LiveInputs
{
public:
    explicit FormInputs(const TForm1& form) : m_form(form) {}

    engine::Text CritiqueText() const override { return EditorText(m_form.Memo1); }
    engine::Text ArgumentsText() const override { return EditorText(m_form.Memo2); }
    bool ArgumentsTextEmpty() const override { return EditorIsEmpty(m_form.Memo2); }
    engine::Text AdditionsText() const override { return EditorText(m_form.Memo3); }
    bool HighlightQuotes() const override { return m_form.CheckBox1->isChecked(); }
    bool AnswerAll() const override { return m_form.CheckBox2->isChecked(); }
    bool BriefQuotes() const override { return m_form.CheckBox3->isChecked(); }
    bool BriefAnswers() const override { return m_form.CheckBox4->isChecked(); }
    engine::Text NameMask() const override { return platform::ToText(m_form.Edit1->text()); }
    engine::Text OpponentName() const override { return platform::ToText(m_form.Edit2->text()); }

private:
    const TForm1& m_form;
};

// The inputs the engine reads: the window's controls, or, while a reply is being composed on
// a thread of its own, a copy of them taken when the command began.
class SwitchedInputs : public engine::LiveInputs
{
public:
    explicit SwitchedInputs(const TForm1& form) : m_form(form) {}

    // From now on the engine reads copy, until UseTheWindow.
    void UseCopy(const engine::PlainInputs* copy) { m_current = copy; }
    void UseTheWindow() { m_current = &m_form; }

    engine::Text CritiqueText() const override { return m_current->CritiqueText(); }
    engine::Text ArgumentsText() const override { return m_current->ArgumentsText(); }
    bool ArgumentsTextEmpty() const override { return m_current->ArgumentsTextEmpty(); }
    engine::Text AdditionsText() const override { return m_current->AdditionsText(); }
    bool HighlightQuotes() const override { return m_current->HighlightQuotes(); }
    bool AnswerAll() const override { return m_current->AnswerAll(); }
    bool BriefQuotes() const override { return m_current->BriefQuotes(); }
    bool BriefAnswers() const override { return m_current->BriefAnswers(); }
    engine::Text NameMask() const override { return m_current->NameMask(); }
    engine::Text OpponentName() const override { return m_current->OpponentName(); }

private:
    FormInputs m_form;
    const engine::LiveInputs* m_current = &m_form;
};

template <typename Widget>
Widget* Named(Widget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString ProgramFontFamily()
{
    QString tahoma = QStringLiteral("Tahoma");
    if (QFontDatabase::families().contains(tahoma)) {
        return tahoma;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// A working file's text by the name the window gives it: its page, or the name's label.
QString TextCaption(storage::WorkingFile file)
{
    switch (file) {
    case storage::WorkingFile::Critique:
        return QStringLiteral("Текст для критики");
    case storage::WorkingFile::Arguments:
        return QStringLiteral("Аргументы");
    case storage::WorkingFile::Additions:
        return QStringLiteral("Добавления");
    case storage::WorkingFile::Result:
        return QStringLiteral("Результат");
    case storage::WorkingFile::Name:
        break;
    }
    return QStringLiteral("Имя оппонента");
}

} // namespace

QString ErrorBoxText(const QString& error)
{
    if (!error.isEmpty() && error.back() > QLatin1Char('.')) {
        return error + QLatin1Char('.');
    }
    return error;
}

struct TForm1::RealDesktop
{
    platform::QtMessageBoxes messages;
    platform::QtFileDialogs fileDialogs;
    platform::QtClipboard clipboard;
    platform::XkbKeyboardLayouts layouts;
};

TForm1::TForm1(const std::string& programFolder, Desktop desktop, AutosaveIntervals autosave,
               QWidget* parent)
    : TForm1(storage::WorkingFolders::Only(programFolder), desktop, autosave, parent)
{}

TForm1::TForm1(storage::WorkingFolders folders, Desktop desktop, AutosaveIntervals autosave,
               QWidget* parent)
    : QMainWindow(parent), m_folders(std::move(folders)),
      m_realDesktop(std::make_unique<RealDesktop>()), m_desktop(desktop)
{
    const auto orReal = [](auto*& service, auto& real) {
        if (!service) {
            service = &real;
        }
    };
    orReal(m_desktop.messages, m_realDesktop->messages);
    orReal(m_desktop.fileDialogs, m_realDesktop->fileDialogs);
    orReal(m_desktop.clipboard, m_realDesktop->clipboard);
    orReal(m_desktop.layouts, m_realDesktop->layouts);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Колкомёт 1.4"));
    setWindowIcon(ProgramIcon());
    CreateControls();
    CreateActions();
    CreateMenus();
    m_inputs = std::make_unique<SwitchedInputs>(*this);
    FormCreate(autosave);
    connect(qApp, &QApplication::focusChanged, this, &TForm1::OnFocusChanged);
    qApp->installEventFilter(this);
}

TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
    disconnect(qApp, &QApplication::focusChanged, this, &TForm1::OnFocusChanged);
    ShowingErrors([this] { FormDestroy(); });
    m_work.reset();
}

void TForm1::FormCreate(AutosaveIntervals autosave)
{
    engine::SeedRandomFromClock();
    m_activeEditor = Memo1;
    m_engine = std::make_unique<engine::ReplyEngine>(*m_inputs, [this](const engine::Text& text) {
        if (m_composeMessages) {
            m_composeMessages->push_back(text); // shown once the composition is over
            return;
        }
        m_desktop.messages->ShowMessage(this, platform::ToQString(text));
    });
    WindowWork::Window window;
    window.editors = {Memo1, Memo2, Memo3, Memo4};
    window.opponentName = [this] { return platform::ToText(Edit2->text()); };
    window.replyShown = [this] {
        ShowPage(TsResult);
        // Where the focus stays outside the page, a screen reader would not hear of it
        // otherwise.
        platform::Announce(this, QStringLiteral("Страница «Результат»: ответ готов"));
    };
    window.unsavedChanged = [this] { ShowUnsaved(); };
    window.tell = [this](const engine::Text& text) {
        ++m_messagesShown;
        m_desktop.messages->ShowMessage(this, platform::ToQString(text));
    };
    window.showingErrors = [this](const std::function<void()>& work) { ShowingErrors(work); };
    // The engine reads the copies while it composes, wherever that is.
    const auto compose = [this](engine::PlainInputs& inputs, engine::Text buffer,
                                std::vector<engine::Text>& messages) {
        auto& switched = static_cast<SwitchedInputs&>(*m_inputs);
        switched.UseCopy(&inputs);
        m_composeMessages = &messages;
        struct Back
        {
            SwitchedInputs& switched;
            std::vector<engine::Text>*& messages;
            ~Back()
            {
                switched.UseTheWindow();
                messages = nullptr;
            }
        } back{switched, m_composeMessages};
        return m_engine->ComposeReply(std::move(buffer));
    };
    m_work = std::make_unique<WindowWork>(std::move(window), m_folders, compose, autosave,
                                          m_desktop.runner, this);
    m_work->Load([this](const engine::Text& name) { Edit2->setText(platform::ToQString(name)); });

    const std::pair<TMemo*, storage::WorkingFile> editors[] = {
        {Memo1, storage::WorkingFile::Critique},
        {Memo2, storage::WorkingFile::Arguments},
        {Memo3, storage::WorkingFile::Additions},
        {Memo4, storage::WorkingFile::Result}};
    for (const auto& [memo, file] : editors) {
        connect(memo->document(), &QTextDocument::contentsChanged, this,
                [this, file = file] { TextChanged(file); });
    }
    connect(Edit2, &QLineEdit::textChanged, this,
            [this] { TextChanged(storage::WorkingFile::Name); });
}

void TForm1::TextChanged(storage::WorkingFile file)
{
    m_work->Changed(file);
}

void TForm1::FormDestroy()
{
    if (m_work->Ended()) {
        return;
    }
    // Nothing is shown on the way out, and the window is not touched: the display may be
    // gone. The session's journal gets a line for each file.
    const std::vector<storage::SaveFailure> failures = m_work->SaveForTheEnd();
    m_work->End();
    for (const storage::SaveFailure& failure : failures) {
        std::fprintf(stderr, "kolkomet: cannot save \"%s\": %s\n", failure.path.c_str(),
                     failure.reason.c_str());
    }
    if (failures.empty()) {
        return;
    }
    const storage::WorkingFileSet unsaved = m_work->Plan().Unsaved();
    std::string kept;
    {
        const auto spares = m_work->Spares().Release(); // keeping them is part of the save
        kept = storage::KeepUnsavedTexts(m_work->Texts(unsaved), unsaved);
    }
    if (!kept.empty()) {
        std::fprintf(stderr, "kolkomet: the texts that could not be saved are kept in %s\n",
                     kept.c_str());
    } else {
        std::fprintf(stderr, "kolkomet: the texts that could not be saved could not be kept "
                             "anywhere either; they are lost\n");
    }
}

bool TForm1::SaveBeforeTheEnd()
{
    if (m_work->Ended()) {
        return true;
    }
    // The window goes first: the work still under way, and the save, may take a while. The
    // save finishes that work, a reply still coming going into its file.
    const bool wasVisible = isVisible();
    hide();
    while (!m_work->Ended()) {
        const std::vector<storage::SaveFailure> failures = m_work->SaveForTheEnd();
        if (failures.empty()) {
            break;
        }
        // Each text by the name the user knows it by, its file and the reason below it.
        QString text = QStringLiteral("Не удалось сохранить:");
        for (const storage::SaveFailure& failure : failures) {
            text += QStringLiteral("\n\n") + TextCaption(failure.file) + u'\n' +
                    QString::fromStdString(failure.path) + QStringLiteral(": ") +
                    QString::fromStdString(failure.reason);
        }
        text += QStringLiteral("\n\nПовторить, выйти без сохранения или вернуться к окну?");
        // The end is the only writer while it asks: an autosave that comes meanwhile would take
        // the texts it asks about from it, and waits.
        m_work->SetEndAsks(true);
        const platform::UnsavedChoice choice = m_desktop.messages->AskAboutUnsaved(this, text);
        m_work->SetEndAsks(false);
        if (choice == platform::UnsavedChoice::BackToWindow) {
            if (wasVisible) {
                show();
            }
            m_work->ResumeSaves();
            return false;
        }
        if (choice == platform::UnsavedChoice::EndWithoutSaving) {
            break;
        }
    }
    m_work->End();
    return true;
}

void TForm1::TellOfKeptTexts()
{
    const std::vector<storage::KeptTexts> kept = storage::TakeUntoldKeptTexts();
    for (const storage::KeptTexts& folder : kept) {
        std::fprintf(stderr, "kolkomet: the texts that an earlier end could not save are in %s\n",
                     folder.folder.c_str());
    }
    if (const QString text = KeptTextsMessage(kept, TextCaption); !text.isEmpty()) {
        m_desktop.messages->ShowWarning(this, text);
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (SaveBeforeTheEnd()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::ShowUnsaved()
{
    QStringList names;
    for (const storage::WorkingFile file : storage::EveryWorkingFile) {
        if (m_work->Plan().Unsaved().Has(file)) {
            names << TextCaption(file);
        }
    }
    const QString note = names.join(u", ");
    if (note == m_shownUnsaved) {
        return;
    }
    m_shownUnsaved = note;
    setWindowTitle(note.isEmpty() ? QStringLiteral("Колкомёт 1.4")
                                  : QStringLiteral("Колкомёт 1.4 — не сохранено: ") + note);
}

void TForm1::Generate1Execute()
{
    // A big post is answered elsewhere, from a copy of the inputs, while the window goes on;
    // anything the user does meanwhile waits for the reply.
    engine::PlainInputs options;
    options.highlightQuotes = CheckBox1->isChecked();
    options.answerAll = CheckBox2->isChecked();
    options.briefQuotes = CheckBox3->isChecked();
    options.briefAnswers = CheckBox4->isChecked();
    options.nameMask = platform::ToText(Edit1->text());
    options.opponentName = platform::ToText(Edit2->text());
    m_work->Generate(std::move(options));
}

void TForm1::InsertIntoActiveEditor(const engine::Text& piece)
{
    ReplaceEditorSelection(m_activeEditor, u" " + piece + u" ");
    ShowPage(TsResult);
    PageControl1Change();
    RunAction(*AcSubstitutes);
}

void TForm1::N12Click()
{
    if (engine::TrimView(EditorText(Memo2)).empty()) {
        m_desktop.messages->ShowMessage(this, QStringLiteral("Нет аргументов"));
        return;
    }
    InsertIntoActiveEditor(m_engine->NextArgument());
}

void TForm1::N13Click()
{
    // Additions that yield no sentence could never give a non-empty draw.
    if (engine::SplitSentences(EditorText(Memo3)).Empty()) {
        m_desktop.messages->ShowMessage(this, QStringLiteral("Нет добавлений"));
        return;
    }
    engine::Text addition;
    while (addition.empty()) {
        addition = m_engine->NextAddition();
    }
    InsertIntoActiveEditor(addition);
}

void TForm1::AcSubstitutesExecute()
{
    const engine::Text substituted = m_engine->SubstituteName(EditorText(Memo4));
    Memo4->clear();
    SetEditorText(Memo4, substituted);
}

void TForm1::Quotation1Execute()
{
    engine::Text text = SelectedEditorText(m_activeEditor);
    if (CheckBox1->isChecked()) {
        text = engine::WrapInQuoteTags(text, platform::ToText(Edit2->text()));
    }
    ReplaceEditorSelection(m_activeEditor, text);
}

void TForm1::Clear1Execute()
{
    m_activeEditor->clear();
}

void TForm1::SelectAll1Execute()
{
    m_activeEditor->selectAll();
}

void TForm1::Save1Execute()
{
    if (const auto path = m_desktop.fileDialogs->GetSaveFileName(this)) {
        storage::WriteTextFile(QFile::encodeName(*path).toStdString(), EditorText(m_activeEditor));
    }
}

void TForm1::Load1Execute()
{
    if (const auto path = m_desktop.fileDialogs->GetOpenFileName(this)) {
        // A pipe whose writer stays silent does not hold the window for long.
        const engine::Text text = engine::NormaliseLineBreaks(storage::ReadTextFile(
            QFile::encodeName(*path).toStdString(), storage::FileKind::Any, LoadSilenceLimitMs));
        SetEditorText(m_activeEditor, text);
    }
}

// Every clipboard write is made with the Russian layout active when US English was; US English
// comes back after the write (and, for a cut, after the selection is gone).
void TForm1::CopySelection(bool cut)
{
    platform::KeyboardLayouts& layouts = *m_desktop.layouts;
    const bool usEnglish = layouts.IsUsEnglishLayout();
    if (layouts.IsUsEnglishLayout()) {
        layouts.ActivateRussianLayout();
    }
    m_desktop.clipboard->SetText(platform::ToQString(SelectedEditorText(m_activeEditor)));
    if (cut) {
        ReplaceEditorSelection(m_activeEditor, {});
    }
    if (usEnglish) {
        layouts.ActivateUsEnglishLayout();
    }
}

void TForm1::Copy1Execute()
{
    CopySelection(false);
}

void TForm1::Cut1Execute()
{
    CopySelection(true);
}

void TForm1::Paste1Execute()
{
    ReplaceEditorSelection(m_activeEditor, platform::ToText(ReadClipboardText()));
}

QString TForm1::ReadClipboardText() const
{
    QString text = m_desktop.clipboard->DirectText();
    if (text.isEmpty()) {
        text = m_desktop.clipboard->GeneralText();
    }
    return text;
}

void TForm1::Exit1Execute()
{
    if (SaveBeforeTheEnd()) {
        QCoreApplication::quit();
    }
}

void TForm1::Editing1Execute()
{
    Cut1->SetEnabled(m_activeEditor->textCursor().hasSelection());
    Copy1->SetEnabled(Cut1->Enabled());
    Paste1->SetEnabled(!ReadClipboardText().isEmpty());
    SelectAll1->SetEnabled(!EditorIsEmpty(m_activeEditor));
    Clear1->SetEnabled(!EditorIsEmpty(m_activeEditor));
}

void TForm1::N14Click()
{
    m_desktop.messages->ShowMessage(this, QStringLiteral("Программа Колкомёт\r\n"
                                                         "Генератор ответов для форумных споров\r"
                                                         "Hight level IQ guaranteed!"));
}

bool TForm1::RunAction(TAction& action)
{
    if (!action.Enabled()) {
        return false;
    }
    if (&action == Exit1) {
        // The end waits for no work: its window goes at once, and the work is over before
        // its save.
        ShowingErrors(action.Handler());
    } else if (action.HasHandler()) {
        RunCommand(action.Handler());
    }
    return true;
}

TAction* TForm1::FindAction(const QString& name) const
{
    for (const auto& action : ActionList1) {
        if (action->Name() == name) {
            return action.get();
        }
    }
    return nullptr;
}

void TForm1::CreateActions()
{
    // Keys are given as key texts: "" for none.
    const auto add = [this](const char* name, const QString& caption, const char* shortCut,
                            const std::vector<const char*>& secondary, void (TForm1::*handler)()) {
        std::vector<ShortCut> keys;
        keys.reserve(secondary.size());
        for (const char* text : secondary) {
            keys.push_back(TextToShortCut(text));
        }
        std::function<void()> run;
        if (handler) {
            run = [this, handler] { (this->*handler)(); };
        }
        ActionList1.push_back(std::make_unique<TAction>(
            QString::fromLatin1(name), caption, *shortCut ? TextToShortCut(shortCut) : ShortCut{0},
            std::move(keys), std::move(run)));
        return ActionList1.back().get();
    };
    Cut1 = add("Cut1", QStringLiteral("Вырезать"), "Ctrl+X", {"Shift+Del"}, &TForm1::Cut1Execute);
    Copy1 =
        add("Copy1", QStringLiteral("Копировать"), "Ctrl+C", {"ctrl+ins"}, &TForm1::Copy1Execute);
    Paste1 =
        add("Paste1", QStringLiteral("Вставить"), "Ctrl+V", {"shift+ins"}, &TForm1::Paste1Execute);
    SelectAll1 =
        add("SelectAll1", QStringLiteral("Выделить всё"), "Ctrl+A", {}, &TForm1::SelectAll1Execute);
    Save1 =
        add("Save1", QStringLiteral("Сохранить в файл..."), "Ctrl+S", {}, &TForm1::Save1Execute);
    Popup1 = add("Popup1", QStringLiteral("Popup1"), "", {}, nullptr);
    Load1 = add("Load1", QStringLiteral("Загрузить из файла..."), "", {}, &TForm1::Load1Execute);
    Generate1 =
        add("Generate1", QStringLiteral("Сгенерировать"), "F9", {}, &TForm1::Generate1Execute);
    Exit1 = add("Exit1", QStringLiteral("Выход"), "", {}, &TForm1::Exit1Execute);
    Editing1 = add("Editing1", QStringLiteral("Правка"), "", {}, &TForm1::Editing1Execute);
    Quotation1 =
        add("Quotation1", QStringLiteral("Обвести цитату"), "", {}, &TForm1::Quotation1Execute);
    AcSubstitutes = add("AcSubstitutes", QStringLiteral("AcSubstitutes"), "", {},
                        &TForm1::AcSubstitutesExecute);
    Clear1 = add("Clear1", QStringLiteral("Очистить"), "", {}, &TForm1::Clear1Execute);

    const auto bindButton = [this](QPushButton* button, TAction* action) {
        action->AddView(button);
        connect(button, &QPushButton::clicked, this, [this, action] { RunAction(*action); });
    };
    bindButton(Button2, Generate1);
    Button2->setText(Generate1->Caption());
    bindButton(Button1, Save1); // keeps its own caption
}

QAction* TForm1::AddMenuItem(QMenu* menu, TAction* action, std::vector<TMenuItem>& items,
                             bool underEditing, ShortCut ownShortCut)
{
    const ShortCut shortCut = ownShortCut ? ownShortCut : action->PrimaryShortCut();
    QAction* item = menu->addAction(action->Caption());
    if (shortCut) {
        // Shown after a tab, and not in the item's caption that a screen reader reads. Keys are
        // matched by the window itself; the item's shortcut counts only in its open menu.
        item->setShortcut(QKeySequence(ShortCutToText(shortCut)));
        item->setShortcutContext(Qt::WidgetShortcut);
    }
    item->setEnabled(action->Enabled());
    action->AddView(item);
    connect(item, &QAction::triggered, this, [this, action] { RunAction(*action); });
    items.push_back({action, shortCut, underEditing});
    return item;
}

void TForm1::AddMenuItems(QMenu* menu, std::initializer_list<TAction*> actions,
                          std::vector<TMenuItem>& items, bool underEditing)
{
    for (TAction* action : actions) {
        if (action) {
            AddMenuItem(menu, action, items, underEditing);
        } else {
            menu->addSeparator();
        }
    }
}

void TForm1::CreateMenus()
{
    MainMenu1 = Named(menuBar(), "MainMenu1");
    N1 = Named(MainMenu1->addMenu(QStringLiteral("Файл")), "N1");
    AddMenuItems(N1, {Load1, Save1, nullptr, Generate1, nullptr}, m_mainMenuItems, false);
    AddMenuItem(N1, Exit1, m_mainMenuItems, false, TextToShortCut("Esc"));

    N2 = Named(MainMenu1->addMenu(Editing1->Caption()), "N2");
    Editing1->AddView(N2->menuAction());
    connect(N2, &QMenu::aboutToShow, this, [this] { RunAction(*Editing1); });
    AddMenuItems(N2, {Clear1, SelectAll1, nullptr, Cut1, Copy1, Paste1, nullptr, Quotation1},
                 m_mainMenuItems, true);

    const auto topLevel = [this](const char* name, const QString& caption,
                                 void (TForm1::*command)()) {
        QAction* item = Named(MainMenu1->addAction(caption), name);
        connect(item, &QAction::triggered, this,
                [this, command] { RunCommand([this, command] { (this->*command)(); }); });
        return item;
    };
    N12 = topLevel("N12", QStringLiteral("Аргумент"), &TForm1::N12Click);
    N13 = topLevel("N13", QStringLiteral("Добавление"), &TForm1::N13Click);
    N14 = topLevel("N14", QStringLiteral("?"), &TForm1::N14Click);

    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { Editing1Execute(); });
    AddMenuItems(PopupMenu1,
                 {Clear1, SelectAll1, nullptr, Cut1, Copy1, Paste1, nullptr, Load1, Save1, nullptr,
                  Quotation1},
                 m_popupItems, true);
    // Menus are windows of their own, which take the desktop's font, not the bar's.
    for (QMenu* menu : findChildren<QMenu*>()) {
        menu->setFont(MainMenu1->font());
    }
    for (TMemo* memo : {Memo1, Memo2, Memo3, Memo4}) {
        memo->SetMenuFont(MainMenu1->font());
    }
    resize(width(), height() + MainMenu1->sizeHint().height());
}

// Keys are matched in this order, the first match deciding: the editing menu's items when the
// focus is in the page control, then the main menu's, then the action list. A menu item's key
// is used up even when its action is disabled; an action list's disabled action lets the key
// through to the focused control.
bool TForm1::MatchKey(ShortCut key, bool run)
{
    const auto matchMenu = [this, key, run](const std::vector<TMenuItem>& items) {
        const auto item = std::find_if(items.cbegin(), items.cend(), [key](const TMenuItem& each) {
            return each.shortCut == key;
        });
        if (item == items.cend()) {
            return false;
        }
        if (run) {
            if (item->underEditing) {
                RunAction(*Editing1);
            }
            RunAction(*item->action);
        }
        return true;
    };
    if (InPageControl(QApplication::focusWidget()) && matchMenu(m_popupItems)) {
        return true;
    }
    if (matchMenu(m_mainMenuItems)) {
        return true;
    }
    for (const auto& action : ActionList1) {
        if (action->Matches(key)) {
            return run ? RunAction(*action) : action->Enabled();
        }
    }
    return false;
}

bool TForm1::WaitsForTheWork(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::Drop:
    case QEvent::ContextMenu:
        break;
    default:
        return false;
    }
    // Only this window's: a message box the work shows takes its own input meanwhile.
    const bool here = watched == windowHandle() ||
                      (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this);
    return here && !EndsTheProgram(*event);
}

std::optional<ShortCut> TForm1::KeyShortCut(const QKeyEvent& event) const
{
    return ShortCutOf(event, [this](std::uint32_t scanCode) {
        return m_desktop.layouts->ShortCutLetterOfKey(scanCode);
    });
}

bool TForm1::EndsTheProgram(const QEvent& event)
{
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride) {
        return false;
    }
    const auto key = KeyShortCut(static_cast<const QKeyEvent&>(event));
    return key &&
           std::any_of(m_mainMenuItems.begin(), m_mainMenuItems.end(), [&](const TMenuItem& item) {
               return item.action == Exit1 && item.shortCut == *key;
           });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (m_eatenKey && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->timestamp() == *m_eatenKey) {
        m_eatenKey.reset();
        return true; // the rest of a key that went to a message
    }
    if (m_work && m_work->HoldsInput() && WaitsForTheWork(watched, event)) {
        // What the user does acts on the whole texts and the whole reply: it waits for them.
        const int messages = m_messagesShown;
        m_work->BeforeInput();
        if (m_work->Ended()) {
            return true; // the end came meanwhile
        }
        if (m_messagesShown != messages) {
            // The work ended in a message: with one thread, the input that came meanwhile
            // would have gone to it, and it acts on nothing here.
            if (event->type() == QEvent::ShortcutOverride) {
                m_eatenKey = static_cast<QKeyEvent*>(event)->timestamp();
            }
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress && watched == PageControl1->tabBar() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        PageControl1->tabBar()->setFocus(Qt::MouseFocusReason);
        return false;
    }
    const bool shortcutOverride = event->type() == QEvent::ShortcutOverride;
    if (!shortcutOverride && event->type() != QEvent::KeyPress) {
        return false;
    }
    QWidget* focus = QApplication::focusWidget();
    if (!focus || watched != focus || focus->window() != this) {
        return false;
    }
    const auto& keyEvent = *static_cast<QKeyEvent*>(event);
    if (const MenuKey menuKey = MenuKeyOf(keyEvent); menuKey != MenuKey::None) {
        if (!shortcutOverride) {
            OpenMenuOfKey(menuKey, focus, MainMenu1);
        }
        event->accept();
        return true;
    }
    const auto key = KeyShortCut(keyEvent);
    if (!key || IsAltGrHeld(keyEvent)) {
        return false;
    }
    if (shortcutOverride) {
        if (!MatchKey(*key, false)) {
            return false;
        }
        event->accept();
        return true;
    }
    return MatchKey(*key, true);
}

void TForm1::RunCommand(const std::function<void()>& command)
{
    // A command acts on the whole texts and the whole reply.
    m_work->BeforeInput();
    if (!m_work->Ended()) {
        ShowingErrors(command);
    }
}

void TForm1::ShowingErrors(const std::function<void()>& work)
{
    try {
        work();
    } catch (const engine::CommandAborted&) {
    } catch (const std::bad_alloc&) {
        ++m_messagesShown;
        m_desktop.messages->ShowError(this, ErrorBoxText(QStringLiteral("Out of memory")));
    } catch (const std::exception& error) {
        ++m_messagesShown;
        m_desktop.messages->ShowError(this, ErrorBoxText(QString::fromUtf8(error.what())));
    }
}

// Design units are pixels at 120 dpi. The form's font is 13 design units high at the screen's
// real resolution (Qt's logical dpi times its device pixel ratio), and everything else scales
// by the ratio of that font's height to the height of the same font at its design size. Sizes
// are worked out in the screen's own pixels and handed to Qt in its device-independent ones.
QFont TForm1::DesignFont(int height) const
{
    const int pixels = std::max(1, height == DesignFontHeight ? m_fontPixels : Physical(height));
    // Whole device-independent pixels where the ratio allows, fractional points otherwise.
    QFont font(m_fontFamily);
    const double logical = pixels / m_pixelRatio;
    if (logical == std::round(logical)) {
        font.setPixelSize(std::max(1, static_cast<int>(logical)));
    } else {
        font.setPointSizeF(logical * 72.0 / m_logicalDpi);
    }
    return font;
}

int TForm1::Physical(int designUnits) const
{
    return qRound(designUnits * m_scale);
}

int TForm1::S(int designUnits) const
{
    return qRound(designUnits * m_scale / m_pixelRatio);
}

QRect TForm1::S(QRect design) const
{
    return QRect(S(design.x()), S(design.y()), S(design.width()), S(design.height()));
}

int TForm1::MarginPixels() const
{
    return qRound(Margin / m_pixelRatio);
}

void TForm1::CreateControls()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    m_pixelRatio = screen ? screen->devicePixelRatio() : 1.0;
    m_logicalDpi = screen ? screen->logicalDotsPerInchY() : DesignDpi;
    const double dpi = m_logicalDpi * m_pixelRatio;
    m_fontFamily = ProgramFontFamily();
    m_fontPixels = std::max(1, qRound(DesignFontHeight * dpi / DesignDpi));
    // Pixel-sized fonts measure the same on every device.
    QFont screenFont(m_fontFamily);
    screenFont.setPixelSize(m_fontPixels);
    QFont designFont(m_fontFamily);
    designFont.setPixelSize(DesignFontHeight);
    m_scale = QFontMetricsF(screenFont).height() / QFontMetricsF(designFont).height();
    setFont(DesignFont(DesignFontHeight));

    // The client area is the fixed grey, the tabs too; the captions on it (labels, check
    // boxes, tabs) take the desktop's text colour where it can be read there. The menu bar and
    // the menus keep the desktop's colours.
    QPalette colours = palette();
    const QColor caption = ReadableTextColour(colours.color(QPalette::WindowText), WindowColour);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Window, WindowColour);
        colours.setColor(group, QPalette::Button, WindowColour);
    }
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::WindowText, caption);
        colours.setColor(group, QPalette::ButtonText, caption);
    }

    auto* client = Named(new QWidget(this), "Client");
    client->setPalette(colours);
    client->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(client);
    const int margin = MarginPixels();
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);
    setCentralWidget(client);
    // The controls keep the design's colours and sizes under any style the desktop sets.
    m_controlStyle = std::make_unique<ControlStyle>(S(14));
    CreateTopPanel(client);
    CreatePages(client);
    CreateBottomPanel(client);
    SetStyleWithin(client, m_controlStyle.get());
    FitOptionColumns(Panel3, {{CheckBox1, CheckBox2}, {CheckBox3, CheckBox4}});
    FitButtonCaption(Button1);
    FitButtonCaption(Button2);
    SetTabOrder();
    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    resize(S(580) + 2 * margin, S(344) + 2 * margin);
}

void TForm1::CreateTopPanel(QWidget* client)
{
    Panel1 = Named(new QWidget(client), "Panel1");
    Panel1->setFixedHeight(S(49));
    client->layout()->addWidget(Panel1);

    Edit1 = Named(new QLineEdit(QStringLiteral("****"), Panel1), "Edit1");
    Edit1->setGeometry(S(QRect(4, 4, 57, 24)));
    Label1 = Named(new QLabel(QStringLiteral("Символы для замены имени"), Panel1), "Label1");
    Edit2 = Named(new QLineEdit(Panel1), "Edit2");
    Edit2->setGeometry(S(QRect(164, 4, 57, 24)));
    Edit2->setMaxLength(std::numeric_limits<int>::max()); // the whole name of its file
    Label2 = Named(new QLabel(TextCaption(storage::WorkingFile::Name), Panel1), "Label2");
    const auto placeLabel = [this](QLabel* label, int x, int width) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The design width, or as much more as the font's widest word needs, ink included.
        int pixels = S(width);
        const QFontMetricsF metrics(label->font());
        for (const QString& word : label->text().split(u' ')) {
            const double needed =
                std::max(metrics.horizontalAdvance(word), metrics.tightBoundingRect(word).right());
            pixels = std::max(pixels, static_cast<int>(std::ceil(needed)) + 1);
        }
        label->setGeometry(S(x), 0, pixels, label->heightForWidth(pixels));
    };
    placeLabel(Label1, 64, 84);
    placeLabel(Label2, 224, 62);
    // A screen reader names each field by its label.
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);
}

TMemo* TForm1::CreateMemo(QWidget* page, const char* name, QColor background, int fontHeight)
{
    auto* memo = Named(new TMemo(page, background), name);
    memo->setFont(DesignFont(fontHeight));
    // A screen reader names the editor by its page.
    memo->setAccessibleName(PageControl1->tabText(PageControl1->indexOf(page)));
    auto* fill = new QVBoxLayout(page);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(memo);
    return memo;
}

void TForm1::CreatePages(QWidget* client)
{
    PageControl1 = Named(new QTabWidget(client), "PageControl1");
    PageControl1->setTabPosition(QTabWidget::North);
    // The tab strip takes the focus from the Tab key and from a left click only (see
    // eventFilter): a right click opens the editing menu and leaves the focus where it was.
    PageControl1->setFocusPolicy(Qt::TabFocus);
    PageControl1->tabBar()->setFocusPolicy(Qt::TabFocus);
    client->layout()->addWidget(PageControl1);

    const auto addPage = [this](const char* name, const QString& caption) {
        auto* page = Named(new QWidget(PageControl1), name);
        PageControl1->addTab(page, caption);
        return page;
    };
    TabSheet1 = addPage("TabSheet1", TextCaption(storage::WorkingFile::Critique));
    TabSheet2 = addPage("TabSheet2", TextCaption(storage::WorkingFile::Arguments));
    TabSheet3 = addPage("TabSheet3", TextCaption(storage::WorkingFile::Additions));
    TsResult = addPage("TsResult", TextCaption(storage::WorkingFile::Result));
    Memo1 = CreateMemo(TabSheet1, "Memo1", QColor(255, 255, 128), 17);
    Memo2 = CreateMemo(TabSheet2, "Memo2", QColor(255, 0, 0), 17);
    Memo3 = CreateMemo(TabSheet3, "Memo3", QColor(0, 255, 0), 17);
    Memo4 = CreateMemo(TsResult, "Memo4", QColor(255, 0, 255), 13);
    PageControl1->setCurrentIndex(0);

    const auto openEditingMenu = [this](QWidget* owner) {
        owner->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(owner, &QWidget::customContextMenuRequested, this,
                [this, owner](const QPoint& at) { PopupMenu1->popup(owner->mapToGlobal(at)); });
    };
    QWidget* const owners[] = {Memo1, Memo2, Memo3, PageControl1->tabBar()};
    for (QWidget* owner : owners) {
        openEditingMenu(owner);
    }
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (!m_showingPageFromCode) {
            PageControl1Change();
        }
    });
}

QCheckBox* TForm1::CreateCheckBox(QWidget* panel, const char* name, QRect design,
                                  const QString& caption, const QString& hint, bool checked)
{
    auto* box = Named(new QCheckBox(caption, panel), name);
    // The box is drawn white with a black mark whatever the desktop's colours: on the fixed
    // grey, a dark unchecked box would read as filled.
    QPalette colours = box->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Base, Qt::white);
        colours.setColor(group, QPalette::Text, Qt::black);
    }
    box->setPalette(colours);
    box->setGeometry(S(design));
    box->setChecked(checked);
    box->setToolTip(hint);
    box->setToolTipDuration(2500);
    return box;
}

void TForm1::CreateBottomPanel(QWidget* client)
{
    Panel2 = Named(new QWidget(client), "Panel2");
    Panel2->setFixedHeight(S(42));
    client->layout()->addWidget(Panel2);
    auto* row = new QHBoxLayout(Panel2);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    Panel3 = Named(new QWidget(Panel2), "Panel3");
    Panel3->setFixedWidth(S(305));
    row->addWidget(Panel3);
    CheckBox1 = CreateCheckBox(Panel3, "CheckBox1", {0, 8, 89, 17}, QStringLiteral("Выделять"),
                               QStringLiteral("Выделять цитаты"), true);
    CheckBox2 = CreateCheckBox(Panel3, "CheckBox2", {0, 24, 85, 17}, QStringLiteral("На всё"),
                               QStringLiteral("Отвечать на всё"), false);
    CheckBox3 = CreateCheckBox(Panel3, "CheckBox3", {96, 8, 109, 17}, QStringLiteral("Цит. кратко"),
                               QStringLiteral("Цитировать кратко"), false);
    CheckBox4 = CreateCheckBox(Panel3, "CheckBox4", {96, 24, 97, 17}, QStringLiteral("Отв. кратко"),
                               QStringLiteral("Отвечать кратко"), false);
    row->addStretch(1);

    const auto buttonPanel = [this, row](const char* panelName, const char* buttonName,
                                         const QString& caption, QPushButton*& button) {
        auto* panel = Named(new QWidget(Panel2), panelName);
        panel->setFixedWidth(S(130));
        row->addWidget(panel);
        button = Named(new QPushButton(caption, panel), buttonName);
        button->setGeometry(S(QRect(0, 8, 130, 25)));
        return panel;
    };
    Panel6 = buttonPanel("Panel6", "Button2", QStringLiteral("Сгенерировать"), Button2);
    Panel5 = Named(new QWidget(Panel2), "Panel5");
    Panel5->setFixedWidth(S(3));
    row->addWidget(Panel5);
    Panel4 = buttonPanel("Panel4", "Button1", QStringLiteral("Сохранить..."), Button1);
}

void TForm1::SetTabOrder()
{
    QWidget* const order[] = {PageControl1->tabBar(),
                              Memo1,
                              Memo2,
                              Memo3,
                              Memo4,
                              Button2,
                              Button1,
                              CheckBox1,
                              CheckBox2,
                              CheckBox3,
                              CheckBox4,
                              Edit1,
                              Edit2};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_shownBefore) {
        return;
    }
    m_shownBefore = true;
    // Each page once, while the editors are still empty: an editor lays its whole text out
    // again the first time it gets its width, which for a big text would hold the window.
    m_showingPageFromCode = true;
    for (int index = PageControl1->count() - 1; index >= 0; --index) {
        PageControl1->setCurrentIndex(index);
    }
    m_showingPageFromCode = false;
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
    PageControl1->tabBar()->setFocus(Qt::OtherFocusReason);
}

bool TForm1::InPageControl(const QWidget* widget) const
{
    return widget && (widget == PageControl1 || PageControl1->isAncestorOf(widget));
}

// The page control counts as entered when the focus comes into it from elsewhere in this
// window; an editor is entered whenever it gets the focus from within the window. Focus that
// comes back from another window (a message box, a dialog, another program) enters nothing.
void TForm1::OnFocusChanged(QWidget* old, QWidget* now)
{
    if (!old || !now || old->window() != this || now->window() != this || !InPageControl(now)) {
        return;
    }
    if (!InPageControl(old)) {
        Memo1Enter(PageControl1);
    }
    if (now == Memo1 || now == Memo2 || now == Memo3 || now == Memo4) {
        Memo1Enter(now);
    }
}

void TForm1::Memo1Enter(QWidget* control)
{
    m_activeEditor = Memo1;
    for (TMemo* memo : {Memo2, Memo3, Memo4}) {
        if (control == memo) {
            m_activeEditor = memo;
        }
    }
}

void TForm1::PageControl1Change()
{
    TMemo* const editors[] = {Memo1, Memo2, Memo3, Memo4};
    const int index = PageControl1->currentIndex();
    if (index >= 0 && index < 4) {
        m_activeEditor = editors[index];
    }
}

void TForm1::ShowPage(QWidget* page)
{
    m_showingPageFromCode = true;
    PageControl1->setCurrentWidget(page);
    m_showingPageFromCode = false;
}

} // namespace ui
