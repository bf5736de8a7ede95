#include "platform/message_box.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace kovra::platform {

void show_message_box(std::string_view title, std::string_view text) {
  // No owner window: the program has none. MB_TOPMOST keeps the box in front of the browser
  // the user is looking at.
  MessageBoxW(nullptr, to_wide(text).c_str(), to_wide(title).c_str(),
              MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace kovra::platform
