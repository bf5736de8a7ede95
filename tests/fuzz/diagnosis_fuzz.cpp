// The local diagnosis on any pasted text, on a made-up machine. The findings follow the rules'
// order, each title at most once; every row is filled with valid UTF-8, offers only a fix of the
// registry (with the machine's path or proxy as its one parameter) and only a known page; the
// machine is asked only for what a matched rule needs, at most once. A blank text has no finding;
// upper-case ASCII letters match as lower-case ones; joining two texts keeps every rule either of
// them matched. Never a crash or a hang.
//
// Input: four control bytes (what the machine has, where to cut the text), then the text.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "doctor/diagnosis_rules.h"
#include "doctor/fix_ids.h"
#include "fuzz_check.h"

namespace kovra::doctor {
namespace {

// Every title a rule can give, with the rule's place in the order.
struct Title {
  std::string_view title;
  int rule;
};
constexpr Title kTitles[] = {
    {"Codex 沙盒初始化失败", 1},
    {"Codex MCP 启动超时", 2},
    {"Claude Code MCP 超时", 2},
    {"找不到 Git Bash", 3},
    {"证书校验失败", 4},
    {"输出超过上限", 5},
    {"代理连不上", 6},
    {"连接中断", 7},
    {"断线后多重试几次", 7},
    {"Codex 重连次数用完", 7},
    {"模型满载", 8},
    {"Codex 文件夹权限异常", 9},
    {"当心盗号", 10},
    {"域名解析失败", 11},
    {"密钥无效", 12},
    {"模型不可用", 13},
    {"Claude 模型走错接口", 14},
    {"额度不足或被限流", 15},
    {"服务端繁忙", 16},
    {"更新导致的问题", 17},
};

int rule_of(std::string_view title) {
  for (const Title& t : kTitles) {
    if (t.title == title) return t.rule;
  }
  FUZZ_CHECK(!"a title of no rule");
  return 0;
}

const char* const kBash = "C:\\Program Files\\Git\\bin\\bash.exe";
const char* const kProxy = "http://127.0.0.1:7890";

// A machine that has Git Bash, a proxy and a custom Codex provider as the control byte says,
// and counts the questions.
struct FakeMachine {
  explicit FakeMachine(std::uint8_t has) : has(has) {}
  DiagnosisMachine machine() {
    return DiagnosisMachine{
        [this]() -> std::optional<std::string> {
          ++bash_asked;
          if (has & 1) return kBash;
          return std::nullopt;
        },
        [this]() -> std::optional<std::string> {
          ++proxy_asked;
          if (has & 2) return kProxy;
          return std::nullopt;
        },
        [this] {
          ++provider_asked;
          return (has & 4) != 0;
        },
        "api.kovra.example",
    };
  }
  std::uint8_t has;
  int bash_asked = 0, proxy_asked = 0, provider_asked = 0;
};

bool filled(const std::string& text) { return !text.empty() && is_valid_utf8(text); }

const Diagnosis* find_title(const std::vector<Diagnosis>& found, std::string_view title) {
  for (const Diagnosis& d : found) {
    if (d.title == title) return &d;
  }
  return nullptr;
}

std::vector<Diagnosis> checked_diagnosis(std::string_view text, std::uint8_t has) {
  FakeMachine fake(has);
  std::vector<Diagnosis> found = match_diagnosis_rules(text, fake.machine());

  std::set<std::string> titles;
  int last_rule = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Diagnosis& d = found[i];
    FUZZ_CHECK(filled(d.title) && filled(d.cause));
    FUZZ_CHECK(titles.insert(d.title).second);
    const int rule = rule_of(d.title);
    FUZZ_CHECK(rule >= last_rule);
    // Only rule 7 gives two findings: "连接中断" and then one about reconnecting.
    if (rule == last_rule) {
      FUZZ_CHECK(rule == 7 && i > 0 && found[i - 1].title == "连接中断");
      FUZZ_CHECK(d.title != "连接中断");
    }
    last_rule = rule;
    if (d.fix) {
      FUZZ_CHECK(is_fix_id(d.fix->id) && filled(d.fix->label));
      if (d.fix->id == "claude_git_bash") {
        FUZZ_CHECK(d.fix->params == Json({{"path", kBash}}));
      } else if (d.fix->id == "codex_proxy") {
        FUZZ_CHECK(d.fix->params == Json({{"url", kProxy}}));
      } else {
        FUZZ_CHECK(d.fix->params.is_null());
      }
    }
    if (d.open) {
      FUZZ_CHECK(*d.open == "import" || *d.open == "proxy" || *d.open == "install" ||
                 *d.open == "version");
    }
  }

  // The machine is asked only by a rule that matched, once, and its answer picks the variant.
  const Diagnosis* bash = find_title(found, "找不到 Git Bash");
  FUZZ_CHECK(fake.bash_asked == (bash ? 1 : 0));
  if (bash) FUZZ_CHECK(bash->fix.has_value() == ((has & 1) != 0));
  const Diagnosis* dropped = find_title(found, "连接中断");
  FUZZ_CHECK(fake.proxy_asked == (dropped ? 1 : 0));
  if (dropped) FUZZ_CHECK(dropped->fix.has_value() == ((has & 2) != 0));
  const bool more_retries = find_title(found, "断线后多重试几次") != nullptr;
  const bool used_up = find_title(found, "Codex 重连次数用完") != nullptr;
  FUZZ_CHECK(fake.provider_asked == (more_retries || used_up ? 1 : 0));
  if (more_retries || used_up) FUZZ_CHECK(more_retries == ((has & 4) != 0));

  if (trim_unicode(text).empty()) FUZZ_CHECK(found.empty());
  return found;
}

std::set<int> rules_of(const std::vector<Diagnosis>& found) {
  std::set<int> rules;
  for (const Diagnosis& d : found) rules.insert(rule_of(d.title));
  return rules;
}

bool same_rows(const std::vector<Diagnosis>& a, const std::vector<Diagnosis>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].title != b[i].title || a[i].cause != b[i].cause || a[i].open != b[i].open) {
      return false;
    }
    if (a[i].fix.has_value() != b[i].fix.has_value()) return false;
    if (a[i].fix && (a[i].fix->id != b[i].fix->id || a[i].fix->params != b[i].fix->params)) {
      return false;
    }
  }
  return true;
}

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace
}  // namespace kovra::doctor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra::doctor;
  const kovra::fuzz::Input input(data, size);
  if (!input.complete()) return 0;
  const std::string_view text = input.text();
  const std::uint8_t has = input.control(0);

  const std::vector<Diagnosis> found = checked_diagnosis(text, has);
  FUZZ_CHECK(same_rows(checked_diagnosis(ascii_upper(text), has), found));

  // Two texts pasted one after the other keep every rule either matched alone.
  const std::size_t cut = text.size() * input.control(1) / 256;
  const std::string_view first = text.substr(0, cut);
  const std::string_view second = text.substr(cut);
  const std::set<int> joined =
      rules_of(checked_diagnosis(std::string(first) + "\n" + std::string(second), has));
  for (const auto* part : {&first, &second}) {
    for (int rule : rules_of(checked_diagnosis(*part, has))) FUZZ_CHECK(joined.count(rule) == 1);
  }
  return 0;
}
