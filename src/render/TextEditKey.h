#pragma once

namespace kavlo {

// The editing keys a focused text field takes.
enum class TextEditKey { Backspace, Delete, Left, Right, Home, End, SelectAll, Enter };

}  // namespace kavlo
