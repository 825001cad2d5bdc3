// quillo-make: builds signature records, as a terminal would, for tests and
// the demo.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/signature_key.h"
#include "maker/picture.h"
#include "maker/signature_encoder.h"
#include "platform/files.h"
#include "platform/text_codec.h"

namespace {

using quillo::maker::DigestChoice;

// The read buffer in LoadPicture has this size, 4,194,304 bytes. A read that fills it is refused,
// so the largest picture file accepted is one byte shorter.
constexpr std::size_t kMaxPictureFileBytes = 4 << 20;

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: quillo-make [options] (--pattern NAME | --text TEXT | --image FILE) OUT\n"
               "  --form C          record form: 0 raw, 1 compressed (default), 2 raster,\n"
               "                    or any other single character\n"
               "  --key HEX         encipher the data field with this DES key (16 hex digits)\n"
               "  --cipher-flag HH  the cipher flag byte in hex (default 31 with --key, else 30)\n"
               "  --no-digest       20 spaces instead of the SHA-1 digest\n"
               "  --digest          a SHA-1 digest, also for form 2\n"
               "  --wrong-digest    a digest that does not match the picture\n"
               "patterns: %.*s\n",
               static_cast<int>(quillo::maker::PatternNames().size()), quillo::maker::PatternNames().data());
}

// Exit code 2 marks a bad command line. Fail below returns 1 for errors met after parsing, so a
// calling script can tell the two apart.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "quillo-make: %s\n", message.c_str());
  PrintUsage(stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "quillo-make: %s\n", message.c_str());
  return 1;
}

bool ParseHexByte(std::string_view text, std::uint8_t& value) {
  if (text.size() != 2) return false;
  unsigned v = 0;
  for (const char c : text) {
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
  }
  value = static_cast<std::uint8_t>(v);
  return true;
}

// An empty source_kind means that no picture source has been given yet. `source` holds a converted
// path for "image" and the argument as typed for the other two kinds.
struct Arguments {
  quillo::maker::RecordOptions record;
  std::string source_kind;  // "pattern", "text" or "image"
  std::string source;
  std::string out;
};

// 0 when parsed; otherwise the exit code (after the message).
int ParseArguments(int argc, char** argv, Arguments& args) {
  std::vector<std::string_view> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    auto value = [&]() { return std::string_view(argv[++i]); };
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return -1;
    } else if (arg == "--no-digest") {
      args.record.digest = DigestChoice::kNone;
    } else if (arg == "--digest") {
      args.record.digest = DigestChoice::kSha1;
    } else if (arg == "--wrong-digest") {
      args.record.digest = DigestChoice::kWrong;
    } else if (arg == "--form" || arg == "--key" || arg == "--cipher-flag" || arg == "--pattern" ||
               arg == "--text" || arg == "--image") {
      if (!has_value) return UsageError(std::string(arg) + " needs a value");
      const std::string_view v = value();
      if (arg == "--form") {
        if (v.size() != 1) return UsageError("--form takes one character");
        args.record.form = static_cast<std::uint8_t>(v[0]);
      } else if (arg == "--key") {
        quillo::DesKey key{};
        if (!quillo::ParseSignatureKey(v, key)) return UsageError("--key takes 16 hex digits");
        args.record.key = key;
      } else if (arg == "--cipher-flag") {
        std::uint8_t flag = 0;
        if (!ParseHexByte(v, flag)) return UsageError("--cipher-flag takes two hex digits");
        args.record.cipher_flag = flag;
      } else {
        if (!args.source_kind.empty()) return UsageError("give one picture source only");
        args.source_kind = std::string(arg.substr(2));
        args.source = args.source_kind == "image" ? platform::CommandLinePath(v) : std::string(v);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + std::string(arg));
    } else {
      rest.push_back(arg);
    }
  }
  if (args.source_kind.empty()) return UsageError("give --pattern, --text or --image");
  if (rest.size() != 1) return UsageError("give one output file");
  args.out = platform::CommandLinePath(rest[0]);
  return 0;
}

bool LoadPicture(const Arguments& args, quillo::maker::Picture& picture, std::string& error) {
  if (args.source_kind == "pattern") {
    if (quillo::maker::DrawPattern(args.source, picture)) return true;
    error = "unknown pattern '" + args.source + "' (" + std::string(quillo::maker::PatternNames()) + ")";
    return false;
  }
  if (args.source_kind == "text") return quillo::maker::DrawText(args.source, picture, error);
  std::vector<std::uint8_t> file(kMaxPictureFileBytes);
  const long read = platform::ReadFilePrefix(args.source, file.data(), file.size());
  if (read < 0) {
    error = "cannot read " + platform::Cp949ToUtf8(args.source);
    return false;
  }
  if (static_cast<std::size_t>(read) == file.size()) {
    error = platform::Cp949ToUtf8(args.source) + " is too large for a 128x64 picture";
    return false;
  }
  file.resize(static_cast<std::size_t>(read));
  if (quillo::maker::DecodePicture(file, picture, error)) return true;
  error = platform::Cp949ToUtf8(args.source) + ": " + error;
  return false;
}

std::string Describe(const Arguments& args, const quillo::maker::MadeRecord& made) {
  const std::uint8_t form = args.record.form;
  std::string text = "form '";
  text += static_cast<char>(form);
  text += "', ";
  if (made.compressed) {
    char counts[96];
    std::snprintf(counts, sizeof counts, "compressed (count %u, %zu bytes with the count), ", made.count,
                  made.compressed_bytes);
    text += counts;
  }
  text += args.record.key ? "enciphered" : "plain";
  char flag[32];
  std::snprintf(flag, sizeof flag, " (flag %02X), ", made.bytes[quillo::kCipherFlagOffset]);
  text += flag;
  bool digest = false;
  for (std::size_t i = 0; i < quillo::kDigestBytes; ++i) {
    digest = digest || made.bytes[quillo::kDigestOffset + i] != quillo::kPadByte;
  }
  text += digest ? (args.record.digest == DigestChoice::kWrong ? "wrong digest" : "digest") : "no digest";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (const int code = ParseArguments(argc, argv, args); code != 0) return code < 0 ? 0 : code;

  quillo::maker::Picture picture;
  std::string error;
  if (!LoadPicture(args, picture, error)) return Fail(error);

  quillo::BandImage bands;
  quillo::maker::PictureToBands(picture, bands);
  quillo::maker::MadeRecord made;
  if (!quillo::maker::MakeSignatureRecord(bands, args.record, made, error)) return Fail(error);

  if (platform::ReplaceFile(args.out, made.bytes.data(), made.bytes.size(), platform::Durability::kVisible) !=
      platform::FileResult::kOk) {
    return Fail("cannot write " + platform::Cp949ToUtf8(args.out));
  }
  std::printf("%s: %zu bytes, %s\n", platform::Cp949ToUtf8(args.out).c_str(), made.bytes.size(),
              Describe(args, made).c_str());
  return 0;
}
