// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/CliTool.h"

#include "engine/HugePages.h"
#include "engine/Random.h"
#include "engine/ReplyEngine.h"
#include "engine/Utf.h"
#include "storage/TextFile.h"
#include "storage/WorkingFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <istream>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace cli {

namespace {

using engine::Text;
using engine::TextView;

// The prefix of every line the tool writes to the error stream.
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
    "                      instead of UTF-8 to standard output (- is standard\n"
    "                      output)\n"
    "  -h, --help          show this text and exit\n"
    "  --version           show the version and exit\n"
    "  --                  end of the options\n"
    "\n"
    "Exit status: 0 for a reply, 1 when there is nothing to answer or no arguments,\n"
    "2 for any other error.\n";

// The most UTF-16 units WriteUtf8 converts in one piece: 262144, so a large reply never needs a
// second, UTF-8 copy of its whole length.
constexpr std::size_t OutputBlockUnits = 1 << 18;
// The upper bound of --count; ParseNumber refuses anything from 1000001 up.
constexpr unsigned long MaxCount = 1000000;

// Any error in the arguments; RunCli catches it before the general std::exception handler, so it
// gets the extra "Try --help" line and exit status 2.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How files named by --text, --arguments or --additions are decoded; standard input ("-") is read
// as UTF-8 whatever this says.
enum class Encoding {
    Utf16,
    Utf8,
};

// The parsed command line; every field keeps its default unless its option is given, and a
// repeated option leaves the last value given.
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

// Takes a whole decimal value within least to most; anything else becomes a UsageError that states
// the range.
template <typename Number>
Number ParseNumber(const std::string& option, const std::string& value, Number least, Number most)
{
    Number number = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    // from_chars stops at the first character that is not a digit, so "12x" ends with stop before
    // end and is refused; "--count 0" passes parsing but falls below least, 1.
    if (value.empty() || error != std::errc() || stop != end || number < least || number > most) {
        throw UsageError("Invalid " + option + " value \"" + value + "\": expected " +
                         std::to_string(least) + " to " + std::to_string(most));
    }
    return number;
}

// An option's value as a text; bytes that are not UTF-8 become a UsageError naming the option.
Text ParseText(const std::string& option, const std::string& value)
{
    try {
        return engine::FromUtf8(value);
    } catch (const engine::InvalidUtf8&) {
        throw UsageError("Invalid UTF-8 in the value of " + option);
    }
}

// Accepts only options: a bare "-", a word without a leading dash, or anything after "--" is
// refused, since the tool takes no operands.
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
        // Only long options take "=value": "--seed=7" becomes option "--seed" with value "7",
        // while "-z=1" stays whole and is refused as unknown.
        if (const auto equals = option.find('=');
            option.starts_with("--") && equals != std::string::npos) {
            inlineValue = option.substr(equals + 1);
            option.resize(equals);
        }
        // Gives the inline value, or else consumes the next argument by moving i past it, so
        // "--name -x" takes "-x" as the name rather than as an option.
        const auto value = [&]() -> std::string {
            if (inlineValue) {
                return *inlineValue;
            }
            if (i + 1 >= arguments.size()) {
                throw UsageError("Option " + option + " needs a value");
            }
            return arguments[++i];
        };
        // A switch: "--help=yes" is refused, since a switch given with "=" would otherwise
        // silently drop its value.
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
            // Both lower- and upper-case spellings are accepted; any other name is a UsageError.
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
            // Any 32-bit value is a seed; ParseNumber still refuses a sign, a blank or 4294967296.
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
    // An unset optional never equals "-", so this counts only the options reading standard input;
    // the stream can be read only once.
    const int fromInput =
        (options.textFile == "-") + (options.argumentsFile == "-") + (options.additionsFile == "-");
    if (fromInput > 1) {
        throw UsageError("Only one of --text, --arguments and --additions can read standard input");
    }
    // With --output naming a file, replies go through TextFileWriter and a NUL terminator would
    // have no place; --output - still allows it.
    if (options.null && options.output && *options.output != "-") {
        throw UsageError("Option --null is for standard output, not --output");
    }
    return options;
}

// UTF-8 decoded into a text with the program's line breaks as the bytes come, a block at a
// time, so that neither the bytes nor a second copy of the text are kept beside it. A leading
// byte-order mark is dropped; bad UTF-8 is an error naming the source and the byte where the
// bad sequence starts.
class Utf8Decoder
{
public:
    // The source names the input in error messages; expectedBytes, when known, pre-sizes the text.
    explicit Utf8Decoder(std::string source, std::size_t expectedBytes = 0)
        : m_source(std::move(source))
    {
        // UTF-8 never yields more UTF-16 units than it has bytes, so the extra 1/32 is slack: 3200
        // expected bytes reserve room for 3300 units.
        Grow(expectedBytes + expectedBytes / 32);
    }

    void Feed(std::string_view bytes)
    {
        // The byte-order mark is looked for only at the start of the first block; m_offset starts
        // at 3 so error positions still count the mark's bytes.
        if (!m_begun) {
            m_begun = true;
            if (bytes.starts_with("\xEF\xBB\xBF")) {
                bytes.remove_prefix(3);
                m_offset = 3;
            }
        }
        if (!m_carry.empty()) {
            // The sequence cut at the end of the last block, completed from this one.
            const std::size_t need = SequenceLength(m_carry.front()) - m_carry.size();
            const std::size_t take = std::min(need, bytes.size());
            m_carry.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            // The block was too short to complete the sequence; what was taken stays carried for
            // the next Feed.
            if (take < need) {
                return;
            }
            const std::string sequence = std::exchange(m_carry, {});
            Decode(sequence);
        }
        // Decodes every complete sequence now and carries the cut tail, so a multibyte character
        // split across two blocks is never decoded in halves.
        const std::size_t whole = WholeSequences(bytes);
        Decode(bytes.substr(0, whole));
        m_carry.assign(bytes.substr(whole));
    }

    // Must come after the last Feed; it takes the text out, so the decoder is done after it.
    Text Finish()
    {
        // Input ended inside a sequence: the error names the byte where that sequence starts.
        if (!m_carry.empty()) {
            throw storage::FileError(m_source + ": invalid UTF-8 at byte " +
                                     std::to_string(m_offset));
        }
        // Flushes whatever the line-break normaliser held back, such as a CR at the very end.
        m_lineBreaks.Finish([this](TextView part) { Append(part); });
        return std::move(m_text);
    }

private:
    // How many bytes the sequence led by this byte has; 1 for a byte that leads none.
    static std::size_t SequenceLength(char lead)
    {
        const auto byte = static_cast<unsigned char>(lead);
        // Bytes F8 to FF and continuation bytes 80 to BF count as 1, so FromUtf8 itself reports
        // them.
        return byte >= 0xF0 && byte < 0xF8   ? 4
               : byte >= 0xE0 && byte < 0xF0 ? 3
               : byte >= 0xC0 && byte < 0xE0 ? 2
                                             : 1;
    }

    // The bytes up to a sequence cut by the block's end.
    static std::size_t WholeSequences(std::string_view bytes)
    {
        // Looks back at most three bytes, as a sequence holds at most four; continuation bytes
        // (10xxxxxx) are skipped until a lead is found.
        for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const char unit = bytes[bytes.size() - back];
            if ((static_cast<unsigned char>(unit) & 0xC0) != 0x80) {
                // With a trailing F0 9F 98 the lead is 3 back and needs 4 bytes, so the cut is at
                // size − 3; a complete sequence keeps everything.
                return SequenceLength(unit) > back ? bytes.size() - back : bytes.size();
            }
        }
        return bytes.size();
    }

    // Decodes only whole sequences and converts them to the program's line breaks; m_offset
    // advances only after success, so an error's position is m_offset plus the offset within this
    // piece.
    void Decode(std::string_view bytes)
    {
        try {
            AppendWithCrLf(engine::FromUtf8(bytes));
        } catch (const engine::InvalidUtf8& error) {
            throw storage::FileError(m_source + ": invalid UTF-8 at byte " +
                                     std::to_string(m_offset + error.Offset()));
        }
        m_offset += bytes.size();
    }

    void AppendWithCrLf(TextView piece)
    {
        m_lineBreaks.Put(piece, [this](TextView part) { Append(part); });
    }

    void Append(TextView part)
    {
        // Growth is done here instead of by append itself, so the text's room is chosen by Grow.
        if (m_text.size() + part.size() > m_text.capacity()) {
            // A quarter more at a time: a big text never has twice its size reserved.
            Grow(std::max(m_text.size() + part.size(), m_text.capacity() + m_text.capacity() / 4));
        }
        m_text.append(part);
    }

    // Never shrinks: room at or below the current capacity leaves the text as it is.
    void Grow(std::size_t units)
    {
        if (units > m_text.capacity()) {
            // Moved into a text of just that room: a reserve on the text itself would give it
            // at least twice the room it had.
            Text grown;
            grown.reserve(units);
            // The new buffer is advised for huge pages before the text is copied into it.
            engine::AdviseHugePages(grown.data(), grown.capacity() * sizeof(char16_t));
            grown.append(m_text);
            m_text = std::move(grown);
        }
    }

    std::string m_source;
    Text m_text;
    std::string m_carry; // a sequence cut at the end of the last block
    bool m_begun = false;
    engine::LineBreakNormaliser m_lineBreaks; // a CR at a piece's end waits for what follows
    std::size_t m_offset = 0; // of the next byte to decode, where the carried sequence starts
};

// A stream of UTF-8, at most as many bytes as a text file may hold, as a text.
Text ReadUtf8(std::istream& in)
{
    // Reads standard input in 64 KiB blocks without knowing its length, so no room is reserved up
    // front.
    Utf8Decoder decoder("standard input");
    std::vector<char> block(1 << 16);
    std::uint64_t total = 0;
    // read fails on a short last block but gcount still holds its bytes, so that block is decoded
    // too before the loop ends.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        const auto got = static_cast<std::size_t>(in.gcount());
        total += got;
        // The total is checked before the block is fed, so a too-large input fails before more of
        // it is decoded.
        if (total > storage::MaxTextFileBytes) {
            throw storage::FileError("Cannot open file \"standard input\". File too large", EFBIG);
        }
        decoder.Feed(std::string_view(block.data(), got));
    }
    return decoder.Finish();
}

// UTF-8 bytes as a text with the program's line breaks.
Text DecodeUtf8(const std::string& source, std::string_view bytes)
{
    // The byte count is known, so the text is sized once; feeding 1 MiB slices takes the same path
    // as standard input.
    Utf8Decoder decoder(source, bytes.size());
    constexpr std::size_t Block = 1 << 20;
    for (std::size_t at = 0; at < bytes.size(); at += Block) {
        decoder.Feed(bytes.substr(at, Block));
    }
    return decoder.Finish();
}

// The text of a file given on the command line (standard input for "-"), or the working
// file's text.
Text TextFrom(const std::optional<std::string>& file, Text workingText, const Options& options,
              std::istream& in)
{
    // No file option: the working file's text, already loaded, is used as is.
    if (!file) {
        return workingText;
    }
    if (*file == "-") {
        return ReadUtf8(in);
    }
    // The quoted file name goes into any UTF-8 error message.
    if (options.encoding == Encoding::Utf8) {
        return DecodeUtf8("\"" + *file + "\"", storage::ReadFileBytes(*file));
    }
    // The default UTF-16 format goes through the storage reader and then gets its line breaks
    // normalised.
    return engine::NormaliseLineBreaks(storage::ReadTextFile(*file));
}

// A folder named by --folder must be there.
void CheckFolder(const std::string& folder)
{
    struct stat info
    {};
    // stat failing gives its own errno; a path that exists but is not a directory gives ENOTDIR.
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
    // at moves to end each pass, so blocks follow without gaps or overlap until the whole reply is
    // written.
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

// An error of standard output's stream, named with the reason of the write that failed.
void CheckStandardOutput(std::ostream& out)
{
    // errno is read right after the failed write; when it is 0 the message falls back to "write
    // error".
    if (!out) {
        const int error = errno;
        throw std::runtime_error(std::string("Cannot write to standard output: ") +
                                 (error ? std::strerror(error) : "write error"));
    }
}

// Names the file in an error of writing it: "Cannot write file "…": No space left on device".
[[noreturn]] void ThrowWriteError(const std::string& path, const storage::FileError& error)
{
    // Only a failure of the writer's stream is reworded with the error code's text; any other
    // FileError is rethrown unchanged.
    if (error.what() != std::string_view(storage::StreamWriteError)) {
        throw error;
    }
    throw std::runtime_error("Cannot write file \"" + path + "\": " + std::strerror(error.Code()));
}

// Loads the inputs, seeds the random state and writes count replies; returns ExitReply or
// ExitMessage, and throws for errors, which RunCli turns into ExitError.
int Compose(const Options& options, const storage::WorkingFolders& folders, std::istream& in,
            std::ostream& out, std::ostream& err)
{
    // A --folder that is not a directory is refused before any working file is read.
    if (options.folder) {
        CheckFolder(*options.folder);
    }
    // Only the working files that no option overrides are read.
    storage::WorkingFileSet which;
    // Adds a working file to the set to load unless an option already gives its text.
    const auto unless = [&which](bool overridden, storage::WorkingFile file) {
        if (!overridden) {
            which |= file;
        }
    };
    unless(options.textFile.has_value(), storage::WorkingFile::Critique);
    unless(options.argumentsFile.has_value(), storage::WorkingFile::Arguments);
    unless(options.additionsFile.has_value(), storage::WorkingFile::Additions);
    unless(options.name.has_value(), storage::WorkingFile::Name);
    // With --folder only that folder is searched; otherwise the folders found at startup are used.
    storage::WorkingSet working = storage::LoadWorkingFiles(
        options.folder ? storage::WorkingFolders::Only(*options.folder) : folders, which);
    // Thrown as bad_alloc so RunCli answers with the out-of-memory message.
    if (working.outOfMemory) {
        throw std::bad_alloc();
    }
    engine::PlainInputs inputs;
    inputs.critique = TextFrom(options.textFile, std::move(working.critique), options, in);
    inputs.arguments = TextFrom(options.argumentsFile, std::move(working.arguments), options, in);
    inputs.additions = TextFrom(options.additionsFile, std::move(working.additions), options, in);
    // An empty name given with --name still overrides HisName.txt, since only a missing option
    // falls back.
    inputs.opponentName = options.name.value_or(working.opponentName);
    inputs.nameMask = options.mask;
    inputs.highlightQuotes = options.highlight;
    inputs.answerAll = options.answerAll;
    inputs.briefQuotes = options.briefQuotes;
    inputs.briefAnswers = options.briefAnswers;
    inputs.lendCritique = true; // a big post is not copied for the sentence pool

    // Set before the engine is built, so every reply of this run draws from this starting state.
    if (options.seed) {
        engine::SetRandomState(*options.seed);
    } else {
        engine::SeedRandomFromClock();
    }
    // The engine's messages go to the error stream, one line each, with the program's prefix.
    engine::ReplyEngine replyEngine(inputs, [&err](const Text& message) {
        err << ProgramName << ": " << engine::ToUtf8(message) << '\n';
    });
    // The replies for --output go to the file as they come; it takes the old one's place
    // only once all are written.
    std::optional<storage::TextFileWriter> file;
    // Each pass composes one reply from the same engine, so replies follow one another as repeated
    // commands would.
    for (unsigned long n = 0; n < options.count; ++n) {
        std::optional<Text> reply;
        try {
            // An aborted command or no reply returns ExitMessage at once: replies already on
            // standard output stay, while an output file is never committed, leaving the old file
            // in place.
            reply = replyEngine.ComposeReply();
        } catch (const engine::CommandAborted&) {
            return ExitMessage;
        }
        if (!reply) {
            return ExitMessage;
        }
        if (options.output) {
            try {
                // The writer is opened only with the first reply, so a run that yields none never
                // touches the file.
                if (n == 0) {
                    // "-" is written through /dev/stdout so standard output also receives the
                    // program's UTF-16 format.
                    file.emplace(*options.output == "-" ? "/dev/stdout" : *options.output);
                } else {
                    // Separators in the file use CR LF, as the file format keeps line breaks.
                    file->Append(u"\r\n--\r\n");
                }
                file->Append(*reply);
            } catch (const storage::FileError& error) {
                ThrowWriteError(*options.output, error);
            }
            continue;
        }
        // The separator goes before every reply but the first, and never with --null.
        if (n > 0 && !options.null) {
            out.write("--\n", 3);
        }
        WriteUtf8(out, *reply);
        out.put(options.null ? '\0' : '\n');
        // Checked after each reply, so a failing standard output stops the run instead of
        // composing the rest.
        CheckStandardOutput(out);
    }
    if (file) {
        try {
            // Only here does the written file replace the old one.
            file->Commit();
        } catch (const storage::FileError& error) {
            ThrowWriteError(*options.output, error);
        }
    }
    // A write that fails only when buffered data is flushed is still caught before reporting
    // success.
    out.flush();
    CheckStandardOutput(out);
    return ExitReply;
}

} // namespace

// Every failure becomes exit status 2 with one message on err; --help and --version print and
// return 0 before any file is read.
int RunCli(const std::vector<std::string>& arguments, const storage::WorkingFolders& folders,
           std::istream& in, std::ostream& out, std::ostream& err)
{
    try {
        const Options options = ParseOptions(arguments);
        if (options.help || options.version) {
            out << (options.help ? Usage : Version) << std::flush;
            CheckStandardOutput(out);
            return ExitReply;
        }
        return Compose(options, folders, in, out, err);
    } catch (const UsageError& error) {
        // A usage error gets a second line pointing to --help.
        err << ProgramName << ": " << error.what() << "\n"
            << ProgramName << ": Try 'kolkomet-cli --help'.\n";
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, so running out of memory gets the fixed message instead of
        // the library's text.
        err << OutOfMemoryMessage;
    } catch (const std::exception& error) {
        err << ProgramName << ": " << error.what() << '\n';
    }
    return ExitError;
}

// An empty stream stands in for standard input, so a file of "-" reads as an empty text.
int RunCli(const std::vector<std::string>& arguments, const storage::WorkingFolders& folders,
           std::ostream& out, std::ostream& err)
{
    std::istringstream nothing;
    return RunCli(arguments, folders, nothing, out, err);
}

} // namespace cli
