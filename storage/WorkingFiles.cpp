#include "storage/WorkingFiles.h"

#include "engine/StringList.h"
#include "storage/TextFile.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace storage {

namespace {

std::string InFolder(const std::string& folder, const char* name)
{
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// Reads one working file, or gives an empty text when it cannot be read; a file that exists
// but cannot be read is marked in unreadable.
template <typename Convert>
Text LoadOne(const std::string& folder, const char* name, WorkingFile file, unsigned which,
             unsigned& unreadable, Convert convert)
{
    if (!(which & file)) {
        return {};
    }
    try {
        return convert(ReadTextFile(InFolder(folder, name), FileKind::RegularOnly));
    } catch (const FileError& error) {
        if (error.Code() != ENOENT) {
            unreadable |= file;
        }
    } catch (const std::exception&) {
        unreadable |= file;
    }
    return {};
}

void SaveOne(const std::string& folder, const char* name, WorkingFile file, TextView text,
             const WorkingSet& set, unsigned which, SaveReport& report)
{
    if (!(which & file) || ((set.unreadable & file) && text.empty())) {
        return;
    }
    try {
        WriteTextFile(InFolder(folder, name), text, FileKind::RegularOnly);
        report.written |= file;
    } catch (const std::exception& error) {
        report.errors.push_back(error.what());
    }
}

} // namespace

WorkingSet LoadWorkingFiles(const std::string& folder, unsigned which)
{
    const auto editorText = [](const Text& text) { return NormaliseLineBreaks(text); };
    // The name file may hold several lines; they come back joined by CR LF, trimmed.
    const auto nameText = [](const Text& text) {
        engine::StringList nameStore;
        nameStore.SetText(text);
        return engine::Trim(nameStore.GetText());
    };
    WorkingSet set;
    unsigned& bad = set.unreadable;
    set.critique = LoadOne(folder, CritiqueFileName, CritiqueFile, which, bad, editorText);
    set.arguments = LoadOne(folder, ArgumentsFileName, ArgumentsFile, which, bad, editorText);
    set.additions = LoadOne(folder, AdditionsFileName, AdditionsFile, which, bad, editorText);
    set.result = LoadOne(folder, ResultFileName, ResultFile, which, bad, editorText);
    set.opponentName = LoadOne(folder, NameFileName, NameFile, which, bad, nameText);
    return set;
}

SaveReport SaveWorkingFiles(const std::string& folder, const WorkingSet& set, unsigned which)
{
    SaveReport report;
    SaveOne(folder, CritiqueFileName, CritiqueFile, set.critique, set, which, report);
    SaveOne(folder, ArgumentsFileName, ArgumentsFile, set.arguments, set, which, report);
    SaveOne(folder, AdditionsFileName, AdditionsFile, set.additions, set, which, report);
    SaveOne(folder, ResultFileName, ResultFile, set.result, set, which, report);
    engine::StringList nameStore;
    nameStore.SetText(engine::Trim(set.opponentName));
    SaveOne(folder, NameFileName, NameFile, nameStore.GetText(), set, which, report);
    return report;
}

std::string ProgramFolder()
{
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) {
        return "./";
    }
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

} // namespace storage
