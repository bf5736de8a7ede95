// Records every detached start (a console window, a program) instead of starting it, for the
// life of the object.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.h"

namespace kovra::testing {

class SpawnRecord {
 public:
  SpawnRecord();
  ~SpawnRecord();
  SpawnRecord(const SpawnRecord&) = delete;
  SpawnRecord& operator=(const SpawnRecord&) = delete;

  // The argument lists recorded so far, in order.
  std::vector<std::vector<std::string>> starts() const;

 private:
  TempDir dir_;
};

}  // namespace kovra::testing
