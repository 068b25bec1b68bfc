#include "storage/WorkingFiles.h"

#include "engine/StringList.h"
#include "storage/TextFile.h"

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

// Reads one working file, or gives an empty text when it cannot be read.
template <typename Convert>
Text LoadOne(const std::string& folder, const char* name, Convert convert)
{
    try {
        return convert(ReadTextFile(InFolder(folder, name)));
    } catch (const FileError&) {
        return {};
    }
}

void SaveOne(const std::string& folder, const char* name, TextView text)
{
    try {
        WriteTextFile(InFolder(folder, name), text);
    } catch (const FileError&) {
    }
}

} // namespace

WorkingSet LoadWorkingFiles(const std::string& folder)
{
    const auto editorText = [](const Text& text) { return NormaliseLineBreaks(text); };
    // The name file may hold several lines; they come back joined by CR LF, trimmed.
    const auto nameText = [](const Text& text) {
        engine::StringList nameStore;
        nameStore.SetText(text);
        return engine::Trim(nameStore.GetText());
    };
    WorkingSet set;
    set.critique = LoadOne(folder, CritiqueFileName, editorText);
    set.arguments = LoadOne(folder, ArgumentsFileName, editorText);
    set.additions = LoadOne(folder, AdditionsFileName, editorText);
    set.result = LoadOne(folder, ResultFileName, editorText);
    set.opponentName = LoadOne(folder, NameFileName, nameText);
    return set;
}

void SaveWorkingFiles(const std::string& folder, const WorkingSet& set)
{
    SaveOne(folder, CritiqueFileName, set.critique);
    SaveOne(folder, ArgumentsFileName, set.arguments);
    SaveOne(folder, AdditionsFileName, set.additions);
    SaveOne(folder, ResultFileName, set.result);
    engine::StringList nameStore;
    nameStore.SetText(engine::Trim(set.opponentName));
    SaveOne(folder, NameFileName, nameStore.GetText());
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
