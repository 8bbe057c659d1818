#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavlo {

// A document as `show` and `list` print it: its typed JSON with its identifier under "id",
// among the top-level keys in their order. Made from the stored text without taking the
// document apart.
class DocumentLine {
  public:
    // `typedJson`: an object whose keys are in order, as TypedJson writes them. Nothing when the
    // text is of another form, or has a top-level "id" or a key with an escape in it: then the
    // document is to be read and written whole.
    static std::optional<std::string> WithId(std::string_view typedJson, std::string_view id);
    // The same appended to `out`; false (and `out` as it was) for the texts WithId refuses.
    static bool AppendWithId(std::string& out, std::string_view typedJson, std::string_view id);
};

}  // namespace kavlo
