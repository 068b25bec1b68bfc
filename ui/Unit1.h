// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "engine/ReplyEngine.h"
#include "platform/Clipboard.h"
#include "platform/FileDialogs.h"
#include "platform/KeyboardLayouts.h"
#include "platform/MessageBoxes.h"
#include "storage/SavePlan.h"
#include "storage/WorkingFiles.h"
#include "ui/Actions.h"
#include "ui/Autosave.h"
#include "ui/Contrast.h"
#include "ui/ProgramIcon.h"
#include "ui/TMemo.h"
#include "ui/WindowWork.h"

#include <QMainWindow>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProxyStyle;
class QPushButton;
class QTabWidget;

namespace ui {

// What the window asks of the desktop; a null service is replaced by the real one.
struct Desktop
{
    platform::MessageBoxes* messages = nullptr;
    platform::FileDialogs* fileDialogs = nullptr;
    platform::Clipboard* clipboard = nullptr;
    platform::KeyboardLayouts* layouts = nullptr;
    // Where the window's long work runs; null for threads of its own.
    WorkRunner* runner = nullptr;
};

// The text shown in the error box: a period is added when the last character is above "."
// in code order. «Stream write error» → «Stream write error.»; «List index out of bounds (0)»
// stays.
QString ErrorBoxText(const QString& error);

// The program's one window.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // The working files are read from folders.save, or from folders.load while save does not
    // hold them yet, and written to folders.save.
    explicit TForm1(storage::WorkingFolders folders, Desktop desktop = {},
                    AutosaveIntervals autosave = {}, QWidget* parent = nullptr);
    // programFolder holds the five working files and ends with a separator.
    explicit TForm1(const std::string& programFolder, Desktop desktop = {},
                    AutosaveIntervals autosave = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // The editor that edit, clipboard and file commands act on.
    TMemo* ActiveEditor() const { return m_activeEditor; }
    // Shows a page from code; the page-change rule does not run.
    void ShowPage(QWidget* page);
    // Entry rule: Memo1, or the editor entered when it is Memo2 to Memo4.
    void Memo1Enter(QWidget* control);
    // Page-change rule: the editor of the page now showing.
    void PageControl1Change();

    // Runs a command: CommandAborted ends it silently; any other error is shown in the
    // error box, and the program carries on.
    void RunCommand(const std::function<void()>& command);

    // Text commands.
    void Generate1Execute();
    void N12Click();
    void N13Click();
    void AcSubstitutesExecute();
    void Quotation1Execute();
    void Clear1Execute();
    void SelectAll1Execute();
    void Save1Execute();
    void Load1Execute();

    // Clipboard commands, on the active editor whatever has the focus.
    void Cut1Execute();
    void Copy1Execute();
    void Paste1Execute();
    // The clipboard's text, or an empty text.
    QString ReadClipboardText() const;

    void Exit1Execute();
    // Enables the edit actions for the active editor and the clipboard as they are now.
    void Editing1Execute();
    // The About message.
    void N14Click();

    // Runs an action's handler through RunCommand if the action is enabled; says whether it ran.
    bool RunAction(TAction& action);
    // The action of ActionList1 with that name, or null.
    TAction* FindAction(const QString& name) const;

    // Saves the working files whose text changed since they were loaded or last saved, and
    // those missing from the save folder, for an end no one can be asked about (the session's
    // end, a signal, a lost display): each text that cannot be saved is a line on standard
    // error and is kept for the next start. Only the first call of this or SaveBeforeTheEnd
    // writes.
    void FormDestroy();
    // The same for an end the user asked for, once the window is hidden: while a text cannot
    // be saved, the user is told which and why, and may try again, end without saving, or go
    // back to the window. Says whether the program may end.
    bool SaveBeforeTheEnd();
    // Tells the user, with a warning icon, which texts an earlier end could not save, where
    // their copies are and how to get them back.
    void TellOfKeptTexts();
    // The window's work that takes longer than an event: loading, saves, replies, the end.
    WindowWork& Work() { return *m_work; }
    const WindowWork& Work() const { return *m_work; }
    // The longest "Загрузить из файла..." waits for a silent pipe.
    static constexpr int LoadSilenceLimitMs = 5000;

    const engine::LiveInputs& Inputs() const { return *m_inputs; }
    // The factor from design units to the screen's own pixels.
    double Scale() const { return m_scale; }

    QWidget* Panel1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label2 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TsResult = nullptr;
    TMemo* Memo1 = nullptr;
    TMemo* Memo2 = nullptr;
    TMemo* Memo3 = nullptr;
    TMemo* Memo4 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QWidget* Panel4 = nullptr;
    QPushButton* Button1 = nullptr;
    QWidget* Panel5 = nullptr;
    QWidget* Panel6 = nullptr;
    QPushButton* Button2 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* N1 = nullptr;    // "Файл"
    QMenu* N2 = nullptr;    // "Правка"
    QAction* N12 = nullptr; // "Аргумент"
    QAction* N13 = nullptr; // "Добавление"
    QAction* N14 = nullptr; // "?"

    // The action list, in the order keys are matched against it.
    std::vector<std::unique_ptr<TAction>> ActionList1;
    TAction* Cut1 = nullptr;
    TAction* Copy1 = nullptr;
    TAction* Paste1 = nullptr;
    TAction* SelectAll1 = nullptr;
    TAction* Save1 = nullptr;
    TAction* Popup1 = nullptr;
    TAction* Load1 = nullptr;
    TAction* Generate1 = nullptr;
    TAction* Exit1 = nullptr;
    TAction* Editing1 = nullptr;
    TAction* Quotation1 = nullptr;
    TAction* AcSubstitutes = nullptr;
    TAction* Clear1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    // The window's close button ends the program as "Выход" does.
    void closeEvent(QCloseEvent* event) override;
    // Matches every key pressed in the window against the menus and the action list before
    // the focused control sees it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Input to this window that is to wait for the work before it: all but the end's key.
    bool WaitsForTheWork(QObject* watched, QEvent* event);
    bool EndsTheProgram(const QEvent& event);
    // A key as the window's shortcuts see it, letters by the user's layouts.
    std::optional<ShortCut> KeyShortCut(const QKeyEvent& event) const;

private:
    void FormCreate(AutosaveIntervals autosave);
    // Runs work: CommandAborted ends it silently, any other error is shown in the error box.
    void ShowingErrors(const std::function<void()>& work);
    // Names the working files whose last save failed in the caption, and clears the note once
    // they are saved.
    void ShowUnsaved();
    // Notes that a working file's text changed and starts the wait for the next save.
    void TextChanged(storage::WorkingFile file);
    // Inserts a drawn piece at the active editor's caret, then shows it substituted in the result.
    void InsertIntoActiveEditor(const engine::Text& piece);
    void CopySelection(bool cut);
    void CreateActions();
    void CreateMenus();
    QAction* AddMenuItem(QMenu* menu, TAction* action, std::vector<TMenuItem>& items,
                         bool underEditing, ShortCut ownShortCut = 0);
    // Adds the actions' items in order; a null action stands for a separator line.
    void AddMenuItems(QMenu* menu, std::initializer_list<TAction*> actions,
                      std::vector<TMenuItem>& items, bool underEditing);
    // Finds the command of a key; with run, also runs it. Says whether the key is used up.
    bool MatchKey(ShortCut key, bool run);
    void CreateControls();
    void CreateTopPanel(QWidget* client);
    void CreatePages(QWidget* client);
    void CreateBottomPanel(QWidget* client);
    void SetTabOrder();
    TMemo* CreateMemo(QWidget* page, const char* name, QColor background, int fontHeight);
    QCheckBox* CreateCheckBox(QWidget* panel, const char* name, QRect design,
                              const QString& caption, const QString& hint, bool checked);
    void OnFocusChanged(QWidget* old, QWidget* now);
    bool InPageControl(const QWidget* widget) const;
    QFont DesignFont(int height) const;
    // Design units in the screen's own pixels.
    int Physical(int designUnits) const;
    // Design units in Qt's device-independent pixels.
    int S(int designUnits) const;
    QRect S(QRect design) const;
    // The margin around the client area in device-independent pixels.
    int MarginPixels() const;

    storage::WorkingFolders m_folders;
    struct RealDesktop;
    std::unique_ptr<RealDesktop> m_realDesktop;
    Desktop m_desktop; // every service set: the one handed in, or the real one
    std::unique_ptr<engine::LiveInputs> m_inputs;
    std::unique_ptr<engine::ReplyEngine> m_engine;
    std::unique_ptr<QProxyStyle> m_controlStyle; // see ControlStyle
    TMemo* m_activeEditor = nullptr;
    std::vector<TMenuItem> m_popupItems;
    std::vector<TMenuItem> m_mainMenuItems;
    QString m_fontFamily;
    double m_scale = 1.0;
    double m_pixelRatio = 1.0;
    double m_logicalDpi = 96.0;
    int m_fontPixels = 13;
    bool m_showingPageFromCode = false;
    bool m_shownBefore = false;
    int m_messagesShown = 0;           // by the work and the commands, so far
    std::optional<quint64> m_eatenKey; // the time of a key that went to a message
    QString m_shownUnsaved;            // the caption's note of the texts not saved
    std::vector<engine::Text>* m_composeMessages = nullptr; // a composition's, while it runs
    // Ends, with the threads it may run, before the engine and the inputs they use.
    std::unique_ptr<WindowWork> m_work;
};

} // namespace ui
