#include "cli/CliTool.h"

#include "engine/Random.h"
#include "engine/ReplyEngine.h"
#include "engine/Utf.h"
#include "storage/TextFile.h"
#include "storage/WorkingFiles.h"

#include <charconv>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace cli {

namespace {

using engine::Text;

constexpr const char* Usage =
    "Usage: kolkomet-cli [--folder DIR] [--text FILE] [--arguments FILE] [--additions FILE]\n"
    "                    [--name TEXT] [--mask TEXT] [--no-highlight] [--answer-all]\n"
    "                    [--brief-quotes] [--brief-answers] [--seed N] [--output FILE]\n"
    "\n"
    "Writes a reply to the critique text, as the window's Generate command does.\n"
    "\n"
    "  --folder DIR       folder of the working files (default: the program's folder)\n"
    "  --text FILE        critique text from FILE instead of Text.txt\n"
    "  --arguments FILE   arguments from FILE instead of Arguments.txt\n"
    "  --additions FILE   additions from FILE instead of Additions.txt\n"
    "  --name TEXT        opponent's name instead of the one in HisName.txt\n"
    "  --mask TEXT        the mask replaced by the name (default: ****)\n"
    "  --no-highlight     quotes without forum quote tags\n"
    "  --answer-all       answer every sentence\n"
    "  --brief-quotes     quote one sentence at a time\n"
    "  --brief-answers    one argument per quote, no additions\n"
    "  --seed N           random state to start from, 0 to 4294967295 (default: the clock)\n"
    "  --output FILE      write the reply to FILE in the program's UTF-16 format\n"
    "                     instead of UTF-8 to standard output (- is standard output)\n"
    "  --help             show this text\n";

class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Options
{
    bool help = false;
    std::optional<std::string> folder;
    std::optional<std::string> textFile;
    std::optional<std::string> argumentsFile;
    std::optional<std::string> additionsFile;
    std::optional<Text> name;
    Text mask = u"****";
    bool highlight = true;
    bool answerAll = false;
    bool briefQuotes = false;
    bool briefAnswers = false;
    std::optional<std::uint32_t> seed;
    std::optional<std::string> output;
};

std::uint32_t ParseSeed(const std::string& value)
{
    std::uint32_t seed = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, seed);
    if (value.empty() || error != std::errc() || stop != end) {
        throw UsageError("Invalid --seed value \"" + value + "\": expected 0 to 4294967295");
    }
    return seed;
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
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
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
        if (option == "--help") {
            flag(options.help, true);
        } else if (option == "--folder") {
            options.folder = value();
        } else if (option == "--text") {
            options.textFile = value();
        } else if (option == "--arguments") {
            options.argumentsFile = value();
        } else if (option == "--additions") {
            options.additionsFile = value();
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
            options.seed = ParseSeed(value());
        } else if (option == "--output") {
            options.output = value();
        } else {
            throw UsageError("Unknown option \"" + option + "\"");
        }
    }
    return options;
}

// The text of a file given on the command line, or the working file's text.
Text TextFrom(const std::optional<std::string>& file, const Text& workingText)
{
    return file ? storage::NormaliseLineBreaks(storage::ReadTextFile(*file)) : workingText;
}

int Compose(const Options& options, const std::string& defaultFolder, std::ostream& out,
            std::ostream& err)
{
    // Only the working files that no option overrides are read.
    unsigned which = 0;
    const auto unless = [&which](bool overridden, storage::WorkingFile file) {
        which |= overridden ? 0u : unsigned{file};
    };
    unless(options.textFile.has_value(), storage::CritiqueFile);
    unless(options.argumentsFile.has_value(), storage::ArgumentsFile);
    unless(options.additionsFile.has_value(), storage::AdditionsFile);
    unless(options.name.has_value(), storage::NameFile);
    const storage::WorkingSet working =
        storage::LoadWorkingFiles(options.folder.value_or(defaultFolder), which);
    engine::PlainInputs inputs;
    inputs.critique = TextFrom(options.textFile, working.critique);
    inputs.arguments = TextFrom(options.argumentsFile, working.arguments);
    inputs.additions = TextFrom(options.additionsFile, working.additions);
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
    engine::ReplyEngine replyEngine(
        inputs, [&err](const Text& message) { err << engine::ToUtf8(message) << '\n'; });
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
        storage::WriteTextFile(*options.output == "-" ? "/dev/stdout" : *options.output, *reply);
        return ExitReply;
    }
    out << engine::ToUtf8(engine::ReplaceAll(*reply, engine::CrLf, u"\n")) << '\n';
    if (!out.flush()) {
        throw storage::FileError("Stream write error");
    }
    return ExitReply;
}

} // namespace

int RunCli(const std::vector<std::string>& arguments, const std::string& defaultFolder,
           std::ostream& out, std::ostream& err)
{
    try {
        const Options options = ParseOptions(arguments);
        if (options.help) {
            out << Usage;
            return ExitReply;
        }
        return Compose(options, defaultFolder, out, err);
    } catch (const UsageError& error) {
        err << error.what() << "\nTry 'kolkomet-cli --help'.\n";
    } catch (const std::exception& error) {
        err << error.what() << '\n';
    }
    return ExitError;
}

} // namespace cli
