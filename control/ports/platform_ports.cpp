#include "ports/platform_ports.h"

#include "platform/files.h"
#include "platform/install_folder.h"
#include "platform/profile_file.h"
#include "platform/registry_edit.h"
#include "platform/shared_area.h"
#include "platform/window_client.h"
#include "platform/window_request.h"
#include "rurivo/shared.h"

namespace tarvox {
namespace {

constexpr char kAnswerFileName[] = "lumo_app.txt";

class PlatformAreaView final : public IAreaView {
 public:
  OpenResult Open(std::string_view name, std::size_t size) override {
    switch (view_.Open(name, size)) {
      case platform::ViewStatus::kOk: return OpenResult::kOk;
      case platform::ViewStatus::kMissing:
      case platform::ViewStatus::kFailed: return OpenResult::kOpenFailed;
      case platform::ViewStatus::kTooSmall: return OpenResult::kMapFailed;
    }
    return OpenResult::kOpenFailed;
  }
  void Close() override { view_.Close(); }
  const unsigned char* view() const override { return view_.data(); }
  std::size_t size() const override { return view_.size(); }
  // The agent holds its areas while it runs and removes their names when
  // it ends; a new agent makes new ones under the same names.
  bool IsCurrent() const override { return view_.is_open() && !view_.IsStale() && view_.OwnerAlive(); }

 private:
  platform::SharedAreaView view_;
};

}  // namespace

bool PlatformAgentWindow::Find(std::string_view title) {
  return platform::FindWindowByTitle(title, kFindTimeoutMs) == platform::WindowClientStatus::kOk;
}

bool PlatformAgentWindow::SendCopyData(std::string_view title, std::uint64_t wparam, std::uint64_t dwdata,
                                       const std::uint8_t* bytes, std::size_t count) {
  platform::WindowRequest request;
  request.message = rurivo::kWmCopyData;
  request.wparam = wparam;
  request.dwdata = dwdata;
  request.data = bytes;
  request.size = count;
  std::int64_t result = 0;
  return platform::SendWindowMessage(title, request, kSendTimeoutMs, result) ==
         platform::WindowClientStatus::kOk;
}

bool PlatformAgentWindow::SendSpMsg(std::string_view title, std::uint64_t wparam, std::int64_t lparam) {
  platform::WindowRequest request;
  request.message = rurivo::kWmSpMsg;
  request.wparam = wparam;
  request.lparam = lparam;
  std::int64_t result = 0;
  return platform::SendWindowMessage(title, request, kSendTimeoutMs, result) ==
         platform::WindowClientStatus::kOk;
}

std::unique_ptr<IAreaView> PlatformAreaOpener::NewView() { return std::make_unique<PlatformAreaView>(); }

PlatformStatusFile::PlatformStatusFile()
    : path_(platform::JoinPath(platform::InstallFolder(), rurivo::kStatusFileName)) {}

std::size_t PlatformStatusFile::Read(std::string_view section, std::string_view key,
                                     std::string_view fallback, char* out, std::size_t size) {
  return platform::GetProfileString(path_, section, key, fallback, out, size);
}

bool PlatformStatusFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  return platform::WriteProfileString(path_, section, key, value);
}

long PlatformFileReader::ReadPrefix(std::string_view path, void* buffer, std::size_t capacity) {
  return platform::ReadFilePrefix(path, buffer, capacity);
}

std::string AnswerFilePath() {
  return platform::JoinPath(platform::JoinPath(platform::InstallFolder(), rurivo::kLogFolderName),
                            kAnswerFileName);
}

bool PlatformRegistry::Apply(const std::vector<RegistryChange>& changes) {
  platform::RegistryEdit edit;
  for (const RegistryChange& change : changes) {
    switch (change.kind) {
      case RegistryChange::Kind::kSetValue: edit.SetValue(change.key, change.name, change.value); break;
      case RegistryChange::Kind::kCreateKey: edit.CreateKey(change.key); break;
      case RegistryChange::Kind::kDeleteTree: edit.DeleteTree(change.key); break;
      case RegistryChange::Kind::kDeleteIfEmpty: edit.DeleteIfEmpty(change.key); break;
    }
  }
  return edit.Apply() == platform::RegistryEditStatus::kOk;
}

}  // namespace tarvox
