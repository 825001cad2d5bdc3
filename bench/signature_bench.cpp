// GetBmp per record, for each form: the decoding alone (the bitmap kept in
// memory), and the whole call with "SignBmp.bmp" replaced in a temporary
// install folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/get_bmp.h"
#include "core/platform_host.h"
#include "maker/picture.h"
#include "maker/signature_encoder.h"
#include "rurivo/shared.h"

namespace {

// Must equal the key that main writes into the configuration file: the records are enciphered with
// this one, and the file-writing runs read theirs from the folder.
constexpr quillo::DesKey kBenchKey = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

// Supplies the key from memory and discards the bitmap, which keeps file access out of the
// decoding figures.
class MemoryHost final : public quillo::ISignatureHost {
 public:
  bool ReadSignatureKey(quillo::DesKey& key) override {
    key = kBenchKey;
    return true;
  }
  platform::FileResult ReplaceBitmapFile(const std::uint8_t* bytes, std::size_t count) override {
    // Marks the bitmap as used, so that producing it cannot be optimised away.
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(count);
    return platform::FileResult::kOk;
  }
};

struct RecordCase {
  const char* name;
  const char* pattern;
  std::uint8_t form;
  bool enciphered;
};

const RecordCase kCases[] = {
    {"form0_plain", "signature", '0', false},       {"form0_enciphered", "signature", '0', true},
    {"form1_plain", "signature", '1', false},       {"form1_enciphered", "signature", '1', true},
    {"form1_plain_checker", "checker", '1', false}, {"form2", "signature", '2', true},
    {"form3_enciphered", "signature", '3', true},
};

// Draws the pattern, turns it into bands and encodes them in the case's form. A failure ends the
// program, before any benchmark has run.
std::vector<std::uint8_t> MakeRecord(const RecordCase& c) {
  quillo::maker::Picture picture;
  quillo::maker::DrawPattern(c.pattern, picture);
  quillo::BandImage bands;
  quillo::maker::PictureToBands(picture, bands);
  quillo::maker::RecordOptions options;
  options.form = c.form;
  // A plain record is made by leaving the key out of the options.
  if (c.enciphered) options.key = kBenchKey;
  quillo::maker::MadeRecord made;
  std::string error;
  if (!quillo::maker::MakeSignatureRecord(bands, options, made, error)) {
    std::fprintf(stderr, "signature_bench: %s: %s\n", c.name, error.c_str());
    std::exit(1);
  }
  return made.bytes;
}

void Decode(benchmark::State& state, std::vector<std::uint8_t> record) {
  MemoryHost host;
  quillo::GetBmpWorkspace workspace;
  for (auto _ : state) {
    const auto result =
        quillo::RunGetBmp(static_cast<std::uint32_t>(record.size()), record.data(), host, workspace);
    if (result != quillo::kGetBmpWritten) state.SkipWithError("record not decoded");
    benchmark::DoNotOptimize(workspace.file.data());
  }
}

void DecodeAndWrite(benchmark::State& state, std::vector<std::uint8_t> record) {
  // Works on the install folder named by the environment variable, which main sets before the runs
  // start.
  quillo::InstallFolderHost host;
  for (auto _ : state) {
    if (quillo::RunGetBmp(static_cast<std::uint32_t>(record.size()), record.data(), host) !=
        quillo::kGetBmpWritten) {
      state.SkipWithError("bitmap not written");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A private install folder with the key, for the runs that write the file.
  std::string folder = (std::filesystem::temp_directory_path() / "quillo-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  ::setenv(rurivo::kInstallFolderEnv, folder.c_str(), 1);
  std::ofstream(std::filesystem::path(folder) / rurivo::kSignatureConfigFileName)
      << "[Signature]\r\nKey=133457799BBCDFF1\r\n";

  for (const RecordCase& c : kCases) {
    const auto record = MakeRecord(c);
    benchmark::RegisterBenchmark((std::string("GetBmp_decode/") + c.name).c_str(), Decode, record);
    benchmark::RegisterBenchmark((std::string("GetBmp_write_file/") + c.name).c_str(), DecodeAndWrite,
                                 record);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
