/*
 * Finds texts that the service stores otherwise than the file writes them. CheckStoredTexts goes
 * through the domains and log paths of the rules as read, uses the ReadPlaces to get back to each
 * entry in the file, and lets Difference compare the file's text with the stored one, turned from
 * UTF-16 to UTF-8. What differs becomes a problem that points into the file, its texts made
 * printable by VisibleText.
 */
#include "tools/client/stored_texts.h"

#include <cstdio>

#include "platform/platform.h"
#include "rules/rule_lists.h"

namespace toolkit {

namespace {

// std::get by type does not depend on the order of the lists, but compiles only while exactly one
// of them has this entry type.
constexpr const RuleListDescriptor<DomainName>& kDomainList =
    std::get<RuleListDescriptor<DomainName>>(kRuleLists);
constexpr const RuleListDescriptor<LogEntry>& kLogList =
    std::get<RuleListDescriptor<LogEntry>>(kRuleLists);

// The length of a valid UTF-8 sequence at `at`, 0 for none.
size_t Utf8SequenceAt(const std::string& text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // Continuation bytes cannot lead. C0 and C1 could only start overlong forms, and F5 upwards lies
  // beyond U+10FFFF, so these get 0 as well.
  size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                                : lead >= 0xE0 && lead <= 0xEF   ? 3
                                : lead >= 0xF0 && lead <= 0xF4   ? 4
                                                                 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  // At the end of the text this is the lead itself; only a one-byte sequence gets here that way,
  // and none of the tests below concerns its lead.
  const auto second = static_cast<unsigned char>(text[at + 1 < text.size() ? at + 1 : at]);
  // E0 before a byte below A0, or F0 before one below 90, would spell a character in more bytes
  // than it needs; F4 before 90 or more would pass U+10FFFF.
  if (lead == 0xE0 && second < 0xA0) return 0;
  if (lead == 0xED && second >= 0xA0) return 0;  // a surrogate
  if (lead == 0xF0 && second < 0x90) return 0;
  if (lead == 0xF4 && second >= 0x90) return 0;
  return length;
}

// The text of member `key` of a list entry as the file writes it.
bool FileText(const rapidjson::Value* entry, const char* key, std::string* text) {
  if (entry == nullptr || !entry->IsObject()) return false;
  const auto member = entry->FindMember(key);
  if (member == entry->MemberEnd() || !member->value.IsString()) return false;
  // Taken with its length, since Difference looks for a NUL inside the text.
  text->assign(member->value.GetString(), member->value.GetStringLength());
  return true;
}

// Why the service's text differs from the file's, or empty when it is the
// file's (or, with `cutIsKnown`, the file's cut short, said elsewhere).
std::string Difference(const std::string& file, const std::string& stored, bool cutIsKnown) {
  if (stored == file) return {};
  // Has to come before the test for a cut: "ab", NUL, "cd" stored as "ab" is also a prefix of the
  // file's text and would pass as a known cut.
  const size_t nul = file.find('\0');
  if (nul != std::string::npos) {
    return "a NUL (\\u0000) at byte " + std::to_string(nul) +
           " ends the text as the service reads it: it stores \"" + VisibleText(stored) + "\"";
  }
  // Holds only if `stored` is a prefix of the file's text; a character replaced ahead of the cut
  // fails it and gets the message below.
  if (cutIsKnown && file.compare(0, stored.size(), stored) == 0) return {};
  return "not UTF-8 throughout (\"" + VisibleText(file) +
         "\": a byte that is no UTF-8, or an escaped surrogate without its pair); the service "
         "stores \"" +
         VisibleText(stored) + "\", with U+FFFD in its place";
}

}  // namespace

std::string StoredDomainText(const DomainName& domain) {
  return platform::Utf16ToUtf8(domain.data(), domain.size());
}

std::string VisibleText(const std::string& utf8) {
  std::string shown;
  for (size_t at = 0; at < utf8.size();) {
    const size_t length = Utf8SequenceAt(utf8, at);
    const auto byte = static_cast<unsigned char>(utf8[at]);
    char escape[8];
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
      ++at;
      continue;
    }
    const std::string sequence = utf8.substr(at, length);
    // U+FFFD is valid UTF-8; its own escape keeps it apart from an invalid byte, which shows as \x
    // and two digits.
    if (sequence == "\xEF\xBF\xBD") {
      shown += "\\uFFFD";
    } else if (byte < 0x20) {
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      shown += escape;
    } else if (byte == '"' || byte == '\\') {
      shown += '\\';
      shown += static_cast<char>(byte);
    } else {
      shown += sequence;
    }
    at += length;
  }
  return shown;
}

void CheckStoredTexts(const FilterRuleSet& set, const ReadPlaces& places, ProblemList* problems) {
  const std::string domains(kDomainList.key);
  const std::string logs(kLogList.key);
  for (size_t i = 0; i < set.rules.size(); ++i) {
    const FilterRule& rule = *set.rules[i];
    const std::string at = "/Rules/" + std::to_string(i) + "/";
    for (size_t k = 0; k < rule.domains.size(); ++k) {
      // Entry k as read need not be entry k of the file, so both the text and the pointer go by
      // the file's index.
      const size_t index = places.FileIndex(i, domains, k);
      std::string file;
      if (!FileText(places.FileEntry(i, domains, index), "Name", &file)) continue;
      const std::string why = Difference(file, StoredDomainText(rule.domains[k]), false);
      if (!why.empty()) {
        problems->push_back({at + domains + "/" + std::to_string(index) + "/Name", why});
      }
    }
    for (size_t k = 0; k < rule.logs.size(); ++k) {
      const size_t index = places.FileIndex(i, logs, k);
      std::string file;
      if (!FileText(places.FileEntry(i, logs, index), "path", &file)) continue;
      const char16_t* path = rule.logs[k].path;
      // The path is measured up to its first NUL, so the stored array must be terminated.
      const std::string stored =
          platform::Utf16ToUtf8(path, std::char_traits<char16_t>::length(path));
      const std::string why = Difference(file, stored, true);
      if (!why.empty()) {
        problems->push_back({at + logs + "/" + std::to_string(index) + "/path", why});
      }
    }
  }
}

}  // namespace toolkit
