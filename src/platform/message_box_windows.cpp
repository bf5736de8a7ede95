#include "platform/message_box.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/wide_text.h"

namespace kovra::platform {

struct ShownMessageBox::Shared {
  std::atomic<DWORD> thread_id{0};
  std::atomic<bool> closed{false};
};

namespace {

// A box that does not go within this time of being told to is left to its thread: the program
// no longer waits for it, and what the user answers there no longer counts.
constexpr ULONGLONG kTakeDownLimitMs = 5000;

// Asks every dialog of the box's thread (the box is the only one) to close, as its close
// button would.
BOOL CALLBACK close_dialog(HWND window, LPARAM) {
  wchar_t kind[16] = {};
  GetClassNameW(window, kind, 16);
  if (std::wstring_view(kind) == L"#32770") PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

ShownMessageBox::ShownMessageBox(std::string_view title, std::string_view text)
    : shared_(std::make_shared<Shared>()) {
  thread_ = std::thread([shared = shared_, title = to_wide(title), text = to_wide(text)] {
    shared->thread_id = GetCurrentThreadId();
    // No owner window: the program has none. MB_TOPMOST keeps the box in front of the browser
    // the user is looking at.
    MessageBoxW(nullptr, text.c_str(), title.c_str(),
                MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
    shared->closed = true;
  });
}

ShownMessageBox::~ShownMessageBox() {
  // The box may not exist yet, or be about to: asked again until its thread has returned.
  const ULONGLONG deadline = GetTickCount64() + kTakeDownLimitMs;
  while (!shared_->closed && GetTickCount64() < deadline) {
    if (const DWORD id = shared_->thread_id) EnumThreadWindows(id, close_dialog, 0);
    Sleep(20);
  }
  if (shared_->closed) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

bool ShownMessageBox::closed() const { return shared_->closed; }

}  // namespace kovra::platform
