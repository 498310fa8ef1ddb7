// `attributes N`: every attribute of box N and of its Jitter object as the rows
// of a Markdown table (what `attrinfo` knows, read as a patch author reads
// it), and `messages N`: the messages a patch can send the box. The
// reference in docs/reference.md is made from their output
// (scripts/reference.sh), and a host test keeps the two in step.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "scheduler.h"
#include "script.h"
#include "tz_host_control.h"
#include "tz_max.h"

namespace {

std::string attr_text(const tzhost_api::AttributeInfo& info, const std::string& key) {
  for (const auto& kv : info.attrs)
    if (kv.first == key) return kv.second;
  return std::string();
}

// The words of an attribute-attribute's text: blanks separate them, a
// double-quoted run is one word.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (text[i] == '"') {
      size_t end = text.find('"', i + 1);
      if (end == std::string::npos) end = text.size();
      word = text.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      size_t end = text.find(' ', i);
      if (end == std::string::npos) end = text.size();
      word = text.substr(i, end - i);
      i = end;
    }
    words.push_back(word);
  }
  return words;
}

std::string unquoted(const std::string& text) {
  std::vector<std::string> words = split_words(text);
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
  return out;
}

// A table cell: a `|` would end the cell.
std::string cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string value_text(const t_atom& a) {
  switch (a.a_type) {
    case A_LONG: return std::to_string(static_cast<long long>(a.a_w.w_long));
    case A_FLOAT: return tzhost::format_float(static_cast<double>(a.a_w.w_float));
    case A_SYM: {
      std::string s = a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
      return s.empty() || s.find(' ') != std::string::npos ? "\"" + s + "\"" : s;
    }
    default: return "?";
  }
}

std::string range_text(const tzhost_api::AttributeInfo& info) {
  if (!info.clip_min && !info.clip_max) return std::string();
  return (info.clip_min ? tzhost::format_float(info.min) : std::string()) + " .. " +
         (info.clip_max ? tzhost::format_float(info.max) : std::string());
}

// What a patch may send: menu entries by index (only those the clip lets
// through), the toggle's two values, the symbols of a symbol menu, or the
// clip range. Entries are separated by "; " since labels hold commas.
std::string values_text(const tzhost_api::AttributeInfo& info) {
  const std::string style = attr_text(info, "style");
  const std::vector<std::string> labels = split_words(attr_text(info, "enumvals"));
  if (style == "onoff") return "0 off; 1 on";
  if (style == "enum" && !labels.empty()) {
    std::string out;
    for (size_t i = 0; i < labels.size(); ++i) out += (i ? "; " : "") + labels[i];
    return out;
  }
  if (style == "enumindex" && !labels.empty()) {
    std::string out;
    for (size_t i = 0; i < labels.size(); ++i) {
      const double index = static_cast<double>(i);
      if ((info.clip_min && index < info.min) || (info.clip_max && index > info.max)) continue;
      out += (out.empty() ? "" : "; ") + std::to_string(i) + " " + labels[i];
    }
    return out;
  }
  return range_text(info);
}

std::string access_text(const tzhost_api::BoxAttribute& a) {
  std::string out;
  if (a.info.flags & ATTR_SET_OPAQUE) out = "read-only";
  else if (a.info.flags & ATTR_SET_OPAQUE_USER) out = "not by message";
  else out = "settable";
  if (attr_text(a.info, "invisible") == "1") out += ", hidden";
  if (attr_text(a.info, "basic") == "1") out += ", basic";
  return out;
}

bool cmd_attributes(tzhost::Context&, const std::vector<tzhost::Word>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "tzhost: usage: attributes N\n");
    return false;
  }
  t_object* x = tzhost::box_by_number(args[0], "attributes");
  if (!x) return false;
  std::printf("| attribute | class | label | type | values | default | access | category |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const tzhost_api::BoxAttribute& a : tzhost_api::box_attributes(x)) {
    std::string type = a.info.type + (a.info.size > 1 ? " x " + std::to_string(a.info.size) : "");
    std::string value;
    for (size_t i = 0; i < a.value.size(); ++i) value += (i ? " " : "") + value_text(a.value[i]);
    if (!a.readable) value = "(not readable)";
    std::printf("| `%s` | %s | %s | %s | %s | %s | %s | %s |\n", a.info.name.c_str(),
                a.of_jitter_object ? "Jitter" : "box", cell(unquoted(attr_text(a.info, "label"))).c_str(),
                type.c_str(), cell(values_text(a.info)).c_str(), cell(value).c_str(), access_text(a).c_str(),
                cell(unquoted(attr_text(a.info, "category"))).c_str());
  }
  std::fflush(stdout);
  return true;
}

bool cmd_messages(tzhost::Context&, const std::vector<tzhost::Word>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "tzhost: usage: messages N\n");
    return false;
  }
  t_object* x = tzhost::box_by_number(args[0], "messages");
  if (!x) return false;
  std::set<std::string> attribute_words;
  for (const tzhost_api::BoxAttribute& a : tzhost_api::box_attributes(x)) {
    attribute_words.insert(a.info.name);
    attribute_words.insert("get" + a.info.name);
  }
  std::string line = "#" + std::to_string(args[0].i) + " messages:";
  for (const std::string& name : tzhost_api::box_message_names(x))
    if (!attribute_words.count(name)) line += " " + name;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return true;
}

TZHOST_COMMAND("attributes",
               "attributes N              print every attribute of box N and its Jitter object as a Markdown table: "
               "label, type, values, value now, access, category",
               cmd_attributes, false);
TZHOST_COMMAND("messages", "messages N                print the messages (not attributes) a patch can send box N",
               cmd_messages, false);

}  // namespace
