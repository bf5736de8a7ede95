// The TOML editor's edits: each one is worked out as replacements of byte ranges of the
// document's text, so that every byte it does not mean to change stays.
//
// An edit is planned on the text and index of the document's last reading. The common edits of a
// single key-value line (a value replaced, a line added at the end of a table's lines, a line
// removed) are then only remembered as pending splices, and the tree takes their result at once:
// the written line is read back on its own, so a value that cannot be written is refused then.
// Everything else makes the text whole and reads it again. So a fix that sets a key in each of
// many tables reads the whole text a fixed number of times, not once per key.
//
// A pending edit stays exact as long as later edits are planned on bytes it did not change: each
// plan remembers what it read and wrote of the text, and a plan that comes near a pending splice,
// or walks through a value a pending edit made, waits until the text has been made whole and read
// again. Before the text is written, check() reads it back with both readers.
#include <algorithm>
#include <functional>
#include <span>

#include "base/text.h"
#include "config/toml_syntax.h"

namespace kovra::config {

std::string apply_toml_splices(std::string_view text, std::vector<TomlSplice> splices,
                               TomlMarks* marks) {
  std::stable_sort(splices.begin(), splices.end(),
                   [](const TomlSplice& a, const TomlSplice& b) { return a.begin < b.begin; });
  std::size_t size = text.size();
  for (const auto& sp : splices) size += sp.text.size();
  std::string out;
  out.reserve(size);
  std::vector<std::size_t> new_begins;
  std::size_t at = 0;
  for (const auto& sp : splices) {
    out.append(text, at, sp.begin - at);
    new_begins.push_back(out.size());
    out += sp.text;
    at = sp.end;
  }
  out.append(text, at, std::string_view::npos);
  if (!marks) return out;

  // The splices that end at or before x (an insertion at x comes before it).
  auto before = [&](std::size_t x) {
    return static_cast<std::size_t>(
        std::upper_bound(splices.begin(), splices.end(), x,
                         [](std::size_t v, const TomlSplice& sp) { return v < sp.end; }) -
        splices.begin());
  };
  // Where a position of the old text stands in the new one; inside a replaced range, at the end
  // of its new text.
  auto moved = [&](std::size_t x) {
    const std::size_t count = before(x);
    if (count < splices.size() && splices[count].begin < x) {
      return new_begins[count] + splices[count].text.size();
    }
    if (count == 0) return x;
    const TomlSplice& last = splices[count - 1];
    return new_begins[count - 1] + last.text.size() + (x - last.end);
  };
  for (TomlRange& range : marks->written) range = {moved(range.begin), moved(range.end)};
  std::vector<std::size_t> lines;
  for (std::size_t line : marks->header_lines) {
    const std::size_t count = before(line);
    if (count < splices.size() && splices[count].begin <= line) continue;  // replaced
    lines.push_back(moved(line));
  }
  for (std::size_t i = 0; i < splices.size(); ++i) {
    marks->written.push_back({new_begins[i], new_begins[i] + splices[i].text.size()});
    if (splices[i].header != npos) lines.push_back(new_begins[i] + splices[i].header);
  }
  std::sort(lines.begin(), lines.end());
  marks->header_lines = std::move(lines);
  return out;
}

namespace {

// The text a plan reads, with the closed range of the bytes it looked at (or wrote next to).
// Asking for the size counts as looking at the end.
class TrackedText {
 public:
  explicit TrackedText(const std::string& text) : s_(text) {}

  char operator[](std::size_t i) const {
    note(i, i);
    return s_[i];
  }
  std::size_t size() const {
    note(s_.size(), s_.size());
    return s_.size();
  }
  std::string substr(std::size_t begin, std::size_t count) const {
    if (count > 0) note(begin, begin + count - 1);
    return s_.substr(begin, count);
  }
  std::string_view view(std::size_t begin, std::size_t count) const {
    if (count > 0) note(begin, begin + count - 1);
    return std::string_view(s_).substr(begin, count);
  }
  // The last line feed at or before `from`, as std::string::rfind.
  std::size_t rfind_newline(std::size_t from) const {
    const std::size_t at = s_.rfind('\n', from);
    note(at == std::string::npos ? 0 : at, std::min(from, s_.size()));
    return at;
  }
  // Bytes read without noting them (see Planner::name_of).
  std::string_view quiet(std::size_t begin, std::size_t count) const {
    return std::string_view(s_).substr(begin, count);
  }
  // The first line feed at or after `from`, as std::string::find.
  std::size_t find_newline(std::size_t from) const {
    const std::size_t at = s_.find('\n', from);
    note(from, at == std::string::npos ? s_.size() : at);
    return at;
  }

  void note(std::size_t first, std::size_t last) const {
    // A plan mostly reads on from where it read last.
    if (!ranges_.empty()) {
      auto& range = ranges_.back();
      if (first <= range.second + 1 && last + 1 >= range.first) {
        range = {std::min(range.first, first), std::max(range.second, last)};
        return;
      }
    }
    ranges_.emplace_back(first, last);
  }
  // The closed ranges it read or wrote, sorted and apart.
  std::vector<std::pair<std::size_t, std::size_t>> ranges() const {
    auto out = ranges_;
    std::sort(out.begin(), out.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& range : out) {
      if (!merged.empty() && range.first <= merged.back().second + 1) {
        merged.back().second = std::max(merged.back().second, range.second);
      } else {
        merged.push_back(range);
      }
    }
    return merged;
  }

 private:
  const std::string& s_;
  mutable std::vector<std::pair<std::size_t, std::size_t>> ranges_;
};

// The edits whose result the tree can take without reading the whole text again: a value
// replaced, a key-value line added or removed, a new section, sections replaced by one.
enum class Quick {
  none,
  replace_value,
  insert_pair,
  remove_pair,
  insert_section,
  replace_sections
};

bool starts_with_path(const TomlKeyPath& path, const TomlKeyPath& prefix) {
  if (path.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), path.begin());
}

// The nodes along a key path: nodes[k] stands at path[0..k).
struct Walk {
  std::vector<const TomlValue*> nodes;
  bool blocked = false;  // a key on the way holds something other than a table

  std::size_t depth() const { return nodes.size() - 1; }
};

Walk walk(const TomlValue& root, const TomlKeyPath& path) {
  Walk w;
  w.nodes.push_back(&root);
  for (const auto& key : path) {
    const TomlValue* current = w.nodes.back();
    if (!current->is_table()) {
      w.blocked = true;
      break;
    }
    const TomlValue* child = current->get(key);
    if (!child) break;
    w.nodes.push_back(child);
  }
  return w;
}

std::string not_a_table_message(const std::string& key) {
  return fmt("配置里的 {} 不是表，未修改", key);
}

std::string check_failed_message(const TomlKeyPath& path) {
  return fmt("修改 {} 后的 TOML 无法按预期读回，为避免损坏你的配置已停止。", toml_path_text(path));
}

// Works out the replacements of one edit on a text and its index. What it reads and writes of the
// text is remembered (see TrackedText).
class Planner {
 public:
  Planner(const std::string& text, const TomlIndex& index)
      : s_(text), ix_(index), nl_(ix_.newline) {}

  std::vector<TomlSplice>& splices() { return splices_; }
  const TrackedText& text() const { return s_; }
  // What kind of edit it planned, for the ones that need no reading of the whole text after.
  Quick quick() const { return quick_; }

  // A new item at `path` below the deepest existing node of `w`.
  void insert(const Walk& w, const TomlKeyPath& path, const TomlValue& value);
  // Replaces the existing item at `path` by a table, in the item's own form.
  void replace_table(const Walk& w, const TomlKeyPath& path, const TomlValue& value);
  // Replaces an item written as a value (also an inline table) by another value.
  void replace_value(const TomlValue& target, const TomlValue& value);
  void remove(const Walk& w, const TomlKeyPath& path);

  bool has_value_span(const TomlValue& v) const {
    const TomlOrigin* o = origin(v);
    return o && (o->statement != kTomlNone || o->entry != kTomlNone);
  }

 private:
  const TomlOrigin* origin(const TomlValue& v) const {
    const auto at = TomlAccess::origin(v);
    return at >= kTomlPendingOrigin ? nullptr : &ix_.origins[at];
  }
  const TomlStatement& statement(std::size_t i) const { return ix_.statements[i]; }
  std::span<const TomlKeyPart> key_of(const TomlStatement& st) const { return ix_.key(st.key); }
  // Key names are read from the text without noting it: no pending edit changes a key's text
  // (they change values and whole lines only, and plans that touch those lines are noted).
  std::string name_of(const TomlKeyPart& part) const {
    return toml_key_name(s_.quiet(part.begin, part.end - part.begin));
  }
  bool part_is(const TomlKeyPart& part, std::string_view name) const {
    const std::string_view text = s_.quiet(part.begin, part.end - part.begin);
    if (!text.empty() && text.front() != '"' && text.front() != '\'') return text == name;
    return toml_key_name(text) == name;
  }
  void append_names(std::span<const TomlKeyPart> parts, TomlKeyPath& out) const {
    for (const TomlKeyPart& part : parts) out.push_back(name_of(part));
  }
  // The path of a section's header (empty for the root), and its length.
  TomlKeyPath section_path(std::size_t section) const {
    TomlKeyPath out;
    if (section != 0) append_names(key_of(statement(ix_.sections[section].header)), out);
    return out;
  }
  std::size_t section_depth(std::size_t section) const {
    return section == 0 ? 0 : statement(ix_.sections[section].header).key.count;
  }
  std::size_t last_pair(const TomlSection& sec) const {
    return sec.first_pair + sec.pair_count - 1;
  }
  void splice(std::size_t begin, std::size_t end, std::string text, std::size_t header = npos) {
    // What stands around an insertion changes with it; a replacement changes only its bytes (but
    // another splice at its first byte could not be ordered against it).
    if (begin == end) {
      s_.note(begin > 0 ? begin - 1 : 0, end);
    } else {
      s_.note(begin, end - 1);
    }
    splices_.push_back(TomlSplice{begin, end, std::move(text), header});
  }

  std::string line_break_before(std::size_t pos) const {
    return pos > ix_.body_begin && s_[pos - 1] != '\n' ? nl_ : std::string();
  }
  std::string indent_of(const TomlStatement& st) const {
    return s_.substr(st.begin, st.key_begin - st.begin);
  }
  std::string separator_of(const TomlStatement& st) const {
    return s_.substr(st.key_end, st.value_begin - st.key_end);
  }
  bool blank_from(std::size_t begin, std::size_t end) const {
    for (std::size_t i = begin; i < end; ++i) {
      const char c = s_[i];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
  }
  // Start of the line before the line that starts at `pos`.
  std::size_t previous_line_start(std::size_t pos) const {
    if (pos < ix_.body_begin + 2) return ix_.body_begin;
    const auto nl = s_.rfind_newline(pos - 2);
    return nl == std::string::npos || nl + 1 < ix_.body_begin ? ix_.body_begin : nl + 1;
  }
  bool blank_line_before(std::size_t pos) const {
    if (pos <= ix_.body_begin || s_[pos - 1] != '\n') return false;
    return blank_from(previous_line_start(pos), pos);
  }
  bool blank_line_at(std::size_t pos) const {
    auto nl = s_.find_newline(pos);
    return blank_from(pos, nl == std::string::npos ? s_.size() : nl);
  }
  bool ends_with_blank_line() const {
    std::size_t newlines = 0;
    for (std::size_t i = s_.size(); i > ix_.body_begin; --i) {
      const char c = s_[i - 1];
      if (c == '\n') {
        ++newlines;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        break;
      }
    }
    return newlines >= 2;
  }

  // Where the key-value lines of a section end (after its header when it has none).
  std::size_t content_end(std::size_t section) const {
    const auto& sec = ix_.sections[section];
    if (sec.pair_count > 0) return statement(last_pair(sec)).end;
    if (sec.header != kTomlNone) return statement(sec.header).end;
    return ix_.body_begin;
  }
  // The start of the comment lines directly above a statement.
  std::size_t attached_start(std::size_t stmt) const {
    std::size_t b = statement(stmt).begin;
    const std::size_t floor = stmt > 0 ? statement(stmt - 1).end : ix_.body_begin;
    while (b > floor) {
      const std::size_t p = previous_line_start(b);
      if (p < floor) break;
      const std::string_view line = trim_ascii(s_.view(p, b - p));
      if (line.empty() || line.front() != '#') break;
      b = p;
    }
    return b;
  }
  // Sections whose header path begins with `path` ([a], [a.b], [[a]] ... for a).
  std::vector<std::size_t> family(const TomlKeyPath& path) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 1; i < ix_.sections.size(); ++i) {
      const auto parts = key_of(statement(ix_.sections[i].header));
      if (parts.size() < path.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < path.size() && same; ++k) same = part_is(parts[k], path[k]);
      if (same) out.push_back(i);
    }
    return out;
  }
  // Key-value statements of `section` whose key goes through the table at `path`.
  std::vector<std::size_t> pairs_under(std::size_t section, const TomlKeyPath& path) const {
    std::vector<std::size_t> out;
    const auto& sec = ix_.sections[section];
    const TomlKeyPath base = section_path(section);
    for (std::size_t i = sec.first_pair; i < sec.first_pair + sec.pair_count; ++i) {
      TomlKeyPath full = base;
      append_names(key_of(statement(i)), full);
      if (full.size() > path.size() && starts_with_path(full, path)) out.push_back(i);
    }
    return out;
  }
  // Entries of an inline table (standing at `table_path`) whose key goes through `path`.
  std::vector<bool> entries_under(std::size_t record, const TomlKeyPath& table_path,
                                  const TomlKeyPath& path) const {
    const auto& entries = ix_.inline_tables[record].entries;
    std::vector<bool> out(entries.size(), false);
    for (std::size_t j = 0; j < entries.size(); ++j) {
      TomlKeyPath full = table_path;
      append_names(ix_.key(entries[j].key), full);
      out[j] = full.size() > path.size() && starts_with_path(full, path);
    }
    return out;
  }
  // The nearest inline table at or above depth `d` of the walk (its depth), or npos.
  std::size_t nearest_inline(const Walk& w, std::size_t d) const {
    for (std::size_t k = d + 1; k-- > 1;) {
      if (w.nodes[k]->is_inline_table()) return k;
    }
    return npos;
  }

  // Removes a section's header and key-value lines; a blank line before it goes along when a
  // blank line or the end of the text follows.
  void remove_section(std::size_t section) {
    std::size_t b = statement(ix_.sections[section].header).begin;
    const std::size_t e = content_end(section);
    if (blank_line_before(b) && (blank_from(e, s_.size()) || blank_line_at(e))) {
      b = previous_line_start(b);
    }
    splice(b, e, "");
  }
  std::string section_text(const TomlKeyPath& path, const TomlValue& table) const {
    // Built piece by piece: GCC 12 warns falsely on "[" + std::string&& at -O3.
    std::string out = "[";
    out += toml_path_text(path);
    out += "]";
    out += nl_;
    for (const auto& entry : table.entries()) {
      out += toml_key_text(entry.key) + " = " + entry.value.text() + nl_;
    }
    return out;
  }
  // Dotted lines for `value` at the dotted key `base`: one line for a non-table, one per entry
  // for a table, `base = {}` for an empty table.
  std::string dotted_lines(const std::string& indent, const std::string& base,
                           const std::string& separator, const TomlValue& value) const {
    if (!value.is_table() || value.entries().empty()) {
      return indent + base + separator + value.text() + nl_;
    }
    std::string out;
    for (const auto& entry : value.entries()) {
      out += indent + base + "." + toml_key_text(entry.key) + separator + entry.value.text() + nl_;
    }
    return out;
  }
  // Rewrites the entries of an inline table: drops `removed`, appends `added`.
  void rewrite_inline(std::size_t record, const std::vector<bool>& removed,
                      const std::optional<std::string>& added) {
    const auto& table = ix_.inline_tables[record];
    const auto& e = table.entries;
    if (e.empty()) {
      if (added) splice(table.open + 1, table.close, " " + *added + " ");
      return;
    }
    std::string body;
    bool any = false;
    for (std::size_t j = 0; j < e.size(); ++j) {
      if (removed[j]) continue;
      if (any) body += s_.substr(e[j - 1].value_end, e[j].begin - e[j - 1].value_end);
      body += s_.substr(e[j].begin, e[j].value_end - e[j].begin);
      any = true;
    }
    if (added) {
      if (any) {
        body += e.size() >= 2 ? s_.substr(e[e.size() - 2].value_end,
                                          e.back().begin - e[e.size() - 2].value_end)
                              : std::string(", ");
      }
      body += *added;
      any = true;
    }
    if (!any) {
      splice(table.open + 1, table.close, "");
    } else {
      splice(e.front().begin, e.back().value_end, body);
    }
  }
  // A key-value line at the end of a root or header section.
  void insert_pair(std::size_t section, const std::string& key, const TomlValue& value);
  void insert_section_after(const TomlKeyPath& parent, const TomlKeyPath& path,
                            const TomlValue& table);
  void insert_section_before(const TomlKeyPath& family_path, const TomlKeyPath& path,
                             const TomlValue& table);

  TrackedText s_;
  const TomlIndex& ix_;
  const std::string nl_;
  std::vector<TomlSplice> splices_;
  Quick quick_ = Quick::none;
};

void Planner::insert_pair(std::size_t section, const std::string& key, const TomlValue& value) {
  const auto& sec = ix_.sections[section];
  std::string indent, separator = " = ", prefix, suffix;
  std::size_t pos;
  if (sec.pair_count > 0) {
    const auto& last = statement(last_pair(sec));
    indent = indent_of(last);
    separator = separator_of(last);
    pos = last.end;
  } else if (section != 0) {
    pos = statement(sec.header).end;
  } else if (ix_.sections.size() > 1) {
    // The first root key goes before the first header and the comments that belong to it.
    pos = attached_start(ix_.sections[1].header);
    suffix = blank_line_at(pos) ? "" : nl_;
  } else {
    pos = s_.size();
  }
  prefix = line_break_before(pos);
  splice(pos, pos, prefix + indent + toml_key_text(key) + separator + value.text() + nl_ + suffix);
  quick_ = Quick::insert_pair;
}

void Planner::insert_section_after(const TomlKeyPath& parent, const TomlKeyPath& path,
                                   const TomlValue& table) {
  std::size_t pos;
  std::string prefix;
  const auto fam = parent.empty() ? std::vector<std::size_t>{} : family(parent);
  if (fam.empty()) {
    pos = s_.size();
    if (pos > ix_.body_begin) {
      prefix = line_break_before(pos);
      if (!ends_with_blank_line()) prefix += nl_;
    }
  } else {
    pos = content_end(fam.back());
    prefix = line_break_before(pos) + nl_;
  }
  splice(pos, pos, prefix + section_text(path, table), prefix.size());
  quick_ = Quick::insert_section;
}

void Planner::insert_section_before(const TomlKeyPath& family_path, const TomlKeyPath& path,
                                    const TomlValue& table) {
  const auto fam = family(family_path);
  const std::size_t pos = attached_start(ix_.sections[fam.front()].header);
  std::string prefix = line_break_before(pos);
  if (pos > ix_.body_begin && !blank_line_before(pos)) prefix += nl_;
  splice(pos, pos, prefix + section_text(path, table) + nl_, prefix.size());
}

void Planner::insert(const Walk& w, const TomlKeyPath& path, const TomlValue& value) {
  const std::size_t d = w.depth();
  const TomlValue& parent = *w.nodes.back();
  const TomlKeyPath parent_path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(d));
  const TomlKeyPath missing(path.begin() + static_cast<std::ptrdiff_t>(d), path.end());

  // Inside an inline table: a new entry of the nearest one, with a dotted key.
  if (const std::size_t k = nearest_inline(w, d); k != npos) {
    const TomlKeyPath rel(path.begin() + static_cast<std::ptrdiff_t>(k), path.end());
    rewrite_inline(origin(*w.nodes[k])->inline_table,
                   std::vector<bool>(
                       ix_.inline_tables[origin(*w.nodes[k])->inline_table].entries.size(), false),
                   toml_path_text(rel) + " = " + value.text());
    return;
  }
  const bool one_value = missing.size() == 1 && !value.is_table();
  // The table that a new section is made for, and what goes into it.
  TomlKeyPath section_path = path;
  TomlValue section_body = value;
  if (!value.is_table()) {
    section_path.pop_back();
    section_body = TomlValue::table();
    section_body.set(path.back(), value);
  }
  switch (parent.form()) {
    case TomlForm::root:
    case TomlForm::header:
      if (one_value) {
        insert_pair(parent.form() == TomlForm::root ? 0 : origin(parent)->section, path.back(),
                    value);
      } else {
        insert_section_after(parent_path, section_path, section_body);
      }
      return;
    case TomlForm::implicit:
      if (one_value) {
        insert_section_before(parent_path, section_path, section_body);
      } else {
        insert_section_after(parent_path, section_path, section_body);
      }
      return;
    case TomlForm::dotted: {
      // Another dotted line after the table's last one, with its indentation and key prefix.
      if (!origin(parent)) return;  // nothing written: the check refuses the edit
      const std::size_t section = origin(parent)->section;
      const auto pairs = pairs_under(section, parent_path);
      if (pairs.empty()) return;  // nothing written: the check refuses the edit
      const auto& last = statement(pairs.back());
      const std::size_t named = parent_path.size() - section_depth(section);
      const std::string base =
          s_.substr(last.key_begin, key_of(last)[named - 1].end - last.key_begin) + "." +
          toml_path_text(missing);
      splice(last.end, last.end,
             line_break_before(last.end) +
                 dotted_lines(indent_of(last), base, separator_of(last), value));
      return;
    }
    default:
      return;  // arrays of tables and their elements are not reached by key paths
  }
}

void Planner::replace_value(const TomlValue& target, const TomlValue& value) {
  const TomlOrigin& o = *origin(target);
  std::size_t b, e;
  if (o.statement != kTomlNone) {
    b = statement(o.statement).value_begin;
    e = statement(o.statement).value_end;
    quick_ = Quick::replace_value;
  } else {
    const auto& entry = ix_.inline_tables[o.container].entries[o.entry];
    b = entry.value_begin;
    e = entry.value_end;
  }
  splice(b, e, value.text());
}

void Planner::replace_table(const Walk& w, const TomlKeyPath& path, const TomlValue& value) {
  const TomlValue& target = *w.nodes.back();
  const TomlOrigin* o = origin(target);
  if (target.form() == TomlForm::dotted && o && o->container != kTomlNone) {
    // A table made by dotted keys inside an inline table: its entries give way to one entry.
    const std::size_t k = nearest_inline(w, w.depth());
    const TomlKeyPath table_path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(k));
    const TomlKeyPath rel(path.begin() + static_cast<std::ptrdiff_t>(k), path.end());
    rewrite_inline(o->container, entries_under(o->container, table_path, path),
                   toml_path_text(rel) + " = " + value.text());
    return;
  }
  const auto fam = family(path);
  if (target.form() == TomlForm::dotted) {
    if (!o) return;  // nothing written: the check refuses the edit
    // Dotted lines give way to new dotted lines where the first one stood.
    const auto pairs = pairs_under(o->section, path);
    if (pairs.empty()) return;  // nothing written: the check refuses the edit
    const auto& first = statement(pairs.front());
    const std::size_t named = path.size() - section_depth(o->section);
    const std::string base =
        s_.substr(first.key_begin, key_of(first)[named - 1].end - first.key_begin);
    splice(first.begin, first.end,
           dotted_lines(indent_of(first), base, separator_of(first), value));
    for (std::size_t i = 1; i < pairs.size(); ++i) {
      splice(statement(pairs[i]).begin, statement(pairs[i]).end, "");
    }
    for (std::size_t sec : fam) remove_section(sec);
    return;
  }
  // Sections ([a], [a.x], [[a]] ...) give way to one new section where the first stood.
  if (fam.empty()) return;  // nothing written: the check refuses the edit
  const std::size_t first = fam.front();
  splice(statement(ix_.sections[first].header).begin, content_end(first), section_text(path, value),
         0);
  for (std::size_t i = 1; i < fam.size(); ++i) remove_section(fam[i]);
  quick_ = Quick::replace_sections;
}

void Planner::remove(const Walk& w, const TomlKeyPath& path) {
  const TomlValue& target = *w.nodes.back();
  const TomlOrigin* o = origin(target);
  if (has_value_span(target)) {
    if (o->statement != kTomlNone) {
      splice(statement(o->statement).begin, statement(o->statement).end, "");
      quick_ = Quick::remove_pair;
    } else {
      std::vector<bool> removed(ix_.inline_tables[o->container].entries.size(), false);
      removed[o->entry] = true;
      rewrite_inline(o->container, removed, std::nullopt);
    }
    return;
  }
  if (target.form() == TomlForm::dotted && o && o->container != kTomlNone) {
    const std::size_t k = nearest_inline(w, w.depth());
    const TomlKeyPath table_path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(k));
    rewrite_inline(o->container, entries_under(o->container, table_path, path), std::nullopt);
    return;
  }
  if (target.form() == TomlForm::dotted && o) {
    for (std::size_t i : pairs_under(o->section, path)) {
      splice(statement(i).begin, statement(i).end, "");
    }
  }
  for (std::size_t sec : family(path)) remove_section(sec);
}

void tree_set(TomlValue& root, const TomlKeyPath& path, const TomlValue& value) {
  TomlValue* node = &root;
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    TomlValue* child = TomlAccess::child(*node, path[k]);
    if (!child) child = &TomlAccess::add(*node, path[k], TomlValue::table());
    node = child;
  }
  node->set(path.back(), value);
}

// Erases the key; tables on the way that were only made by it (by its header path or its
// dotted key) and are empty now go too, as they have no text left to stand in.
void tree_erase(TomlValue& root, const TomlKeyPath& path) {
  std::vector<TomlValue*> nodes = {&root};
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    nodes.push_back(TomlAccess::child(*nodes.back(), path[k]));
  }
  nodes.back()->erase(path.back());
  for (std::size_t k = nodes.size() - 1; k > 0; --k) {
    const TomlValue& table = *nodes[k];
    const bool textless = table.form() == TomlForm::implicit || table.form() == TomlForm::dotted;
    if (!textless || !table.entries().empty()) break;
    nodes[k - 1]->erase(path[k - 1]);
  }
}

// ---------------------------------------------------------------------------------------------
// Keeping an edit

using Mutation = std::function<void(TomlValue&)>;

bool read_again(std::string_view text, TomlParsed& parsed, bool with_index) {
  TomlReadFailure failure;
  return read_toml(text, parsed, failure, with_index);
}

// A new text of the document, with its marks.
struct NewText {
  std::shared_ptr<const std::string> text;
  TomlMarks marks;
};

// The document's text with the pending splices and `splices` made.
NewText spliced(const TomlDocumentState& state, std::vector<TomlSplice> splices = {}) {
  std::vector<TomlSplice> all = state.pending;
  for (auto& sp : splices) all.push_back(std::move(sp));
  NewText out{nullptr, state.marks};
  out.text = std::make_shared<const std::string>(
      apply_toml_splices(*state.text, std::move(all), &out.marks));
  return out;
}

// Takes a new text and its reading (the header lines come from the reading).
void adopt_text(TomlDocumentState& state, NewText next, TomlParsed&& parsed, bool with_index) {
  state.adopt(std::move(next.text), std::move(parsed), with_index);
  state.marks.written = std::move(next.marks.written);
}

// Makes the text whole and reads it again; the reading must be the tree the edits made. A text
// that does not read back leaves the document refusing everything from then on.
Result<void> flush(TomlDocumentState& state, const TomlKeyPath& path, bool with_index) {
  if (state.pending.empty()) return {};
  NewText next = spliced(state);
  {
    std::lock_guard lock(state.current_mutex);
    state.current.reset();
  }
  state.index.reset();
  TomlParsed parsed;
  if (!read_again(*next.text, parsed, with_index) || !(parsed.root == state.root)) {
    state.broken = true;
    return fail(check_failed_message(state.unchecked.value_or(path)));
  }
  adopt_text(state, std::move(next), std::move(parsed), with_index);
  return {};
}

// The index of the document's text, made by the first edit.
Result<void> ensure_index(TomlDocumentState& state, const TomlKeyPath& path) {
  if (state.index) return {};
  // Only a text without pending edits goes without its index. Its new reading replaces the tree.
  state.root = TomlValue();
  TomlParsed parsed;
  if (!read_again(*state.text, parsed, true)) {
    state.broken = true;
    return fail(check_failed_message(path));
  }
  state.adopt(state.text, std::move(parsed), true);
  return {};
}

bool walks_through_pending(const Walk& w) {
  for (std::size_t k = 1; k < w.nodes.size(); ++k) {
    if (TomlAccess::origin(*w.nodes[k]) == kTomlPendingOrigin) return true;
  }
  return false;
}

// Whether the plan read or wrote bytes next to a pending splice.
bool near_pending(const TomlDocumentState& state, const TrackedText& text) {
  if (state.pending.empty()) return false;
  for (const auto& [lo, hi] : text.ranges()) {
    auto after = state.taken.upper_bound(hi);
    if (after != state.taken.begin() && std::prev(after)->second >= lo) return true;
  }
  return false;
}

void note_edit(TomlDocumentState& state, const TomlKeyPath& path) {
  if (!state.unchecked) state.unchecked = path;
}

// Keeps an edit by making the text whole and reading it again: `mutate` makes the expected tree.
Result<void> keep_whole(TomlDocumentState& state, NewText next, const TomlKeyPath& path,
                        const Mutation& mutate) {
  mutate(state.root);
  state.index.reset();
  TomlParsed parsed;
  if (!read_again(*next.text, parsed, false) || !(parsed.root == state.root)) {
    // Back to the document as it was: its text with the earlier edits, read again.
    NewText before = spliced(state);
    TomlParsed again;
    if (!read_again(*before.text, again, true)) {
      state.broken = true;
    } else {
      adopt_text(state, std::move(before), std::move(again), true);
    }
    return fail(check_failed_message(path));
  }
  adopt_text(state, std::move(next), std::move(parsed), false);
  note_edit(state, path);
  return {};
}

// One value read back from the text an edit writes for it, by both readers; none when it does
// not read as exactly `value`.
std::optional<TomlValue> value_read_back(const std::string& written, const TomlValue& value) {
  TomlValue node;
  TomlReadFailure failure;
  std::vector<std::size_t> resumes;
  if (!read_toml_value(written, node, failure, resumes) || !(node == value)) return std::nullopt;
  for (auto& at : resumes) at += 4;  // after "v = "
  TomlValue expected = TomlValue::table();
  expected.set("v", value);
  if (!check_with_tomlplusplus("v = " + written, resumes, &expected).same) return std::nullopt;
  TomlAccess::detach(node);
  return node;
}

// The lines an edit adds (a key-value line, or a section), read back on their own by both
// readers: they must hold `value` at `path` and nothing else. Gives the node read at `path`.
std::optional<TomlValue> lines_read_back(const std::string& lines, const TomlKeyPath& path,
                                         const TomlValue& value) {
  TomlParsed parsed;
  if (!read_again(lines, parsed, false)) return std::nullopt;
  if (!check_with_tomlplusplus(lines, parsed.index.resumes, &parsed.root).same) {
    return std::nullopt;
  }
  TomlValue* node = &parsed.root;
  for (const std::string& key : path) {
    if (!node->is_table() || node->entries().size() != 1 || node->entries().front().key != key) {
      return std::nullopt;
    }
    node = &TomlAccess::entries(*node).front().value;
  }
  if (!(*node == value)) return std::nullopt;
  TomlValue out = std::move(*node);
  TomlAccess::detach(out);
  return out;
}

// What a new section holds: the table, or for another value the table of its last key.
std::pair<TomlKeyPath, TomlValue> section_of(const TomlKeyPath& path, const TomlValue& value) {
  if (value.is_table()) return {path, value};
  TomlValue body = TomlValue::table();
  body.set(path.back(), value);
  return {TomlKeyPath(path.begin(), path.end() - 1), std::move(body)};
}

class Editor {
 public:
  Editor(TomlDocumentState& state, const TomlKeyPath& path) : state_(state), path_(path) {}

  Result<void> set(const TomlValue& value);
  Result<void> remove();

 private:
  // Keeps a planned edit without reading the whole text again; false when it cannot be kept so.
  Result<bool> keep_quick(Planner& plan, const Walk& w, const TomlValue* value);
  std::optional<std::size_t> new_pair_position(const Walk& w) const;
  Result<void> set_table_to_value(const TomlValue& value);
  void remember(Planner& plan);

  TomlDocumentState& state_;
  const TomlKeyPath& path_;
};

// Where a key-value line added after the last line of its table's section stands among the
// table's entries, as a reading of the text would put it: after every entry the section's lines
// name. None when that cannot be told from the section (it has no lines).
std::optional<std::size_t> Editor::new_pair_position(const Walk& w) const {
  const TomlValue& parent = *w.nodes.back();
  const TomlIndex& ix = *state_.index;
  const std::size_t section =
      parent.form() == TomlForm::root ? 0 : ix.origins[TomlAccess::origin(parent)].section;
  const TomlSection& sec = ix.sections[section];
  if (sec.pair_count == 0) {
    // The root's lines come before every header: a first root key comes first.
    if (section == 0) return 0;
    return std::nullopt;
  }
  std::optional<std::size_t> last;
  const std::string& text = *state_.text;
  for (std::size_t i = sec.first_pair; i < sec.first_pair + sec.pair_count; ++i) {
    const TomlKeyPart& part = ix.key(ix.statements[i].key).front();
    const auto at = TomlAccess::position(
        parent, toml_key_name(std::string_view(text).substr(part.begin, part.end - part.begin)));
    if (at && (!last || *at > *last)) last = at;
  }
  if (!last) return std::nullopt;
  return *last + 1;
}

// The line ending of the first line of `text` with `splices` made (as apply_toml_splices makes
// them): the one new lines take, as a reading of that text would find it.
std::string first_line_ending(std::string_view text, const std::vector<TomlSplice>& splices) {
  // Only splices that begin before the first line feed matter; where that is depends on them.
  std::size_t limit = text.find('\n');
  while (true) {
    std::vector<const TomlSplice*> early;
    for (const TomlSplice& sp : splices) {
      if (sp.begin <= limit) early.push_back(&sp);
    }
    std::stable_sort(early.begin(), early.end(),
                     [](const TomlSplice* a, const TomlSplice* b) { return a->begin < b->begin; });
    std::string head;  // the new text up to its first line feed
    auto take = [&](std::string_view piece) {
      const std::size_t lf = piece.find('\n');
      head.append(piece.substr(0, lf == std::string_view::npos ? lf : lf + 1));
      return lf != std::string_view::npos;
    };
    std::size_t at = 0;
    bool found = false;
    for (const TomlSplice* sp : early) {
      if ((found = take(text.substr(at, sp->begin - at)) || take(sp->text))) break;
      at = sp->end;
    }
    if (!found) {
      const std::size_t lf = text.find('\n', at);
      // The first line feed after the splices is past the limit (or there is none): splices
      // not looked at may stand before it; look again with them.
      if (lf > limit) {
        limit = lf;
        continue;
      }
      found = take(text.substr(at));
    }
    const bool crlf = found && head.size() >= 2 && head[head.size() - 2] == '\r';
    return crlf ? "\r\n" : "\n";
  }
}

void Editor::remember(Planner& plan) {
  // An edit that begins before the first line feed may change the line ending new lines take.
  const std::size_t first_lf = state_.text->find('\n');
  const bool first_line = std::any_of(plan.splices().begin(), plan.splices().end(),
                                      [&](const TomlSplice& sp) { return sp.begin <= first_lf; });
  for (auto& sp : plan.splices()) state_.pending.push_back(std::move(sp));
  if (first_line) {
    state_.newline = first_line_ending(*state_.text, state_.pending);
    state_.index->newline = state_.newline;
  }
  for (const auto& range : plan.text().ranges()) state_.taken.insert(range);
  {
    std::lock_guard lock(state_.current_mutex);
    state_.current.reset();
  }
  note_edit(state_, path_);
}

Result<bool> Editor::keep_quick(Planner& plan, const Walk& w, const TomlValue* value) {
  auto* target = const_cast<TomlValue*>(w.nodes.back());
  const std::string& written = plan.splices().empty() ? std::string() : plan.splices().front().text;
  // Tables a new or replaced section hangs below: a later edit through them reads the text
  // again first, as the index does not know that section.
  auto hold_ancestors = [&](std::size_t count) {
    for (std::size_t k = 1; k <= count; ++k) {
      TomlAccess::set_origin(*const_cast<TomlValue*>(w.nodes[k]), kTomlPendingOrigin);
    }
  };
  switch (plan.quick()) {
    case Quick::replace_value: {
      auto node = value_read_back(written, *value);
      if (!node) return fail(check_failed_message(path_));
      TomlAccess::set_origin(*node, kTomlPendingOrigin);
      *target = std::move(*node);
      break;
    }
    case Quick::insert_pair: {
      const auto position = new_pair_position(w);
      if (!position) return false;
      auto node = lines_read_back(written, {path_.back()}, *value);
      if (!node) return fail(check_failed_message(path_));
      TomlAccess::set_origin(*node, kTomlPendingOrigin);
      TomlAccess::insert(*target, *position, path_.back(), std::move(*node));
      break;
    }
    case Quick::remove_pair:
      tree_erase(state_.root, path_);
      break;
    case Quick::insert_section: {
      // The section comes after every table of its parent's family, or at the end of the text:
      // after every entry its parent has.
      const auto [section_path, body] = section_of(path_, *value);
      auto node = lines_read_back(written, section_path, body);
      if (!node) return fail(check_failed_message(path_));
      TomlValue* at = target;
      for (std::size_t k = w.depth(); k + 1 < section_path.size(); ++k) {
        TomlValue table = TomlValue::table();
        TomlAccess::set_form(table, TomlForm::implicit);
        TomlAccess::set_origin(table, kTomlPendingOrigin);
        at = &TomlAccess::add(*at, section_path[k], std::move(table));
      }
      TomlAccess::set_origin(*node, kTomlPendingOrigin);
      TomlAccess::add(*at, section_path.back(), std::move(*node));
      hold_ancestors(w.depth());
      break;
    }
    case Quick::replace_sections: {
      auto node = lines_read_back(written, path_, *value);
      if (!node) return fail(check_failed_message(path_));
      TomlAccess::set_origin(*node, kTomlPendingOrigin);
      *target = std::move(*node);
      hold_ancestors(w.depth() - 1);
      break;
    }
    case Quick::none:
      return false;
  }
  remember(plan);
  return true;
}

Result<void> Editor::set(const TomlValue& value) {
  while (true) {
    const Walk w = walk(state_.root, path_);
    if (w.blocked) return fail(not_a_table_message(path_[w.depth() - 1]));
    if (!state_.pending.empty() && walks_through_pending(w)) {
      TRY(flush(state_, path_, true));
      continue;
    }
    Planner plan(*state_.text, *state_.index);
    const bool missing = w.depth() < path_.size();
    const TomlValue& target = *w.nodes.back();
    if (missing) {
      plan.insert(w, path_, value);
    } else if (plan.has_value_span(target)) {
      plan.replace_value(target, value);
    } else if (value.is_table()) {
      plan.replace_table(w, path_, value);
    } else {
      return set_table_to_value(value);
    }
    if (near_pending(state_, plan.text())) {
      TRY(flush(state_, path_, true));
      continue;
    }
    if (TRY(keep_quick(plan, w, &value))) return {};
    return keep_whole(state_, spliced(state_, std::move(plan.splices())), path_,
                      [&](TomlValue& root) { tree_set(root, path_, value); });
  }
}

// A table (or an array of tables) becomes a plain value: take it out, then add the key.
Result<void> Editor::set_table_to_value(const TomlValue& value) {
  TRY(flush(state_, path_, true));
  const Walk w = walk(state_.root, path_);
  Planner first(*state_.text, *state_.index);
  first.remove(w, path_);
  NewText next = spliced(state_, std::move(first.splices()));
  TomlParsed middle;
  if (!read_again(*next.text, middle, true)) return fail(check_failed_message(path_));
  const Walk again = walk(middle.root, path_);
  Planner second(*next.text, middle.index);
  second.insert(again, path_, value);
  next.text = std::make_shared<const std::string>(
      apply_toml_splices(*next.text, std::move(second.splices()), &next.marks));
  return keep_whole(state_, std::move(next), path_,
                    [&](TomlValue& root) { tree_set(root, path_, value); });
}

Result<void> Editor::remove() {
  while (true) {
    const Walk w = walk(state_.root, path_);
    if (w.depth() < path_.size()) return {};
    if (!state_.pending.empty() && walks_through_pending(w)) {
      TRY(flush(state_, path_, true));
      continue;
    }
    Planner plan(*state_.text, *state_.index);
    plan.remove(w, path_);
    if (near_pending(state_, plan.text())) {
      TRY(flush(state_, path_, true));
      continue;
    }
    if (TRY(keep_quick(plan, w, nullptr))) return {};
    return keep_whole(state_, spliced(state_, std::move(plan.splices())), path_,
                      [&](TomlValue& root) { tree_erase(root, path_); });
  }
}

// ---------------------------------------------------------------------------------------------
// The check before writing

// toml++ is handed pieces of about this size, cut before table headers, so that what it builds
// stays small whatever the size of the file.
constexpr std::size_t kCheckPiece = 256 * 1024;

enum class Contained { yes, no, unknown };

// Whether every key `piece` (a reading of a piece of the text) defines holds the same in the
// document's tree. Unknown below an array of tables: which of its tables a piece's [[a]] or
// [a.b] lines stand for depends on the pieces before.
Contained contained(const TomlValue& piece, const TomlValue& tree) {
  if (!tree.is_table()) return Contained::no;
  for (const TomlEntry& entry : piece.entries()) {
    const TomlValue* held = tree.get(entry.key);
    if (!held) return Contained::no;
    if (entry.value.is_array_of_tables() || held->is_array_of_tables()) return Contained::unknown;
    if (entry.value.is_table() && !entry.value.is_inline_table()) {
      if (held->is_inline_table()) return Contained::no;
      const Contained below = contained(entry.value, *held);
      if (below != Contained::yes) return below;
    } else if (!(entry.value == *held)) {
      return Contained::no;
    }
  }
  return Contained::yes;
}

// The text is checked in pieces that hold what the edits wrote (all of it when it is small):
// each piece is read by both readers, which must agree, and what it says must be what the tree
// holds (exactly, for the whole text). A piece that is no document of its own, or one the tree
// cannot be matched against, leaves the whole text to be read once more instead.
bool text_reads_as_tree(const std::string& text, const TomlMarks& marks, const TomlValue& tree) {
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  if (text.size() <= kCheckPiece) {
    pieces.emplace_back(0, text.size());
  } else {
    // Segment i runs from lines[i - 1] (0 for the first) to lines[i] (the end for the last).
    const auto& lines = marks.header_lines;
    auto segment_of = [&](std::size_t at) {
      return static_cast<std::size_t>(std::upper_bound(lines.begin(), lines.end(), at) -
                                      lines.begin());
    };
    auto segment_begin = [&](std::size_t i) { return i == 0 ? std::size_t{0} : lines[i - 1]; };
    auto segment_end = [&](std::size_t i) { return i < lines.size() ? lines[i] : text.size(); };
    std::vector<bool> marked(lines.size() + 1, false);
    for (const TomlRange& range : marks.written) {
      // A byte either side too: what stands next to an edit is read with it.
      const std::size_t first = segment_of(range.begin > 0 ? range.begin - 1 : 0);
      const std::size_t last = segment_of(std::min(range.end, text.size() - 1));
      for (std::size_t i = first; i <= last; ++i) marked[i] = true;
    }
    for (std::size_t i = 0; i < marked.size();) {
      if (!marked[i]) {
        ++i;
        continue;
      }
      const std::size_t begin = segment_begin(i);
      std::size_t end = segment_end(i++);
      while (i < marked.size() && marked[i] && segment_end(i) - begin <= kCheckPiece) {
        end = segment_end(i++);
      }
      pieces.emplace_back(begin, end);
    }
  }
  bool whole_again = false;
  for (const auto& [begin, end] : pieces) {
    const std::string_view piece = std::string_view(text).substr(begin, end - begin);
    TomlParsed own;
    if (!read_again(piece, own, false)) {
      whole_again = true;
      break;
    }
    if (!check_with_tomlplusplus(piece, own.index.resumes, &own.root).same) return false;
    if (piece.size() == text.size()) return own.root == tree;
    const Contained held = contained(own.root, tree);
    if (held == Contained::no) return false;
    if (held == Contained::unknown) whole_again = true;
  }
  if (!whole_again) return true;
  TomlParsed own;
  if (!read_again(text, own, false) || !(own.root == tree)) return false;
  return check_with_tomlplusplus(text, own.index.resumes, &tree).same;
}

}  // namespace

Result<void> toml_edit_set(TomlDocumentState& state, const TomlKeyPath& path,
                           const TomlValue& given) {
  if (path.empty()) return fail(not_a_table_message(""));
  // The value may be a part of this very tree, which the edit changes.
  const TomlValue value = given;
  if (state.broken) return fail(check_failed_message(state.unchecked.value_or(path)));
  if (const Walk w = walk(state.root, path); w.blocked) {
    return fail(not_a_table_message(path[w.depth() - 1]));
  }
  TRY(ensure_index(state, path));
  return Editor(state, path).set(value);
}

Result<void> toml_edit_remove(TomlDocumentState& state, const TomlKeyPath& path) {
  if (path.empty()) return fail(not_a_table_message(""));
  if (state.broken) return fail(check_failed_message(state.unchecked.value_or(path)));
  if (walk(state.root, path).depth() < path.size()) return {};
  TRY(ensure_index(state, path));
  return Editor(state, path).remove();
}

Result<void> toml_edit_create_table(TomlDocumentState& state, const TomlKeyPath& path) {
  if (path.empty()) return {};
  const Walk w = walk(state.root, path);
  if (w.blocked) return fail(not_a_table_message(path[w.depth() - 1]));
  if (w.depth() == path.size()) {
    if (w.nodes.back()->is_table()) return {};
    return fail(not_a_table_message(path.back()));
  }
  return toml_edit_set(state, path, TomlValue::table());
}

Result<void> toml_check(TomlDocumentState& state) {
  if (!state.unchecked && !state.broken) return {};
  const TomlKeyPath path = state.unchecked.value_or(TomlKeyPath{});
  if (state.broken) return fail(check_failed_message(path));
  TomlMarks marks = state.marks;
  const auto text = state.pending.empty() ? state.text
                                          : std::make_shared<const std::string>(apply_toml_splices(
                                                *state.text, state.pending, &marks));
  if (!text_reads_as_tree(*text, marks, state.root)) return fail(check_failed_message(path));
  if (!state.pending.empty()) {
    std::lock_guard lock(state.current_mutex);
    if (!state.current) state.current = text;
  }
  state.unchecked.reset();
  state.marks.written.clear();
  return {};
}

}  // namespace kovra::config
