// The registry file's edit over text in memory, fed a few changes and the
// file's text: a count byte, then per change a kind byte and key\0name\0
// value\0, then the text. Unchanged, the text comes back byte for byte; a
// change made twice is made once; a value set reads back through the
// reader (the profile parser, as the registry reads its file); a key
// deleted with its tree is gone for the reader; the edit made whole gives
// the lines it gives in steps.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "posix/profile_text.h"
#include "posix/registry_file.h"

namespace {

using Change = platform::RegistryEdit::Change;

constexpr std::size_t kMaxText = 1024;

std::string Field(std::string_view& rest) {
  const std::size_t nul = rest.find('\0');
  std::string field(rest.substr(0, nul));
  rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
  return field;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Read(std::string_view value) {
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// The lines as the reader sees them (a CR before the LF is part of the
// line end). New lines end as the file's first line does, so an edit made
// in steps may end them otherwise than the same edit made whole, where a
// step changed the first line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  }
  return lines;
}

[[noreturn]] void Broken(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s\n--- text ---\n", what);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fprintf(stderr, "\n---\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  if (rest.empty()) return 0;
  const int count = 1 + static_cast<unsigned char>(rest.front()) % 3;
  rest.remove_prefix(1);
  std::vector<Change> changes;
  for (int i = 0; i < count && !rest.empty(); ++i) {
    const auto kind = static_cast<Change::Kind>(static_cast<unsigned char>(rest.front()) % 4);
    rest.remove_prefix(1);
    Change c{kind, Field(rest), Field(rest), Field(rest)};
    // Apply refuses the whole edit for one change the file cannot hold.
    if (!platform::posix::IsValidRegistryChange(c)) return 0;
    changes.push_back(std::move(c));
  }
  // The registry file as registration leaves it is a few kilobytes; more
  // only slows each input down.
  const std::string content(rest.substr(0, kMaxText));

  if (platform::posix::EditedRegistryText(content, {}) != content)
    Broken("the text changed without a change", content);

  std::string text = content;
  for (const Change& c : changes) {
    const std::string once = platform::posix::EditedRegistryText(text, {c});
    if (platform::posix::EditedRegistryText(once, {c}) != once)
      Broken("a change made twice is not made once", text);
    std::string value;
    switch (c.kind) {
      case Change::Kind::kSetValue:
        // The default value ("@") has no name for the reader.
        if (!c.name.empty() && (platform::posix::FindProfileValueIn(once, c.key, c.name, value) !=
                                    platform::ProfileLookup::kFound ||
                                value != Read(c.value))) {
          Broken("a value set does not read back", text);
        }
        break;
      case Change::Kind::kCreateKey:
        if (platform::posix::FindProfileValueIn(once, c.key, "", value) ==
            platform::ProfileLookup::kNoSection) {
          Broken("a key made is not there", text);
        }
        break;
      case Change::Kind::kDeleteTree:
        if (platform::posix::FindProfileValueIn(once, c.key, "", value) !=
            platform::ProfileLookup::kNoSection) {
          Broken("a key deleted is still there", text);
        }
        break;
      case Change::Kind::kDeleteIfEmpty: break;
    }
    text = once;
  }
  const std::string whole = platform::posix::EditedRegistryText(content, changes);
  if (Lines(whole) != Lines(text))
    Broken("the edit whole is not its steps",
           content + "\n--- whole ---\n" + whole + "\n--- steps ---\n" + text);
  return 0;
}
