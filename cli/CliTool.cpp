#include "cli/CliTool.h"

#include "engine/Random.h"
#include "engine/ReplyEngine.h"
#include "engine/Utf.h"
#include "storage/TextFile.h"
#include "storage/WorkingFiles.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace cli {

namespace {

using engine::Text;
using engine::TextView;

constexpr const char* ProgramName = "kolkomet-cli";
constexpr const char* Version = "kolkomet-cli 1.4\n";

constexpr const char* Usage =
    "Usage: kolkomet-cli [OPTION]...\n"
    "Writes a reply to the critique text, as the window's Generate command does.\n"
    "\n"
    "Texts:\n"
    "  --folder DIR        folder of the working files (default: the program's own)\n"
    "  --text FILE         critique text from FILE instead of Text.txt\n"
    "  --arguments FILE    arguments from FILE instead of Arguments.txt\n"
    "  --additions FILE    additions from FILE instead of Additions.txt\n"
    "                      (a FILE of - is standard input, read as UTF-8)\n"
    "  --encoding ENC      how the FILEs are encoded: utf-16 (FF FE and UTF-16\n"
    "                      little-endian, the program's own format; the default)\n"
    "                      or utf-8\n"
    "  --name TEXT         opponent's name instead of the one in HisName.txt\n"
    "  --mask TEXT         the mask replaced by the name (default: ****)\n"
    "\n"
    "Options of the reply:\n"
    "  --no-highlight      quotes without forum quote tags\n"
    "  --answer-all        answer every sentence\n"
    "  --brief-quotes      quote one sentence at a time\n"
    "  --brief-answers     one argument per quote, no additions\n"
    "  --seed N            random state to start from, 0 to 4294967295\n"
    "                      (default: the clock)\n"
    "  --count N           N replies one after another, as N presses of F9 give;\n"
    "                      a line holding only -- separates them\n"
    "  -z, --null          end every reply with a NUL byte instead of a line feed,\n"
    "                      with no separator lines\n"
    "\n"
    "Output:\n"
    "  --output FILE       write the reply to FILE in the program's UTF-16 format\n"
    "                      instead of UTF-8 to standard output (- is standard output)\n"
    "  -h, --help          show this text and exit\n"
    "  --version           show the version and exit\n"
    "  --                  end of the options\n"
    "\n"
    "Exit status: 0 for a reply, 1 when there is nothing to answer or no arguments,\n"
    "2 for any other error.\n";

constexpr std::size_t OutputBlockUnits = 1 << 18;
constexpr unsigned long MaxCount = 1000000;

class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class Encoding {
    Utf16,
    Utf8,
};

struct Options
{
    bool help = false;
    bool version = false;
    std::optional<std::string> folder;
    std::optional<std::string> textFile;
    std::optional<std::string> argumentsFile;
    std::optional<std::string> additionsFile;
    Encoding encoding = Encoding::Utf16;
    std::optional<Text> name;
    Text mask = u"****";
    bool highlight = true;
    bool answerAll = false;
    bool briefQuotes = false;
    bool briefAnswers = false;
    std::optional<std::uint32_t> seed;
    unsigned long count = 1;
    bool null = false;
    std::optional<std::string> output;
};

template <typename Number>
Number ParseNumber(const std::string& option, const std::string& value, Number least, Number most)
{
    Number number = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    if (value.empty() || error != std::errc() || stop != end || number < least || number > most) {
        throw UsageError("Invalid " + option + " value \"" + value + "\": expected " +
                         std::to_string(least) + " to " + std::to_string(most));
    }
    return number;
}

Text ParseText(const std::string& option, const std::string& value)
{
    try {
        return engine::FromUtf8(value);
    } catch (const engine::InvalidUtf8&) {
        throw UsageError("Invalid UTF-8 in the value of " + option);
    }
}

Options ParseOptions(const std::vector<std::string>& arguments)
{
    Options options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        if (optionsEnded || option.empty() || option[0] != '-' || option == "-") {
            throw UsageError("Unexpected argument \"" + option + "\"");
        }
        if (option == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (const auto equals = option.find('=');
            option.starts_with("--") && equals != option.npos) {
            inlineValue = option.substr(equals + 1);
            option.resize(equals);
        }
        const auto value = [&]() -> std::string {
            if (inlineValue) {
                return *inlineValue;
            }
            if (i + 1 >= arguments.size()) {
                throw UsageError("Option " + option + " needs a value");
            }
            return arguments[++i];
        };
        const auto flag = [&](bool& field, bool setting) {
            if (inlineValue) {
                throw UsageError("Option " + option + " takes no value");
            }
            field = setting;
        };
        if (option == "--help" || option == "-h") {
            flag(options.help, true);
        } else if (option == "--version") {
            flag(options.version, true);
        } else if (option == "--folder") {
            options.folder = value();
        } else if (option == "--text") {
            options.textFile = value();
        } else if (option == "--arguments") {
            options.argumentsFile = value();
        } else if (option == "--additions") {
            options.additionsFile = value();
        } else if (option == "--encoding") {
            const std::string encoding = value();
            if (encoding == "utf-16" || encoding == "UTF-16") {
                options.encoding = Encoding::Utf16;
            } else if (encoding == "utf-8" || encoding == "UTF-8") {
                options.encoding = Encoding::Utf8;
            } else {
                throw UsageError("Unknown encoding \"" + encoding + "\": expected utf-16 or utf-8");
            }
        } else if (option == "--name") {
            options.name = ParseText(option, value());
        } else if (option == "--mask") {
            options.mask = ParseText(option, value());
        } else if (option == "--no-highlight") {
            flag(options.highlight, false);
        } else if (option == "--answer-all") {
            flag(options.answerAll, true);
        } else if (option == "--brief-quotes") {
            flag(options.briefQuotes, true);
        } else if (option == "--brief-answers") {
            flag(options.briefAnswers, true);
        } else if (option == "--seed") {
            options.seed = ParseNumber<std::uint32_t>(option, value(), 0, 4294967295u);
        } else if (option == "--count") {
            options.count = ParseNumber<unsigned long>(option, value(), 1, MaxCount);
        } else if (option == "--null" || option == "-z") {
            flag(options.null, true);
        } else if (option == "--output") {
            options.output = value();
        } else {
            throw UsageError("Unknown option \"" + option + "\"");
        }
    }
    const int fromInput =
        (options.textFile == "-") + (options.argumentsFile == "-") + (options.additionsFile == "-");
    if (fromInput > 1) {
        throw UsageError("Only one of --text, --arguments and --additions can read standard input");
    }
    if (options.null && options.output && *options.output != "-") {
        throw UsageError("Option --null is for standard output, not --output");
    }
    return options;
}

// The bytes of standard input, at most as many as a text file may hold.
std::string ReadAll(std::istream& in)
{
    std::string bytes;
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        bytes.append(block, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > storage::MaxTextFileBytes) {
            throw storage::FileError("Cannot open file \"standard input\". File too large", EFBIG);
        }
    }
    return bytes;
}

// UTF-8 bytes as a text with the program's line breaks; a leading byte-order mark is dropped.
// Bad UTF-8 is an error naming where the bytes came from and where it starts.
Text DecodeUtf8(const std::string& source, std::string_view bytes)
{
    const std::size_t mark = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    try {
        return storage::NormaliseLineBreaks(engine::FromUtf8(bytes.substr(mark)));
    } catch (const engine::InvalidUtf8& error) {
        throw storage::FileError(source + ": invalid UTF-8 at byte " +
                                 std::to_string(error.Offset() + mark));
    }
}

// The text of a file given on the command line (standard input for "-"), or the working
// file's text.
Text TextFrom(const std::optional<std::string>& file, Text workingText, const Options& options,
              std::istream& in)
{
    if (!file) {
        return workingText;
    }
    if (*file == "-") {
        return DecodeUtf8("standard input", ReadAll(in));
    }
    if (options.encoding == Encoding::Utf8) {
        return DecodeUtf8("\"" + *file + "\"", storage::ReadFileBytes(*file));
    }
    return storage::NormaliseLineBreaks(storage::ReadTextFile(*file));
}

// A folder named by --folder must be there.
void CheckFolder(const std::string& folder)
{
    struct stat info
    {};
    const int error = ::stat(folder.c_str(), &info) != 0 ? errno
                      : S_ISDIR(info.st_mode)            ? 0
                                                         : ENOTDIR;
    if (error) {
        std::string reason = std::strerror(error);
        throw UsageError("Cannot use folder \"" + folder + "\": " + reason);
    }
}

// Writes a reply to standard output in UTF-8, CR LF as LF, a block at a time.
void WriteUtf8(std::ostream& out, TextView reply)
{
    for (std::size_t at = 0; at < reply.size();) {
        std::size_t end = std::min(reply.size(), at + OutputBlockUnits);
        // A block never ends inside a CR LF or a surrogate pair.
        while (end < reply.size() && (reply[end - 1] == u'\r' ||
                                      (reply[end - 1] >= 0xD800 && reply[end - 1] <= 0xDBFF))) {
            ++end;
        }
        const std::string bytes =
            engine::ToUtf8(engine::ReplaceAll(reply.substr(at, end - at), engine::CrLf, u"\n"));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        at = end;
    }
}

int Compose(const Options& options, const storage::WorkingFolders& folders, std::istream& in,
            std::ostream& out, std::ostream& err)
{
    if (options.folder) {
        CheckFolder(*options.folder);
    }
    // Only the working files that no option overrides are read.
    unsigned which = 0;
    const auto unless = [&which](bool overridden, storage::WorkingFile file) {
        which |= overridden ? 0u : unsigned{file};
    };
    unless(options.textFile.has_value(), storage::CritiqueFile);
    unless(options.argumentsFile.has_value(), storage::ArgumentsFile);
    unless(options.additionsFile.has_value(), storage::AdditionsFile);
    unless(options.name.has_value(), storage::NameFile);
    storage::WorkingSet working = storage::LoadWorkingFiles(
        options.folder ? storage::WorkingFolders::Only(*options.folder) : folders, which);
    engine::PlainInputs inputs;
    inputs.critique = TextFrom(options.textFile, std::move(working.critique), options, in);
    inputs.arguments = TextFrom(options.argumentsFile, std::move(working.arguments), options, in);
    inputs.additions = TextFrom(options.additionsFile, std::move(working.additions), options, in);
    inputs.opponentName = options.name.value_or(working.opponentName);
    inputs.nameMask = options.mask;
    inputs.highlightQuotes = options.highlight;
    inputs.answerAll = options.answerAll;
    inputs.briefQuotes = options.briefQuotes;
    inputs.briefAnswers = options.briefAnswers;

    if (options.seed) {
        engine::SetRandomState(*options.seed);
    } else {
        engine::SeedRandomFromClock();
    }
    engine::ReplyEngine replyEngine(inputs, [&err](const Text& message) {
        err << ProgramName << ": " << engine::ToUtf8(message) << '\n';
    });
    // The replies for --output go to the file as they come; it takes the old one's place
    // only once all are written.
    std::optional<storage::TextFileWriter> file;
    for (unsigned long n = 0; n < options.count; ++n) {
        std::optional<Text> reply;
        try {
            reply = replyEngine.ComposeReply();
        } catch (const engine::CommandAborted&) {
            return ExitMessage;
        }
        if (!reply) {
            return ExitMessage;
        }
        if (options.output) {
            if (n == 0) {
                file.emplace(*options.output == "-" ? "/dev/stdout" : *options.output);
            } else {
                file->Append(u"\r\n--\r\n");
            }
            file->Append(*reply);
            continue;
        }
        if (n > 0 && !options.null) {
            out.write("--\n", 3);
        }
        WriteUtf8(out, *reply);
        out.put(options.null ? '\0' : '\n');
        if (!out) {
            throw storage::FileError("Stream write error");
        }
    }
    if (file) {
        file->Commit();
    }
    if (!out.flush()) {
        throw storage::FileError("Stream write error");
    }
    return ExitReply;
}

} // namespace

int RunCli(const std::vector<std::string>& arguments, const storage::WorkingFolders& folders,
           std::istream& in, std::ostream& out, std::ostream& err)
{
    try {
        const Options options = ParseOptions(arguments);
        if (options.help) {
            out << Usage;
            return ExitReply;
        }
        if (options.version) {
            out << Version;
            return ExitReply;
        }
        return Compose(options, folders, in, out, err);
    } catch (const UsageError& error) {
        err << ProgramName << ": " << error.what() << "\nTry 'kolkomet-cli --help'.\n";
    } catch (const std::exception& error) {
        err << ProgramName << ": " << error.what() << '\n';
    }
    return ExitError;
}

int RunCli(const std::vector<std::string>& arguments, const storage::WorkingFolders& folders,
           std::ostream& out, std::ostream& err)
{
    std::istringstream nothing;
    return RunCli(arguments, folders, nothing, out, err);
}

} // namespace cli
