// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The tool's arguments, in-process, over a folder of sample working files: every run ends
// with one of its three statuses. Arguments naming an output, a device or standard input are
// left out, so the fuzzer writes nothing and never waits for input, and so are counts of a
// thousand replies and more.

#include "FuzzInput.h"
#include "cli/CliTool.h"
#include "storage/WorkingFiles.h"

#include <sstream>
#include <unistd.h>

namespace {

const std::string& Folder()
{
    static const std::string folder = [] {
        char path[] = "/tmp/kolkomet-fuzz-cli-XXXXXX";
        const char* made = ::mkdtemp(path);
        const std::string result = std::string(made ? made : "/tmp") + "/";
        storage::SaveWorkingFiles(result,
                                  {u"Раз. Два! Три?", u"Слышь, ****, иди.", u"Ха.", u"", u"Вася"});
        return result;
    }();
    return folder;
}

bool Harmless(const std::string& argument)
{
    return !argument.starts_with("--output") && argument != "-" &&
           argument.find("/dev") == std::string::npos &&
           argument.find("/proc") == std::string::npos &&
           argument.find("/sys") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::string bytes = input.RestAsBytes();
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            arguments.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Up to 999 replies a run: a million of them is a long job, not a hang.
        const bool count = arguments[i] == "--count";
        const std::string value = count && i + 1 < arguments.size()      ? arguments[i + 1]
                                  : arguments[i].starts_with("--count=") ? arguments[i].substr(8)
                                                                         : std::string();
        if (!Harmless(arguments[i]) || value.size() > 3) {
            return -1; // not kept in the corpus
        }
    }
    std::ostringstream out, err;
    const int status = cli::RunCli(arguments, storage::WorkingFolders::Only(Folder()), out, err);
    FUZZ_CHECK(status == cli::ExitReply || status == cli::ExitMessage || status == cli::ExitError);
    FUZZ_CHECK(status == cli::ExitReply ? !out.str().empty() : !err.str().empty());
    return 0;
}
