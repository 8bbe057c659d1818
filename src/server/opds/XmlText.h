#pragma once

#include <string>
#include <string_view>

namespace kavlo {

// `text` for XML 1.0 text or a quoted attribute: &, <, >, " and ' as references, and the
// characters XML cannot hold at all (control characters other than tab and line ends, and
// invalid UTF-8 bytes) left out.
std::string XmlEscape(std::string_view text);

}  // namespace kavlo
