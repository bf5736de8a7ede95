#pragma once

// What a test leaves at a name the program writes through (a temporary name, a probe's name)
// before the program writes there, and the user's files outside the home that a link left there
// leads to.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace kovra::testing {

// The user's own files, away from the home: notes/victim.txt and project/main.c.
class OutsideFiles {
 public:
  OutsideFiles();
  const std::filesystem::path& path() const { return dir_.path(); }
  // Whether nothing here was written, made, removed or had its bits changed since it was made.
  ::testing::AssertionResult unchanged() const;

 private:
  TempDir dir_;
  std::vector<std::pair<std::string, std::string>> before_;
  std::optional<unsigned> victim_bits_;
};

struct Planted {
  const char* name;
  std::function<void(const std::filesystem::path& at, const OutsideFiles& outside)> plant;
};

// Links at the name: to the user's file, to nothing there, to the user's folder. None where the
// tests cannot make the system's links (Windows under Wine).
const std::vector<Planted>& planted_links();

// The links, a stale half-written file and an empty folder.
const std::vector<Planted>& planted_kinds();

}  // namespace kovra::testing
