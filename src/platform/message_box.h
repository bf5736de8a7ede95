// A message the user must see when the program has no window of its own to show it in.
#pragma once

#include <string_view>

namespace kovra::platform {

// Shows `text` under `title` in a message box with a warning sign and an OK button, in front of
// other windows, and returns once the user has closed it (at once where there is no display).
void show_message_box(std::string_view title, std::string_view text);

}  // namespace kovra::platform
