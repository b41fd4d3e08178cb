#include "rule_json_writer.h"

#include <cstring>
#include <exception>
#include <string>

#include "dotted_quad.h"
#include "log/logger.h"
#include "log/text_convert.h"

namespace {

using vyk::HResult;

void WriteScalars(RuleJsonWriter* writer, const FilterRule& rule) {
  for (const RuleScalarField& field : kRuleScalarFields) {
    writer->Key(field.key);
    if (field.kind == JsonFieldKind::kU64) {
      writer->Uint64(field.get(rule));
    } else {
      writer->Uint(static_cast<uint32_t>(field.get(rule)));
    }
  }
}

template <class Entry>
void WriteTableEntry(RuleJsonWriter* writer, const EntryFieldList& fields, const Entry& entry) {
  writer->StartObject();
  WriteEntryFields(writer, fields, reinterpret_cast<const uint8_t*>(&entry));
  writer->EndObject();
}

void WriteString(RuleJsonWriter* writer, const std::string& text) {
  writer->String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void WriteIpRange(RuleJsonWriter* writer, const IpRange& range) {
  writer->StartObject();
  writer->Key("ipv4AddrLow");
  WriteString(writer, FormatDottedQuad(range.low));
  writer->Key("ipv4AddrHigh");
  WriteString(writer, FormatDottedQuad(range.high));
  writer->EndObject();
}

void WritePayload(RuleJsonWriter* writer, const PayloadEntry& payload) {
  writer->StartObject();
  writer->Key("Offset");
  writer->Int(payload.offset);
  writer->Key("Depth");
  writer->Int(payload.depth);
  writer->Key("Ctrl");
  writer->Int(payload.ctrl);
  writer->Key("Calc");
  writer->Int(payload.calc);
  uint8_t size = payload.size;
  if (size > kMaxPayloadPatternBytes) {
    LOG_ERROR(u"payload buffer size is overflow:%u\n", size);
    size = kMaxPayloadPatternBytes;
  }
  writer->Key("Size");
  writer->Uint(size);
  for (uint8_t i = 0; i < size; ++i) {
    writer->Key(kPayloadPatternKeys[i]);
    writer->Uint(payload.pattern[i]);
  }
  writer->EndObject();
}

void WriteDomain(RuleJsonWriter* writer, const std::u16string& domain) {
  writer->StartObject();
  writer->Key("Name");
  WriteString(writer, WideToUtf8(domain.c_str()));
  writer->EndObject();
}

// A path that fills all 264 units without a NUL is written cut to 263.
void WriteLogPath(RuleJsonWriter* writer, const LogEntry& log) {
  char16_t path[kLogPathUnits];
  std::memcpy(path, log.path, sizeof path);
  if (std::char_traits<char16_t>::find(path, kLogPathUnits, u'\0') == nullptr) {
    path[kLogPathUnits - 1] = u'\0';
    LOG_ERROR(u"%u log process path %s is too long\n", VYK_LINE, static_cast<const char16_t*>(path));
  }
  writer->Key("path");
  WriteString(writer, WideToUtf8(path));
}

void WriteLog(RuleJsonWriter* writer, const LogEntry& log) {
  writer->StartObject();
  WriteEntryFields(writer, kLogFields, reinterpret_cast<const uint8_t*>(&log));
  WriteLogPath(writer, log);
  writer->EndObject();
}

template <class Entry, class WriteEntry>
void WriteList(RuleJsonWriter* writer, const char* key, const std::vector<Entry>& entries,
               WriteEntry writeEntry) {
  writer->Key(key);
  writer->StartArray();
  for (const Entry& entry : entries) writeEntry(writer, entry);
  writer->EndArray();
}

void WriteRuleObject(RuleJsonWriter* writer, const FilterRule& rule) {
  writer->StartObject();
  WriteScalars(writer, rule);
  WriteList(writer, "Macs", rule.macs, [](RuleJsonWriter* w, const MacEntry& e) {
    WriteTableEntry(w, kMacWriteFields, e);
  });
  WriteList(writer, "IPs", rule.ips, WriteIpRange);
  WriteList(writer, "Ports", rule.ports, [](RuleJsonWriter* w, const PortRange& e) {
    WriteTableEntry(w, kPortFields, e);
  });
  WriteList(writer, "Payloads", rule.payloads, WritePayload);
  WriteList(writer, "DomainsList", rule.domains, WriteDomain);
  WriteList(writer, "Logs", rule.logs, WriteLog);
  writer->EndObject();
}

}  // namespace

HResult WriteFilterRule(RuleJsonWriter* writer, const FilterRule* rule) {
  if (writer == nullptr || rule == nullptr) return vyk::kE_INVALIDARG;
  try {
    WriteRuleObject(writer, *rule);
    return vyk::kS_OK;
  } catch (const std::exception&) {
    LOG_TRACE(u"%u got exception write nf sdk command to json\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}

HResult WriteFilterRules(const FilterRuleSet* set, int32_t moduleNumber, RuleJsonWriter* writer) {
  if (set == nullptr || writer == nullptr || moduleNumber <= 0 || moduleNumber > 255) {
    return vyk::kE_INVALIDARG;
  }
  try {
    HResult result = vyk::kS_OK;
    writer->Key("Rules");
    writer->StartArray();
    for (const std::unique_ptr<FilterRule>& rule : set->rules) {
      if (!rule || rule->mid != moduleNumber) continue;
      const HResult written = WriteFilterRule(writer, rule.get());
      if (vyk::Failed(written)) {
        LOG_ERROR(u"%u get filter rule from xml error\n", VYK_LINE);
        result = written;
      }
    }
    writer->EndArray();
    return result;
  } catch (const std::exception&) {
    LOG_TRACE(u"%u got exception when write nf sdk command to json\n", VYK_LINE);
    return vyk::kE_FAIL;
  }
}
