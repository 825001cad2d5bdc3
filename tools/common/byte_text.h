// The byte-text notation of the POS command line (pos/byte_text), under the
// names the simulators and tools use for it.
#pragma once

#include "byte_text/byte_text.h"

namespace tools {

using byte_text::FormatTrace;
using byte_text::HasClosingQuote;
using byte_text::IsQuotedText;
using byte_text::ParseEscaped;
using byte_text::ParseHex;
using byte_text::ParseQuotedText;

}  // namespace tools
