#include "tools/clientlib/answer_text.h"

#include <rapidjson/prettywriter.h>

#include "json/bounded_parse.h"

namespace client {

namespace {

constexpr size_t kProcessIdDigits = 10;

std::string FormatJson(const std::string& text, bool compact) {
  rapidjson::Document document;
  if (!json::ParseBounded(document, text.c_str())) return text;  // shown as received
  rapidjson::StringBuffer buffer;
  if (compact) {
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
  } else {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    document.Accept(writer);
  }
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

ShownAnswer ShowAnswer(const std::string& answer, bool compact, Expected expected) {
  if (answer.size() < kProcessIdDigits ||
      answer.find_first_not_of("0123456789") < kProcessIdDigits) {
    return {"", "answer does not start with a process id: " + answer + "\n", 2};
  }
  const unsigned long long pid = std::stoull(answer.substr(0, kProcessIdDigits));
  std::string text = "service process id: " + std::to_string(pid) + "\n";
  if (answer.size() == kProcessIdDigits) {
    if (expected == Expected::kProcessId) return {text, "", 0};
    // The protocol has no error answer: the reason of a failure reaches
    // only the service's log.
    text += expected == Expected::kData
                ? "The service answered with its process id only: it could not report what "
                  "was asked. The service's log holds the reason.\n"
                : "The service answered with its process id only, as it does both when a "
                  "command succeeds and when it fails; the service's log holds the reason "
                  "of a failure.\n";
    return {"", text, 1};
  }
  return {FormatJson(answer.substr(kProcessIdDigits), compact) + "\n", text, 0};
}

}  // namespace client
