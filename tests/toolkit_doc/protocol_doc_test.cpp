// Every example of docs/protocol.md, sent to the real service (VykHost.exe
// with the stand-ins and the simulated driver) in document order: the
// reference cannot drift from what the service answers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/reliability_wine/service_host.h"
#include "tests/toolkit_doc/doc_examples.h"
#include "tools/clientlib/pipe_client.h"

namespace {

using doc_examples::Example;

// A file that cannot be opened gives an empty text, which yields no examples and fails the test's
// minimum of 20.
std::string ReadDocument() {
  std::ifstream file(VYK_PROTOCOL_DOC, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The request's answer as the documentation writes it.
std::string AnswerTo(const Example& example) {
  // A documented silence is confirmed by letting the wait run out, so it gets 2 seconds instead of
  // 20 to keep the test short.
  const bool silent = example.expected.front() == doc_examples::kNoAnswer;
  const client::Exchange exchange =
      client::SendCommand(protocol::kServicePipeNameW, example.request, silent ? 2000 : 20000);
  return exchange.answered ? exchange.answer : doc_examples::kNoAnswer;
}

std::vector<std::string> FramesFor(const Example& example) {
  wine_test::Connection connection;
  std::vector<std::string> frames;
  // The closing NUL is part of the message and is appended as a character, since the std::string
  // would otherwise be sent without one.
  if (!connection.valid() || !connection.SendRaw(example.request + '\0')) return {"(not sent)"};
  // The first frame may take 20 seconds; after that, 2 seconds of quiet count as the end of the
  // answer, so each answered message costs that extra wait.
  for (std::string frame; connection.ReceiveFrame(&frame, frames.empty() ? 20000 : 2000);) {
    frames.push_back(frame);
  }
  return frames.empty() ? std::vector<std::string>{doc_examples::kNoAnswer} : frames;
}

// Checks the extractor on small texts without a service, so a fault in the pairing shows apart
// from a wrong answer.
TEST(ProtocolDocument, ExamplesAreWellFormed) {
  const std::string document =
      "```json request\n{}\n```\ntext\n```json answer\n0000004242\n```\n"
      "```text message\n{id}{}\n```\n```text frames\nA\nB\n```\n";
  std::string error;
  const std::vector<Example> examples = doc_examples::ExtractExamples(document, &error);
  ASSERT_EQ(examples.size(), 2u) << error;
  EXPECT_EQ(examples[0].line, 1);
  EXPECT_EQ(examples[0].expected, std::vector<std::string>{"0000004242"});
  EXPECT_EQ(examples[1].expected, (std::vector<std::string>{"A", "B"}));
  // In turn: an answer with no request, a request with no answer, and a message closed by an
  // answer where frames are due.
  for (const char* broken : {"```json answer\n1\n```\n", "```json request\n{}\n```\n",
                             "```text message\nx\n```\n```json answer\n1\n```\n"}) {
    // ExtractExamples does not clear the error, so a text left by the previous round would pass
    // for a new one.
    error.clear();
    EXPECT_TRUE(doc_examples::ExtractExamples(broken, &error).empty()) << broken;
    EXPECT_FALSE(error.empty()) << broken;
  }
  EXPECT_EQ(doc_examples::WithProcessId("0000004242{\"a\":0000004242}", "0000000007"),
            "0000000007{\"a\":0000000007}");
}

TEST(ProtocolDocument, EveryExampleIsWhatTheServiceAnswers) {
  std::string error;
  const std::vector<Example> examples = doc_examples::ExtractExamples(ReadDocument(), &error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_GE(examples.size(), 20u) << "the protocol reference lost its examples";

  // One host serves the whole document, so an example may depend on the state that earlier ones
  // left behind.
  wine_test::ServiceHost host(wine_test::ProgramFolder(),
                              wine_test::FreshFolder(L"protocol_doc"));
  ASSERT_TRUE(host.started());
  const std::string pid = wine_test::ProcessIdDigits(host.processId());
  for (const Example& example : examples) {
    SCOPED_TRACE("docs/protocol.md line " + std::to_string(example.line));
    std::vector<std::string> expected;
    // Just the expected side is rewritten to the host's process id; requests go out as documented.
    for (const std::string& text : example.expected)
      expected.push_back(doc_examples::WithProcessId(text, pid));
    if (example.kind == Example::Kind::kRequest) {
      EXPECT_EQ(AnswerTo(example), expected.front()) << example.request;
    } else {
      EXPECT_EQ(FramesFor(example), expected) << example.request;
    }
  }
  // The last example's answer alone would not show that the host survived it.
  EXPECT_TRUE(host.Running());
}

}  // namespace
