// The TOML editor's edits: each one is worked out as replacements of byte ranges of the
// document's text, so that every byte it does not mean to change stays. The result is read
// again (by this reader and by toml++) and kept only when it holds exactly the old tree with the
// one change.
#include <algorithm>

#include "base/text.h"
#include "config/toml_syntax.h"

namespace kovra::config {

namespace {

struct Splice {
  std::size_t begin;
  std::size_t end;
  std::string text;
};

std::string apply_splices(const std::string& text, std::vector<Splice> splices) {
  std::stable_sort(splices.begin(), splices.end(),
                   [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size() + 256);
  std::size_t at = 0;
  for (const auto& sp : splices) {
    out.append(text, at, sp.begin - at);
    out += sp.text;
    at = sp.end;
  }
  out.append(text, at, std::string::npos);
  return out;
}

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

// Works out the replacements of one edit on one state.
class Planner {
 public:
  explicit Planner(const TomlDocumentState& state)
      : s_(*state.text), ix_(state.index), nl_(ix_.newline) {}

  std::string result() const { return apply_splices(s_, splices_); }

  // A new item at `path` below the deepest existing node of `w`.
  void insert(const Walk& w, const TomlKeyPath& path, const TomlValue& value);
  // Replaces the existing item at `path` by a table, in the item's own form.
  void replace_table(const Walk& w, const TomlKeyPath& path, const TomlValue& value);
  // Replaces an item written as a value (also an inline table) by another value.
  void replace_value(const TomlValue& target, const TomlValue& value);
  void remove(const Walk& w, const TomlKeyPath& path);

  bool has_value_span(const TomlValue& v) const {
    const TomlOrigin* o = origin(v);
    return o && (o->statement != npos || o->entry != npos);
  }

 private:
  const TomlOrigin* origin(const TomlValue& v) const {
    const auto at = TomlAccess::origin(v);
    return at == UINT32_MAX ? nullptr : &ix_.origins[at];
  }
  const TomlStatement& statement(std::size_t i) const { return ix_.statements[i]; }
  void splice(std::size_t begin, std::size_t end, std::string text) {
    splices_.push_back(Splice{begin, end, std::move(text)});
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
    const auto nl = s_.rfind('\n', pos - 2);
    return nl == std::string::npos || nl + 1 < ix_.body_begin ? ix_.body_begin : nl + 1;
  }
  bool blank_line_before(std::size_t pos) const {
    if (pos <= ix_.body_begin || s_[pos - 1] != '\n') return false;
    return blank_from(previous_line_start(pos), pos);
  }
  bool blank_line_at(std::size_t pos) const {
    auto nl = s_.find('\n', pos);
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
    if (!sec.pairs.empty()) return statement(sec.pairs.back()).end;
    if (sec.header != npos) return statement(sec.header).end;
    return ix_.body_begin;
  }
  // The start of the comment lines directly above a statement.
  std::size_t attached_start(std::size_t stmt) const {
    std::size_t b = statement(stmt).begin;
    const std::size_t floor = stmt > 0 ? statement(stmt - 1).end : ix_.body_begin;
    while (b > floor) {
      const std::size_t p = previous_line_start(b);
      if (p < floor) break;
      const std::string_view line = trim_ascii(std::string_view(s_).substr(p, b - p));
      if (line.empty() || line.front() != '#') break;
      b = p;
    }
    return b;
  }
  // Sections whose header path begins with `path` ([a], [a.b], [[a]] ... for a).
  std::vector<std::size_t> family(const TomlKeyPath& path) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 1; i < ix_.sections.size(); ++i) {
      if (starts_with_path(ix_.sections[i].path, path)) out.push_back(i);
    }
    return out;
  }
  // Key-value statements of `section` whose key goes through the table at `path`.
  std::vector<std::size_t> pairs_under(std::size_t section, const TomlKeyPath& path) const {
    std::vector<std::size_t> out;
    const auto& sec = ix_.sections[section];
    for (std::size_t i : sec.pairs) {
      TomlKeyPath full = sec.path;
      for (const auto& part : statement(i).key) full.push_back(part.name);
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
      for (const auto& part : entries[j].key) full.push_back(part.name);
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

  const std::string& s_;
  const TomlIndex& ix_;
  const std::string nl_;
  std::vector<Splice> splices_;
};

void Planner::insert_pair(std::size_t section, const std::string& key, const TomlValue& value) {
  const auto& sec = ix_.sections[section];
  std::string indent, separator = " = ", prefix, suffix;
  std::size_t pos;
  if (!sec.pairs.empty()) {
    const auto& last = statement(sec.pairs.back());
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
  splice(pos, pos, prefix + section_text(path, table));
}

void Planner::insert_section_before(const TomlKeyPath& family_path, const TomlKeyPath& path,
                                    const TomlValue& table) {
  const auto fam = family(family_path);
  const std::size_t pos = attached_start(ix_.sections[fam.front()].header);
  std::string prefix = line_break_before(pos);
  if (pos > ix_.body_begin && !blank_line_before(pos)) prefix += nl_;
  splice(pos, pos, prefix + section_text(path, table) + nl_);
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
      const std::size_t named = parent_path.size() - ix_.sections[section].path.size();
      const std::string base = s_.substr(last.key_begin, last.key[named - 1].end - last.key_begin) +
                               "." + toml_path_text(missing);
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
  if (o.statement != npos) {
    b = statement(o.statement).value_begin;
    e = statement(o.statement).value_end;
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
  if (target.form() == TomlForm::dotted && o && o->container != npos) {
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
    const std::size_t named = path.size() - ix_.sections[o->section].path.size();
    const std::string base = s_.substr(first.key_begin, first.key[named - 1].end - first.key_begin);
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
  splice(statement(ix_.sections[first].header).begin, content_end(first),
         section_text(path, value));
  for (std::size_t i = 1; i < fam.size(); ++i) remove_section(fam[i]);
}

void Planner::remove(const Walk& w, const TomlKeyPath& path) {
  const TomlValue& target = *w.nodes.back();
  const TomlOrigin* o = origin(target);
  if (has_value_span(target)) {
    if (o->statement != npos) {
      splice(statement(o->statement).begin, statement(o->statement).end, "");
    } else {
      std::vector<bool> removed(ix_.inline_tables[o->container].entries.size(), false);
      removed[o->entry] = true;
      rewrite_inline(o->container, removed, std::nullopt);
    }
    return;
  }
  if (target.form() == TomlForm::dotted && o && o->container != npos) {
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

// Reads the new text and keeps it only when both readers find exactly `expected` in it.
Result<TomlStatePtr> finish(std::string text, const TomlValue& expected, const TomlKeyPath& path) {
  auto source = std::make_shared<const std::string>(std::move(text));
  TomlParsed parsed;
  TomlReadFailure failure;
  if (!read_toml(source, parsed, failure) || !(parsed.root == expected)) {
    return fail(check_failed_message(path));
  }
  const TomlCheck check = check_with_tomlplusplus(*source, parsed.index.resumes, &expected);
  if (!check.ok || !check.same) return fail(check_failed_message(path));
  return std::make_shared<const TomlDocumentState>(
      TomlDocumentState{std::move(source), std::move(parsed.root), std::move(parsed.index)});
}

}  // namespace

Result<TomlStatePtr> toml_edit_set(const TomlDocumentState& state, const TomlKeyPath& path,
                                   const TomlValue& value) {
  if (path.empty()) return fail(not_a_table_message(""));
  const Walk w = walk(state.root, path);
  if (w.blocked) return fail(not_a_table_message(path[w.depth() - 1]));
  TomlValue expected = state.root;
  tree_set(expected, path, value);

  Planner plan(state);
  if (w.depth() < path.size()) {
    plan.insert(w, path, value);
    return finish(plan.result(), expected, path);
  }
  const TomlValue& target = *w.nodes.back();
  if (plan.has_value_span(target)) {
    plan.replace_value(target, value);
    return finish(plan.result(), expected, path);
  }
  if (value.is_table()) {
    plan.replace_table(w, path, value);
    return finish(plan.result(), expected, path);
  }
  // A table (or an array of tables) becomes a plain value: take it out, then add the key.
  plan.remove(w, path);
  auto source = std::make_shared<const std::string>(plan.result());
  TomlParsed between;
  TomlReadFailure failure;
  if (!read_toml(source, between, failure)) return fail(check_failed_message(path));
  const TomlDocumentState middle{source, std::move(between.root), std::move(between.index)};
  const Walk again = walk(middle.root, path);
  Planner second(middle);
  second.insert(again, path, value);
  return finish(second.result(), expected, path);
}

Result<TomlStatePtr> toml_edit_remove(const TomlDocumentState& state, const TomlKeyPath& path) {
  if (path.empty()) return fail(not_a_table_message(""));
  const Walk w = walk(state.root, path);
  if (w.depth() < path.size()) return TomlStatePtr{};
  TomlValue expected = state.root;
  tree_erase(expected, path);
  Planner plan(state);
  plan.remove(w, path);
  return finish(plan.result(), expected, path);
}

Result<TomlStatePtr> toml_edit_create_table(const TomlDocumentState& state,
                                            const TomlKeyPath& path) {
  if (path.empty()) return TomlStatePtr{};
  const Walk w = walk(state.root, path);
  if (w.blocked) return fail(not_a_table_message(path[w.depth() - 1]));
  if (w.depth() == path.size()) {
    if (w.nodes.back()->is_table()) return TomlStatePtr{};
    return fail(not_a_table_message(path.back()));
  }
  return toml_edit_set(state, path, TomlValue::table());
}

}  // namespace kovra::config
