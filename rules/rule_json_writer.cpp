#include "rules/rule_json_writer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "base_library/text_convert.h"
#include "log/logger.h"
#include "rules/dotted_quad.h"
#include "rules/rule_lists.h"

namespace {

using vyk::HResult;

// The stream under a rapidjson Writer. The rules are written into it
// directly, past the writer, which is only told that a value stands there,
// so that the members around them are written as before.
template <class Stream>
struct WriterStream : rapidjson::Writer<Stream> {
  static Stream& Of(rapidjson::Writer<Stream>* writer) { return *(writer->*(&WriterStream::os_)); }
};

// Bytes as they are, for each stream the writer writes into.
inline void PutBytes(rapidjson::StringBuffer& out, const char* text, size_t length) {
  std::memcpy(out.Push(length), text, length);
}
inline void PutBytes(json::TextBlockBuffer& out, const char* text, size_t length) {
  out.Write(text, length);
}

// One member of an entry written from its bytes: the literal in front of
// its value (`{"Ip":` or `,"Type":`), where the value lies and its width.
struct WriteStep {
  std::string literal;
  size_t offset;
  uint8_t width;
};

constexpr size_t kMostDigits = 20;

// The most characters a value of `width` bytes takes.
size_t MostDigits(uint8_t width) {
  switch (width) {
    case 1:
      return 3;
    case 2:
      return 5;
    case 4:
      return 10;
    default:
      return kMostDigits;
  }
}

std::string MemberLiteral(bool first, const std::string& key) {
  return std::string(first ? "{\"" : ",\"") + key + "\":";
}

// The members of an entry list in writing order, MAC fields spread into
// their six byte members; `bound` is the most text their members take.
struct EntryPlan {
  explicit EntryPlan(const EntryFieldList& list) {
    for (size_t i = 0; i < list.count; ++i) {
      const EntryField& field = list.fields[i];
      if (field.kind == JsonFieldKind::kMacBytes) {
        for (char b = '0'; b < '6'; ++b) {
          Add(std::string(field.key) + b, field.offset + static_cast<size_t>(b - '0'), 1);
        }
      } else {
        Add(field.key, field.offset, field.width);
      }
    }
  }

  void Add(const std::string& key, size_t offset, uint8_t width) {
    steps.push_back({MemberLiteral(steps.empty(), key), offset, width});
    bound += steps.back().literal.size() + MostDigits(width);
  }

  std::vector<WriteStep> steps;
  size_t bound = 0;
};

const EntryPlan& MacPlan() {
  static const EntryPlan plan(kMacWriteFields);
  return plan;
}
const EntryPlan& PortPlan() {
  static const EntryPlan plan(kPortFields);
  return plan;
}
const EntryPlan& LogPlan() {
  static const EntryPlan plan(kLogFields);
  return plan;
}

uint64_t LoadLittleEndian(const uint8_t* in, uint8_t width) {
  uint64_t value = 0;
  for (uint8_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

// How rapidjson's Writer escapes a byte of a string: 0 for none, 'u' for
// \u00XX, else the letter after the backslash.
constexpr char EscapeOf(unsigned char c) {
  if (c == '"' || c == '\\') return static_cast<char>(c);
  if (c >= 0x20) return 0;
  switch (c) {
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    default:
      return 'u';
  }
}

// Text of the rules written into the writer's stream, in the shape and
// bytes of rapidjson's compact Writer.
template <class Stream>
class RuleText {
 public:
  explicit RuleText(Stream& out, RuleWriteSink* sink = nullptr) : out_(out), sink_(sink) {}

  void Report(const RuleWriteProblem& problem) const {
    if (sink_ != nullptr) sink_->Problem(problem);
  }

  template <size_t N>
  void Literal(const char (&text)[N]) {
    PutBytes(out_, text, N - 1);
  }
  void Literal(const std::string& text) { PutBytes(out_, text.data(), text.size()); }
  void Bytes(const char* text, size_t length) { PutBytes(out_, text, length); }
  void Char(char c) { out_.Put(c); }

  void Unsigned(uint64_t value) {
    char* at = out_.Push(kMostDigits);
    char* end = value <= UINT32_MAX ? rapidjson::internal::u32toa(static_cast<uint32_t>(value), at)
                                    : rapidjson::internal::u64toa(value, at);
    out_.Pop(kMostDigits - static_cast<size_t>(end - at));
  }
  void Signed(int32_t value) {
    char* at = out_.Push(11);
    out_.Pop(11 - static_cast<size_t>(rapidjson::internal::i32toa(value, at) - at));
  }

  // A JSON string, quotes included.
  void String(const char* text, size_t length) {
    Char('"');
    size_t plain = 0;  // bytes not yet written that need no escape
    for (size_t i = 0; i < length; ++i) {
      const char escape = EscapeOf(static_cast<unsigned char>(text[i]));
      if (escape == 0) continue;
      PutBytes(out_, text + plain, i - plain);
      plain = i + 1;
      Escape(escape, static_cast<unsigned char>(text[i]));
    }
    PutBytes(out_, text + plain, length - plain);
    Char('"');
  }

  // The UTF-8 form of a NUL-terminated wide text, as a JSON string.
  void WideString(const char16_t* text) {
    const size_t length = WideToUtf8(text, &utf8_);
    String(utf8_.data(), length);
  }

  void Entry(const EntryPlan& plan, const uint8_t* entry) {
    for (const WriteStep& step : plan.steps) {
      Literal(step.literal);
      Unsigned(LoadLittleEndian(entry + step.offset, step.width));
    }
  }

 private:
  void Escape(char escape, unsigned char c) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    Char('\\');
    Char(escape);
    if (escape == 'u') {
      const char digits[] = {'0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
      PutBytes(out_, digits, sizeof digits);
    }
  }

  Stream& out_;
  RuleWriteSink* sink_;
  std::vector<char> utf8_;  // one conversion buffer for all the texts
};

// One overload per entry type of the rule lists (rule_lists.h), and for
// each the most text an entry takes, or a fair guess for its texts.
template <class Stream>
void WriteListEntry(RuleText<Stream>* text, const MacEntry& entry) {
  text->Entry(MacPlan(), reinterpret_cast<const uint8_t*>(&entry));
  text->Char('}');
}
size_t TextBound(const MacEntry&) { return MacPlan().bound + 1; }

template <class Stream>
void WriteListEntry(RuleText<Stream>* text, const PortRange& entry) {
  text->Entry(PortPlan(), reinterpret_cast<const uint8_t*>(&entry));
  text->Char('}');
}
size_t TextBound(const PortRange&) { return PortPlan().bound + 1; }

template <class Stream>
void WriteListEntry(RuleText<Stream>* text, const IpRange& range) {
  char address[kDottedQuadSize];
  text->Literal("{\"ipv4AddrLow\":");
  text->String(address, FormatDottedQuad(range.low, address));
  text->Literal(",\"ipv4AddrHigh\":");
  text->String(address, FormatDottedQuad(range.high, address));
  text->Char('}');
}
size_t TextBound(const IpRange&) { return 2 * (16 + kDottedQuadSize + 2) + 2; }

template <class Stream>
void WriteListEntry(RuleText<Stream>* text, const PayloadEntry& payload) {
  text->Literal("{\"Offset\":");
  text->Signed(payload.offset);
  text->Literal(",\"Depth\":");
  text->Signed(payload.depth);
  text->Literal(",\"Ctrl\":");
  text->Signed(payload.ctrl);
  text->Literal(",\"Calc\":");
  text->Signed(payload.calc);
  uint8_t size = payload.size;
  if (size > kMaxPayloadPatternBytes) {
    LOG_ERROR(u"payload buffer size is overflow:%u\n", size);
    text->Report({RuleWriteProblemKind::kPayloadSize, size, {}});
    size = kMaxPayloadPatternBytes;
  }
  text->Literal(",\"Size\":");
  text->Unsigned(size);
  for (uint8_t i = 0; i < size; ++i) {
    text->Literal(",\"");
    text->Bytes(kPayloadPatternKeys[i], i < 10 ? 2 : 3);  // "b0" to "b15"
    text->Literal("\":");
    text->Unsigned(payload.pattern[i]);
  }
  text->Char('}');
}
size_t TextBound(const PayloadEntry&) { return 48 + 4 * 6 + 3 + kMaxPayloadPatternBytes * (7 + 3); }

template <class Stream>
void WriteListEntry(RuleText<Stream>* text, const DomainName& domain) {
  text->Literal("{\"Name\":");
  text->WideString(domain.c_str());
  text->Char('}');
}
// Texts are guessed without escapes: at most three bytes a UTF-16 unit.
size_t TextBound(const DomainName& domain) { return 12 + 3 * domain.size(); }

// A path that fills all 264 units without a NUL is written cut to 263.
template <class Stream>
void WriteLogPath(RuleText<Stream>* text, const LogEntry& log) {
  char16_t path[kLogPathUnits];
  std::memcpy(path, log.path, sizeof path);
  if (std::char_traits<char16_t>::find(path, kLogPathUnits, u'\0') == nullptr) {
    path[kLogPathUnits - 1] = u'\0';
    LOG_ERROR(u"%u log process path %s is too long\n", VYK_LINE,
              static_cast<const char16_t*>(path));
    text->Report({RuleWriteProblemKind::kLogPathCut, 0, path});
  }
  text->Literal(",\"path\":");
  text->WideString(path);
}

template <class Stream>
void WriteListEntry(RuleText<Stream>* text, const LogEntry& log) {
  text->Entry(LogPlan(), reinterpret_cast<const uint8_t*>(&log));
  WriteLogPath(text, log);
  text->Char('}');
}
// A path fills its 264 units at most, with or without a NUL.
size_t TextBound(const LogEntry& log) {
  const char16_t* end = std::char_traits<char16_t>::find(log.path, kLogPathUnits, u'\0');
  const size_t units = end != nullptr ? static_cast<size_t>(end - log.path) : kLogPathUnits - 1;
  return LogPlan().bound + 12 + 3 * units;
}

// The literals in front of the rule's own members.
const std::vector<std::string>& ScalarLiterals() {
  static const std::vector<std::string> literals = [] {
    std::vector<std::string> made;
    for (const RuleScalarField& field : kRuleScalarFields) {
      made.push_back(MemberLiteral(made.empty(), field.key));
    }
    return made;
  }();
  return literals;
}

template <class Stream>
void WriteRuleText(RuleText<Stream>* text, const FilterRule& rule) {
  const std::vector<std::string>& literals = ScalarLiterals();
  for (size_t i = 0; i < literals.size(); ++i) {
    text->Literal(literals[i]);
    text->Unsigned(kRuleScalarFields[i].get(rule));
  }
  ForEachRuleList([text, &rule](const auto& list, size_t) {
    text->Literal(",\"");
    text->Bytes(list.key.data(), list.key.size());
    text->Literal("\":[");
    bool first = true;
    for (const auto& entry : rule.*list.member) {
      if (!first) text->Char(',');
      first = false;
      WriteListEntry(text, entry);
    }
    text->Char(']');
    return true;
  });
  text->Char('}');
}

size_t TextBound(const FilterRule& rule) {
  size_t bound = 2;
  for (const std::string& literal : ScalarLiterals()) bound += literal.size() + kMostDigits;
  ForEachRuleList([&](const auto& list, size_t) {
    bound += list.key.size() + 6;
    for (const auto& entry : rule.*list.member) bound += TextBound(entry) + 1;
    return true;
  });
  return bound;
}

template <class Stream>
HResult WriteRule(RuleText<Stream>* text, const FilterRule& rule) {
  try {
    WriteRuleText(text, rule);
    return vyk::kS_OK;
  } catch (const std::exception&) {
    LOG_TRACE(u"%u got exception write nf sdk command to json\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}

}  // namespace

template <class Stream>
HResult WriteFilterRule(rapidjson::Writer<Stream>* writer, const FilterRule* rule) {
  if (writer == nullptr || rule == nullptr) return vyk::kE_INVALIDARG;
  writer->RawValue("", 0, rapidjson::kObjectType);
  RuleText<Stream> text(WriterStream<Stream>::Of(writer));
  return WriteRule(&text, *rule);
}

template <class Stream>
HResult WriteFilterRules(const FilterRuleSet* set, int32_t moduleNumber,
                         rapidjson::Writer<Stream>* writer, RuleWriteSink* sink) {
  if (set == nullptr || writer == nullptr || moduleNumber <= 0 || moduleNumber > 255) {
    return vyk::kE_INVALIDARG;
  }
  try {
    HResult result = vyk::kS_OK;
    writer->Key("Rules");
    writer->RawValue("", 0, rapidjson::kArrayType);
    Stream& out = WriterStream<Stream>::Of(writer);
    // Room for the whole array at once, rather than growing as it is written.
    size_t bound = 2;
    for (const std::unique_ptr<FilterRule>& rule : set->rules) {
      if (rule && rule->mid == moduleNumber) bound += TextBound(*rule) + 1;
    }
    out.Reserve(bound);
    RuleText<Stream> text(out, sink);
    text.Char('[');
    bool first = true;
    for (const std::unique_ptr<FilterRule>& rule : set->rules) {
      if (!rule || rule->mid != moduleNumber) continue;
      if (!first) text.Char(',');
      first = false;
      const HResult written = WriteRule(&text, *rule);
      if (vyk::Failed(written)) {
        LOG_ERROR(u"%u get filter rule from xml error\n", VYK_LINE);
        text.Report({RuleWriteProblemKind::kRuleNotWritten, 0, {}});
        result = written;
      }
    }
    text.Char(']');
    return result;
  } catch (const std::exception&) {
    LOG_TRACE(u"%u got exception when write nf sdk command to json\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}

template HResult WriteFilterRule(RuleJsonWriter*, const FilterRule*);
template HResult WriteFilterRule(rapidjson::Writer<json::TextBlockBuffer>*, const FilterRule*);
template HResult WriteFilterRules(const FilterRuleSet*, int32_t, RuleJsonWriter*, RuleWriteSink*);
template HResult WriteFilterRules(const FilterRuleSet*, int32_t,
                                  rapidjson::Writer<json::TextBlockBuffer>*, RuleWriteSink*);

std::string RuleWriteProblemText(const RuleWriteProblem& problem) {
  switch (problem.kind) {
    case RuleWriteProblemKind::kPayloadSize:
      return "payload buffer size is overflow:" + std::to_string(problem.value);
    case RuleWriteProblemKind::kLogPathCut:
      return "log process path " + WideToUtf8(problem.path.c_str()) + " is too long";
    case RuleWriteProblemKind::kRuleNotWritten:
      return "get filter rule from xml error";
  }
  return {};
}
