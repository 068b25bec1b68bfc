// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// ComposeReply over fuzzed texts, options, mask, name and random state: it ends, it gives what
// the plain steps give with as many draws, and the only errors are the silent abort and the
// list-index error.

#include "FuzzInput.h"
#include "PlainRules.h"
#include "engine/Random.h"
#include "engine/ReplyEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    engine::PlainInputs inputs;
    inputs.highlightQuotes = input.Flag();
    inputs.answerAll = input.Flag();
    inputs.briefQuotes = input.Flag();
    inputs.briefAnswers = input.Flag();
    const std::uint32_t seed = input.Word();
    engine::SetRandomState(seed);
    inputs.nameMask = input.Text(6);
    inputs.opponentName = input.Text(6);
    inputs.arguments = input.Text(200);
    inputs.additions = input.Text(100);
    inputs.critique = input.RestAsUtf16();
    // The plain steps first, from the same state; the list-index error they meet is the
    // engine's too.
    std::optional<engine::Text> expected;
    bool expectedAborted = false;
    bool expectedIndexError = false;
    try {
        expected =
            plain::ComposeReply(inputs.critique, inputs.arguments, inputs.additions,
                                {inputs.highlightQuotes, inputs.answerAll, inputs.briefQuotes,
                                 inputs.briefAnswers, inputs.nameMask, inputs.opponentName});
    } catch (const plain::NoArguments&) {
        expectedAborted = true;
    } catch (const engine::ListIndexError&) {
        expectedIndexError = true;
    }
    const std::uint32_t after = engine::RandomState();
    engine::SetRandomState(seed);
    int messages = 0;
    engine::ReplyEngine replyEngine(inputs, [&messages](const engine::Text&) { ++messages; });
    std::optional<engine::Text> reply;
    bool aborted = false;
    bool indexError = false;
    try {
        reply = replyEngine.ComposeReply();
    } catch (const engine::CommandAborted&) {
        aborted = true;
    } catch (const engine::ListIndexError&) {
        indexError = true;
    }
    FUZZ_CHECK(aborted == expectedAborted && indexError == expectedIndexError);
    FUZZ_CHECK(engine::RandomState() == after);
    FUZZ_CHECK(!aborted || inputs.arguments.empty());
    FUZZ_CHECK(!indexError || !inputs.arguments.empty());
    if (!aborted && !indexError) {
        FUZZ_CHECK(reply == expected);
        FUZZ_CHECK(reply.has_value() != (messages == 1));
    }
    // The single draws after a composition keep working on what it left.
    try {
        replyEngine.NextAddition();
        replyEngine.NextArgument();
    } catch (const engine::CommandAborted&) {
        FUZZ_CHECK(inputs.arguments.empty());
    } catch (const engine::ListIndexError&) {
        FUZZ_CHECK(!inputs.arguments.empty());
    }
    return 0;
}
