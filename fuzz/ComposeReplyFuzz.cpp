// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// ComposeReply over fuzzed texts, options, mask, name and random state: it ends, and the only
// errors are the silent abort and the list-index error.

#include "FuzzInput.h"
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
    engine::SetRandomState(input.Word());
    inputs.nameMask = input.Text(6);
    inputs.opponentName = input.Text(6);
    inputs.arguments = input.Text(200);
    inputs.additions = input.Text(100);
    inputs.critique = input.RestAsUtf16();
    int messages = 0;
    engine::ReplyEngine replyEngine(inputs, [&messages](const engine::Text&) { ++messages; });
    try {
        const std::optional<engine::Text> reply = replyEngine.ComposeReply();
        FUZZ_CHECK(reply.has_value() != (messages == 1));
        if (reply) {
            FUZZ_CHECK(!reply->empty());
        }
        // The single draws after a composition keep working on what it left.
        replyEngine.NextAddition();
        replyEngine.NextArgument();
    } catch (const engine::CommandAborted&) {
        FUZZ_CHECK(inputs.arguments.empty());
    } catch (const engine::ListIndexError&) {
        FUZZ_CHECK(!inputs.arguments.empty());
    }
    return 0;
}
