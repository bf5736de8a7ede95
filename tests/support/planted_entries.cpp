/*
 * Builds the user's files outside the home and the entries a test plants at a name the program
 * writes through. OutsideFiles takes a snapshot of its tree and the victim file's permission bits
 * when made; unchanged() compares both again, since the snapshot holds contents and links but not
 * bits. planted_links and planted_kinds each build their list once in a function-local static and
 * return it by reference.
 */
#include "support/planted_entries.h"

#include "platform/file_system.h"

namespace kovra::testing {

namespace fs = std::filesystem;

OutsideFiles::OutsideFiles() {
  write_file(dir_ / "notes" / "victim.txt", "my notes\n");
  write_file(dir_ / "project" / "main.c", "int main() {}\n");
  before_ = snapshot_tree(dir_.path());
  // Kept apart from the snapshot, because snapshot_tree records bytes and link targets, not
  // permissions.
  victim_bits_ = platform::permission_bits(dir_ / "notes" / "victim.txt");
}

::testing::AssertionResult OutsideFiles::unchanged() const {
  if (snapshot_tree(dir_.path()) != before_) {
    return ::testing::AssertionFailure() << "the user's files outside the home changed";
  }
  if (platform::permission_bits(dir_ / "notes" / "victim.txt") != victim_bits_) {
    return ::testing::AssertionFailure() << "the user's file got other permission bits";
  }
  return ::testing::AssertionSuccess();
}

const std::vector<Planted>& planted_links() {
  static const std::vector<Planted> links = {
#ifndef _WIN32
      {"link to a file of the user's",
       [](const fs::path& at, const OutsideFiles& outside) {
         fs::create_symlink(outside.path() / "notes" / "victim.txt", at);
       }},
      {"link to nothing",
       [](const fs::path& at, const OutsideFiles& outside) {
         // absent.txt is never made, so this link dangles.
         fs::create_symlink(outside.path() / "notes" / "absent.txt", at);
       }},
      {"link to a folder",
       [](const fs::path& at, const OutsideFiles& outside) {
         fs::create_symlink(outside.path() / "project", at);
       }},
#endif
  };
  return links;
}

const std::vector<Planted>& planted_kinds() {
  static const std::vector<Planted> kinds = [] {
    // Copies the links so they come first, then adds the kinds that need no links.
    std::vector<Planted> all = planted_links();
    all.push_back({"stale file",
                   [](const fs::path& at, const OutsideFiles&) { write_file(at, "{\"half\": "); }});
    all.push_back({"empty folder",
                   [](const fs::path& at, const OutsideFiles&) { fs::create_directories(at); }});
    return all;
  }();
  return kinds;
}

}  // namespace kovra::testing
