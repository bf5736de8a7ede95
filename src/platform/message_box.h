// A message the user must see when the program has no window of its own to show it in.
#pragma once

#include <memory>
#include <string_view>
#include <thread>

namespace kovra::platform {

// A message box with a warning sign and an OK button, in front of other windows, shown on a
// thread of its own from its construction: the program goes on while it is up, and takes it
// down when what it says no longer holds. (Where there is no display it closes at once.)
class ShownMessageBox {
 public:
  ShownMessageBox(std::string_view title, std::string_view text);
  // Takes the box down where it is still up and waits until it is gone.
  ~ShownMessageBox();
  ShownMessageBox(const ShownMessageBox&) = delete;
  ShownMessageBox& operator=(const ShownMessageBox&) = delete;

  // The user has closed the box.
  bool closed() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace kovra::platform
