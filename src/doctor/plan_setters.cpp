/*
 * Each setter reads the file's current text through plan_text, so it sees what earlier setters
 * already staged, falls back to empty text for a missing file, and compares the wanted state with
 * what is there before touching anything. Only a real difference builds new text, which goes
 * through plan_put_text together with one or more Change entries whose old value is the previous
 * value or null. Every failure path returns before the plan is touched.
 */
#include "doctor/plan_setters.h"

#include "base/text.h"
#include "config/files.h"
#include "config/toml_document.h"
#include "doctor/proxy_detection.h"

namespace kovra::doctor {

namespace fs = std::filesystem;

namespace {

// The UTF-8 byte order mark, skipped before JSON parsing and never written back.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The common end of every setter: the new text and the one change that explains it.
Result<void> stage(EditPlan& plan, const fs::path& path, ChangeKind kind,
                   std::vector<std::string> keys, Json old, std::string text) {
  // The text is staged first, so a failed put returns before any change is recorded.
  TRY(plan_put_text(plan, path, std::move(text)));
  plan_record(plan, {path, kind, std::move(keys), std::move(old)});
  return {};
}

// The variable a line of an env-style file sets, or none (comments and lines without '=').
std::optional<std::string> env_line_key(std::string_view line) {
  const std::string trimmed = trim_unicode(line);
  std::string_view rest = trimmed;
  if (starts_with(rest, "#")) return std::nullopt;
  // Seven is the length of "export ", so "  export FOO = bar" gives the key "FOO" after the second
  // trim.
  if (starts_with(rest, "export ")) rest.remove_prefix(7);
  const auto eq = rest.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trim_unicode(rest.substr(0, eq));
}

// A trailing line feed adds no empty last line, while inner empty lines are kept: "a\r\n\nb\n"
// gives "a", "", "b". A carriage return is stripped only before a line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && ends_with(line, "\r")) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

}  // namespace

Result<void> set_env_line(EditPlan& plan, const fs::path& path, std::string_view key,
                          const std::optional<std::string>& value) {
  const std::string text = TRY(plan_text(plan, path)).value_or("");
  const std::optional<std::string> current = env_file_value(text, key);
  // Setting a value already present, or removing a variable that is absent, stages nothing.
  if (value ? current == *value : !current) return {};

  std::vector<std::string> lines;
  bool seen = false;
  for (std::string_view line : split_lines(text)) {
    // The first line setting the key is replaced when a value is given. Any later line for it, and
    // every line for it when removing, is dropped.
    if (env_line_key(line) != key) {
      lines.emplace_back(line);
    } else if (value && !seen) {
      lines.push_back(std::string(key) + "=" + *value);
      seen = true;
    }
  }
  if (value && !seen) lines.push_back(std::string(key) + "=" + *value);
  std::string joined;
  // Every kept line gets a line feed, so CRLF files come out with plain line feeds.
  for (const std::string& line : lines) joined += line + "\n";
  return stage(plan, path, ChangeKind::env, {std::string(key)},
               current ? Json(*current) : Json(nullptr), std::move(joined));
}

namespace {

// One setting made in the document; the change it makes, or none when the file already has it.
Result<std::optional<Change>> apply_toml_setting(config::TomlDocument& document,
                                                 const fs::path& path, const TomlSetting& setting) {
  const config::TomlKeyPath& keys = setting.keys;
  const std::optional<config::TomlValue>& value = setting.value;
  // Checks each proper prefix: for a, b, c that is {a}, then {a, b}. A missing prefix means
  // nothing to remove, or for a set leaves creating the tables to document.set.
  for (std::size_t depth = 1; depth < keys.size(); ++depth) {
    const config::TomlKeyPath prefix(keys.begin(), keys.begin() + static_cast<long>(depth));
    const config::TomlValue* step = document.find(prefix);
    if (step == nullptr) {
      if (!value) return std::optional<Change>();
      break;
    }
    // A value in the way cannot hold the key; the file stays as it is.
    if (!step->is_table()) return fail(fmt("配置里的 {} 不是表，未修改", prefix.back()));
  }
  // The old value is its text as written; only a table that stands on its own (a header,
  // dotted keys) or an array of tables has none. An inline table is a value like any other.
  std::optional<std::string> old;
  // The comparison is textual, so the same value written differently counts as a change. A
  // standalone table has no old text, so removing it while old and wanted are both none stages no
  // change.
  if (const config::TomlValue* stored = document.find(keys);
      stored != nullptr && !(stored->is_table() && !stored->is_inline_table()) &&
      !stored->is_array_of_tables()) {
    old = std::string(stored->raw());
  }
  const std::optional<std::string> wanted =
      value ? std::optional<std::string>(value->text()) : std::nullopt;
  if (old == wanted) return std::optional<Change>();

  if (value) {
    TRY(document.set(keys, *value));
  } else {
    TRY(document.remove(keys));
    // Only two-key paths prune their emptied table; deeper paths leave empty tables in place.
    if (keys.size() == 2) {
      const config::TomlValue* parent = document.find({keys[0]});
      if (parent != nullptr && parent->is_table() && parent->entries().empty()) {
        TRY(document.remove({keys[0]}));
      }
    }
  }
  return std::optional<Change>(
      Change{path, ChangeKind::toml, keys, old ? Json(*old) : Json(nullptr)});
}

}  // namespace

Result<void> set_toml_values(EditPlan& plan, const fs::path& path,
                             const TomlSettingsFor& settings_for) {
  // The text the edits were based on is handed to plan_put_text together with the new text.
  std::optional<std::string> seen = TRY(plan_text(plan, path));
  config::TomlDocument document = TRY(config::parse_toml_text(seen, path));
  // The settings are worked out once from the document before any of them is applied.
  const std::vector<TomlSetting> settings = TRY(settings_for(document));
  std::vector<Change> changes;
  for (const TomlSetting& setting : settings) {
    // Settings apply in order to the same document, so later ones see earlier ones; any failure
    // returns before staging.
    if (auto change = TRY(apply_toml_setting(document, path, setting))) {
      changes.push_back(std::move(*change));
    }
  }
  if (changes.empty()) return {};
  // The document is checked once, after all settings, rather than per key.
  TRY(document.check());
  plan_put_text(plan, path, document.text(), std::move(seen));
  plan_record(plan, std::move(changes));
  return {};
}

Result<void> set_toml_values(EditPlan& plan, const fs::path& path,
                             const std::vector<TomlSetting>& settings) {
  // The fixed list is wrapped in a callback that ignores the document.
  return set_toml_values(plan, path, [&](const config::TomlDocument&) { return settings; });
}

Result<void> set_toml_value(EditPlan& plan, const fs::path& path, const config::TomlKeyPath& keys,
                            const std::optional<config::TomlValue>& value) {
  return set_toml_values(plan, path, std::vector<TomlSetting>{{keys, value}});
}

Result<void> set_json_value(EditPlan& plan, const fs::path& path,
                            const std::vector<std::string>& keys,
                            const std::optional<Json>& value) {
  const std::string text = TRY(plan_text(plan, path)).value_or("");
  std::string_view rest = text;
  while (starts_with(rest, kBom)) rest.remove_prefix(kBom.size());
  Json document = Json::object();
  if (!trim_unicode(rest).empty()) {
    auto parsed = parse_json(rest);
    if (!parsed || !parsed->is_object()) {
      return fail(
          fmt("{} 不是有效的 JSON，为避免覆盖你的配置已停止。", config::display_path(path)));
    }
    document = std::move(*parsed);
  }
  Json* object = &document;
  // Walks every key but the last and creates missing objects only when setting: keys a, b with
  // value 1 on {} give {"a":{"b":1}}. The keys must not be empty, since keys.back() is read.
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    auto found = object->find(keys[i]);
    if (found == object->end()) {
      if (!value) return {};
      object = &((*object)[keys[i]] = Json::object());
    } else if (found->is_object()) {
      object = &*found;
    } else {
      return fail(fmt("配置里的 {} 不是对象，未修改", keys[i]));
    }
  }
  const std::string& last = keys.back();
  std::optional<Json> old;
  if (auto found = object->find(last); found != object->end()) old = *found;
  if (!old && !value) return {};
  // Equality ignores key order, so a reordered but equal object stages nothing.
  if (old && value && json_equal(*old, *value)) return {};

  if (value) {
    (*object)[last] = *value;
  } else {
    object->erase(last);
    // Here object is document[keys[0]], dropped once its last member goes.
    if (keys.size() == 2 && object->empty()) document.erase(keys[0]);
  }
  return stage(plan, path, ChangeKind::json, keys, old.value_or(nullptr), json_pretty(document));
}

std::pair<std::string, std::string> block_markers(std::string_view name) {
  return {fmt("<!-- kovra:{} -->", name), fmt("<!-- /kovra:{} -->", name)};
}

namespace {

// Byte offsets into the file's text.
struct BlockSpan {
  std::size_t start = 0;       // the start marker
  std::size_t body_begin = 0;  // just after it
  std::size_t body_end = 0;    // the end marker
  std::size_t end = 0;         // just after the end marker
};

std::optional<BlockSpan> find_block(std::string_view text, std::string_view name) {
  const auto [start_marker, end_marker] = block_markers(name);
  const auto start = text.find(start_marker);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t body_begin = start + start_marker.size();
  // The end marker is searched only after the start marker, so a start marker without a matching
  // end counts as no block.
  const auto body_end = text.find(end_marker, body_begin);
  if (body_end == std::string_view::npos) return std::nullopt;
  return BlockSpan{start, body_begin, body_end, body_end + end_marker.size()};
}

}  // namespace

std::optional<std::string> read_text_block(std::string_view text, std::string_view name) {
  auto span = find_block(text, name);
  if (!span) return std::nullopt;
  // Only line feeds are trimmed, so a carriage return at either end stays in the body.
  std::string_view body = text.substr(span->body_begin, span->body_end - span->body_begin);
  while (starts_with(body, "\n")) body.remove_prefix(1);
  while (ends_with(body, "\n")) body.remove_suffix(1);
  return std::string(body);
}

Result<void> set_text_block(EditPlan& plan, const fs::path& path, std::string_view name,
                            const std::optional<std::string>& body) {
  std::string text = TRY(plan_text(plan, path)).value_or("");
  const std::optional<std::string> current = read_text_block(text, name);
  if (body ? current == *body : !current) return {};

  // An existing block is cut out wherever it stands and the new one is appended at the end, so an
  // updated block moves to the end of the file.
  if (auto span = find_block(text, name)) {
    std::size_t begin = span->start;
    std::size_t end = span->end;
    if (end < text.size() && text[end] == '\n') ++end;
    // The blank line this setter put before the block goes with it.
    if (begin >= 2 && text[begin - 1] == '\n' && text[begin - 2] == '\n') --begin;
    text.erase(begin, end - begin);
  }
  if (body) {
    // An empty file gets the block with no blank line before it; other text first gets a closing
    // line feed, then a blank line.
    if (!text.empty()) {
      if (text.back() != '\n') text += '\n';
      text += '\n';
    }
    const auto [start_marker, end_marker] = block_markers(name);
    text += start_marker + "\n" + *body + "\n" + end_marker + "\n";
  }
  return stage(plan, path, ChangeKind::block, {std::string(name)},
               current ? Json(*current) : Json(nullptr), std::move(text));
}

// Objects must have the same size and each key of a must match in b; arrays compare element by
// element in order; anything else uses ==.
bool json_equal(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, member] : a.items()) {
      auto other = b.find(key);
      if (other == b.end() || !json_equal(member, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!json_equal(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace kovra::doctor
