// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/Startup.h"

#include "platform/ApplicationName.h"
#include "platform/Display.h"
#include "platform/LaunchToken.h"
#include "platform/MessageBoxes.h"
#include "storage/TemporaryFile.h"
#include "storage/TextFile.h"
#include "storage/WorkingFiles.h"
#include "ui/SingleInstance.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace ui {

namespace {

int g_signalSockets[2] = {-1, -1};
TForm1* g_form = nullptr;

// Never blocks: when the socket is full, a wake-up is pending already.
void OnQuitSignal(int /*signal*/)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(g_signalSockets[0], &byte, 1);
    errno = savedErrno;
}

// Qt ends the process with exit() when the display goes away; the texts are saved then too.
void SaveAtExit()
{
    if (g_form) {
        g_form->FormDestroy();
    }
}

// The display the window is on, as the user would name it: DISPLAY without its screen, or
// WAYLAND_DISPLAY.
QString DisplayName()
{
    if (QGuiApplication::platformName() == QStringLiteral("wayland")) {
        return QStringLiteral("wayland:") + qEnvironmentVariable("WAYLAND_DISPLAY");
    }
    QString display = qEnvironmentVariable("DISPLAY");
    if (const qsizetype dot = display.lastIndexOf(u'.'); dot > display.lastIndexOf(u':')) {
        display.truncate(dot);
    }
    return display;
}

// A second start holds no text: a signal to end it ends it at once, with status 1.
void EndSecondStart(int /*signal*/)
{
    ::_exit(1);
}

// A second start on the same texts: the running copy brings its window up on this display and
// this one ends with 0; where it does not answer, refuses, or is on another display, the user is
// told here, on standard error too, and this one ends with 1.
int HandOver(SingleInstance& instance, const QByteArray& launchToken)
{
    struct sigaction action
    {};
    action.sa_handler = EndSecondStart;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        ::sigaction(signal, &action, nullptr);
    }
    const RunningAnswer answer = instance.RaiseTheRunningOne(launchToken);
    if (answer.kind == RunningAnswer::Kind::Shown && answer.text == DisplayName()) {
        return 0; // the running copy ends the launch
    }
    platform::EndLaunch(launchToken);
    const qint64 process = instance.RunningProcess();
    const QString copy = process > 0 ? QStringLiteral(" (process %1)").arg(process) : QString();
    QString line = QStringLiteral("already running on these texts") + copy;
    switch (answer.kind) {
    case RunningAnswer::Kind::Shown:
        line += QStringLiteral(" on display ") + answer.text;
        break;
    case RunningAnswer::Kind::Refused:
        line += QStringLiteral(", but refused this start: ") + answer.text;
        break;
    case RunningAnswer::Kind::Silent:
        line += QStringLiteral(", but does not answer");
        break;
    }
    std::fprintf(stderr, "kolkomet: %s\n", qPrintable(line));
    platform::QtMessageBoxes().ShowWarning(nullptr, SecondStartText(answer, process));
    return 1;
}

constexpr const char* Usage =
    "Usage: kolkomet [OPTION]\n"
    "Writes a mocking reply to a forum post in a window: paste the opponent's post,\n"
    "keep lists of retorts and tail phrases, type the opponent's name and press F9.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "An installed copy keeps its texts in ~/.local/share/kolkomet/, a copy run from\n"
    "a folder of its own beside itself. kolkomet-cli writes replies without a\n"
    "window. See kolkomet(1).\n";
constexpr const char* Version = "kolkomet 1.4\n";

// Answers --help and --version, and refuses any other argument, before a display or a text is
// touched; nullopt when the window is to start.
std::optional<int> AnswerCommandLine(int argc, char** argv)
{
    if (argc < 2) {
        return std::nullopt;
    }
    const std::string_view option = argv[1];
    const bool help = option == "--help" || option == "-h";
    const bool known = help || option == "--version";
    if (!known || argc > 2) {
        std::fprintf(stderr,
                     "kolkomet: unknown argument \"%s\"; kolkomet --help lists the options\n",
                     known ? argv[2] : argv[1]);
        return 2;
    }
    errno = 0;
    if (std::fputs(help ? Usage : Version, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kolkomet: cannot write to standard output: %s\n",
                     std::strerror(errno ? errno : EIO));
        return 2;
    }
    return 0;
}

} // namespace

void InstallQuitSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalSockets) !=
        0) {
        return;
    }
    struct sigaction action
    {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void RegisterProgramFont()
{
    const QString tahoma = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
    if (QFile::exists(tahoma)) {
        QFontDatabase::addApplicationFont(tahoma);
    }
}

bool InstallRussianTranslations()
{
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

int RunProgram(int argc, char** argv, const std::function<void(TForm1&)>& onShown)
{
    if (const std::optional<int> status = AnswerCommandLine(argc, argv)) {
        return *status;
    }
    InstallQuitSignals();
    if (const platform::DisplayCheck check = platform::FindDisplay(argv[0]); !check.why.empty()) {
        std::fprintf(stderr, "kolkomet: cannot open the display (%s); %s\n", check.why.c_str(),
                     check.remedy.c_str());
        return 1;
    }
    const QByteArray launchToken = platform::LaunchToken();
    // Qt reads options of its own (-reverse, -qwindowtitle, …) from what it is given: only the
    // program's name.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    platform::KeepLegacyWindowNames(); // the message boxes' too
    // The class part of the window's WM_CLASS; window managers read it as Latin-1.
    QApplication::setApplicationName(QStringLiteral("Kolkomet"));
    // The window is grouped with its menu entry, kolkomet.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("kolkomet"));
    // What a person hears is the program's own name.
    platform::SetSpokenApplicationName(QStringLiteral("Колкомёт"));
    InstallRussianTranslations();
    RegisterProgramFont();

    QSocketNotifier quitSignals(g_signalSockets[1], QSocketNotifier::Read);
    QObject::connect(&quitSignals, &QSocketNotifier::activated, [] {
        // However many signals came, they ask for one quit.
        char bytes[256];
        while (::read(g_signalSockets[1], bytes, sizeof bytes) > 0) {
        }
        const auto end = [] {
            // What the user did before the signal came is acted on first, as it came: the keys
            // may still wait behind a long event.
            QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
            // No one is asked: what cannot be saved is kept for the next start.
            if (g_form) {
                g_form->FormDestroy();
            }
            QCoreApplication::quit();
        };
        // Input waiting for the window's work is taken first too.
        if (g_form) {
            g_form->Work().AfterInputWaits(end);
        } else {
            end();
        }
    });

    const storage::WorkingFolders folders = storage::FindWorkingFolders(KOLKOMET_INSTALL_BINDIR);
    // A second copy on the same texts would overwrite the first one's edits at exit.
    SingleInstance instance(folders.save);
    if (!instance.TryToBeTheOnlyOne()) {
        return HandOver(instance, launchToken);
    }

    // A save that a crash cut short gets its file's earlier text back before anything is read,
    // and what it left beside the working files goes.
    storage::RecoverInterruptedSaves();
    const storage::Seeding seeding = storage::SeedSampleTexts(folders);
    if (seeding.failed) {
        std::fprintf(stderr,
                     "kolkomet: cannot copy the sample texts into %s: %s; a later "
                     "start copies them\n",
                     folders.save.c_str(), seeding.reason.c_str());
    }
    storage::RemoveStaleTemporaries(folders.save,
                                    std::vector<std::string>(std::begin(storage::WorkingFileNames),
                                                             std::end(storage::WorkingFileNames)));
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>(folders);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kolkomet: %s\n", error.what());
        return 1;
    }
    QApplication::setWindowIcon(form->windowIcon());
    g_form = form.get();
    std::atexit(SaveAtExit);
    QObject::connect(&application, &QGuiApplication::commitDataRequest, form.get(),
                     [&form](QSessionManager&) {
                         form->FormDestroy();
                         QCoreApplication::quit();
                     });
    instance.Listen([&form](const QByteArray& token) {
        form->show();
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
        form->raise();
        platform::ActivateForLaunch(form.get(), token);
        return DisplayName();
    });
    form->show();
    QTimer::singleShot(0, form.get(), [&form] { form->TellOfKeptTexts(); });
    if (seeding.failed && !seeding.failedBefore) {
        QTimer::singleShot(0, form.get(), [&form, &folders, &seeding] {
            platform::QtMessageBoxes().ShowWarning(
                form.get(), SamplesNotCopiedText(folders.save, seeding.reason));
        });
    }
    if (onShown) {
        QTimer::singleShot(0, form.get(), [&form, &onShown] { onShown(*form); });
    }
    const int status = QApplication::exec();
    g_form = nullptr;
    return status; // destroying the window saves the working files
}

QString SamplesNotCopiedText(const std::string& folder, const std::string& reason)
{
    return QStringLiteral("Не удалось скопировать образцы текстов в папку %1: %2.\n"
                          "Колкомёт скопирует их при следующем запуске, если там будет место.")
        .arg(QFile::decodeName(QByteArray::fromStdString(folder)), QString::fromStdString(reason));
}

QString SecondStartText(const RunningAnswer& answer, qint64 process)
{
    const QString copy = process > 0 ? QStringLiteral(" (процесс %1)").arg(process) : QString();
    switch (answer.kind) {
    case RunningAnswer::Kind::Shown:
        return QStringLiteral("Колкомёт уже открыт с этими текстами%1 на дисплее %2.\n"
                              "Закройте его окно там и запустите Колкомёт снова.")
            .arg(copy, answer.text);
    case RunningAnswer::Kind::Refused:
        return QStringLiteral("Колкомёт уже открыт с этими текстами%1, но не принял этот "
                              "запуск (%2).\nПерейдите в его окно.")
            .arg(copy, answer.text);
    case RunningAnswer::Kind::Silent:
        break;
    }
    const QString end = process > 0 ? QStringLiteral("завершите процесс %1").arg(process)
                                    : QStringLiteral("завершите остановленную программу");
    return QStringLiteral("Колкомёт уже открыт с этими текстами%1, но не отвечает.\n"
                          "Закройте другое окно или %2 и запустите Колкомёт снова.")
        .arg(copy, end);
}

} // namespace ui
