// The document of the agent's single-document template: empty. It holds no
// data and stores nothing; it exists because the frame and the view are
// made through the template that ties the three together.
#pragma once

#include <string_view>

namespace varnik {

class CVarnikDoc final {};

// The single-document template 128: the document, the main frame and the
// view. Its document string's first part is the main window's title, with
// no document name added, since other programs find the window by it.
struct CSingleDocTemplate {
  static constexpr int kResource = 128;
  static constexpr std::string_view kDocumentString =
      "Varnik\n\nVarnik\n\n\nVarnik.Document\nVarnik.Document";

  static constexpr std::string_view WindowTitle() {
    return kDocumentString.substr(0, kDocumentString.find('\n'));
  }
};

}  // namespace varnik
