/*
 * Turns the protocol document's markdown into request and answer pairs for a test to replay.
 * FencedBlocks cuts the text into tagged blocks, and ExtractExamples walks them in order, holding
 * at most one request that waits for its answer. Blocks with other tags are passed over, even
 * between a request and its answer. A pairing mistake discards the examples collected so far and
 * reports its line through *error, which is left untouched on success.
 */
#include "tests/toolkit_doc/doc_examples.h"

#include <sstream>

namespace doc_examples {

namespace {

struct Block {
  std::string tag;
  int line;
  std::vector<std::string> lines;
};

std::vector<Block> FencedBlocks(const std::string& markdown) {
  std::vector<Block> blocks;
  std::istringstream input(markdown);
  std::string line;
  int number = 0;
  // Points into `blocks`, which is sound because no block is added while one is open, so the
  // vector cannot reallocate under it.
  Block* open = nullptr;
  while (std::getline(input, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (open == nullptr && line.rfind("```", 0) == 0) {
      blocks.push_back({line.substr(3), number, {}});
      open = &blocks.back();
    } else if (open != nullptr && line == "```") {
      open = nullptr;
    } else if (open != nullptr) {
      open->lines.push_back(line);
    }
  }
  return blocks;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

std::vector<Example> ExtractExamples(const std::string& markdown, std::string* error) {
  std::vector<Example> examples;
  bool waiting = false;
  for (const Block& block : FencedBlocks(markdown)) {
    const std::string where = "line " + std::to_string(block.line) + ": ";
    const bool opens = block.tag == "json request" || block.tag == "text message";
    const bool closes = block.tag == "json answer" || block.tag == "text answer" ||
                        block.tag == "text frames";
    if (opens) {
      if (waiting) *error = where + "a request before the answer of the one above";
      if (waiting) return {};
      const auto kind =
          block.tag == "json request" ? Example::Kind::kRequest : Example::Kind::kMessage;
      examples.push_back({kind, block.line, Joined(block.lines), {}});
      waiting = true;
    } else if (closes) {
      const bool frames = block.tag == "text frames";
      // `waiting` is tested first, as it guarantees that examples.back() exists. Frames must close
      // a message and an answer must close a request.
      if (!waiting || frames != (examples.back().kind == Example::Kind::kMessage)) {
        *error = where + "an answer without its request";
        return {};
      }
      if (frames) {
        examples.back().expected = block.lines;
      } else {
        examples.back().expected = {Joined(block.lines)};
      }
      waiting = false;
    }
  }
  if (waiting) {
    *error = "line " + std::to_string(examples.back().line) + ": a request without its answer";
    return {};
  }
  return examples;
}

std::string WithProcessId(std::string text, const std::string& digits) {
  const std::string placeholder = kDocumentedProcessId;
  // The search resumes after the inserted digits, so they are never scanned again and the loop
  // ends even if they contain the placeholder.
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + digits.size())) {
    text.replace(at, placeholder.size(), digits);
  }
  return text;
}

}  // namespace doc_examples
