#include "cmd/dazuzed/flags.h"

#include <algorithm>
#include <cstdio>
#include <limits>


namespace dazuzed::cmd {

void FlagSet::add(Flag f) { flags_.push_back(std::move(f)); }

void FlagSet::Bool(bool* p, std::string name, char shorthand, std::string help) {
  add({std::move(name), shorthand, std::move(help), Kind::Bool, p, *p ? "true" : ""});
}

void FlagSet::String(std::string* p, std::string name, char shorthand, std::string help) {
  add({std::move(name), shorthand, std::move(help), Kind::String, p, *p});
}

void FlagSet::Int(int* p, std::string name, char shorthand, std::string help) {
  add({std::move(name), shorthand, std::move(help), Kind::Int, p,
       *p == 0 ? std::string() : std::to_string(*p)});
}

FlagSet::Flag* FlagSet::find(std::string_view name) {
  for (Flag& f : flags_)
    if (f.name == name) return &f;
  return nullptr;
}

FlagSet::Flag* FlagSet::findShort(char c) {
  for (Flag& f : flags_)
    if (f.shorthand != 0 && f.shorthand == c) return &f;
  return nullptr;
}

namespace {

bool parseBool(std::string_view s, bool& v) {
  static constexpr std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view no[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view y : yes)
    if (s == y) return v = true, true;
  for (std::string_view n : no)
    if (s == n) return v = false, true;
  return false;
}

// An optionally signed decimal integer in the range of int.
bool parseInt(std::string_view s, int& v) {
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return false;
  long long n = 0;
  for (; i < s.size(); i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
    if (n > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (neg) n = -n;
  if (n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min()) return false;
  v = static_cast<int>(n);
  return true;
}

// A letter in single quotes, escaped when it is not printable.
std::string quoteChar(char c) {
  if (c == '\'' || c == '\\') return std::string("'\\") + c + "'";
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "'\\x%02x'", u);
  return buf;
}

}  // namespace

bool FlagSet::set(Flag& f, std::string_view value) {
  switch (f.kind) {
    case Kind::Bool:
      return parseBool(value, *static_cast<bool*>(f.p));
    case Kind::String:
      *static_cast<std::string*>(f.p) = std::string(value);
      return true;
    case Kind::Int:
      return parseInt(value, *static_cast<int*>(f.p));
  }
  return false;
}

FlagSet::Result FlagSet::Parse(std::span<const std::string_view> args) {
  args_.clear();
  size_t i = 0;
  while (i < args.size()) {
    std::string_view s = args[i++];
    if (s.size() < 2 || s[0] != '-') {
      args_.emplace_back(s);  // also "-" and the empty argument
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {  // "--" ends the options
        for (; i < args.size(); i++) args_.emplace_back(args[i]);
        break;
      }
      std::string_view name = s.substr(2);
      if (name[0] == '-' || name[0] == '=') return {Status::Error, "bad flag syntax: " + std::string(s)};
      std::string_view value;
      bool joined = false;
      if (size_t eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        joined = true;
      }
      Flag* f = find(name);
      if (f == nullptr) {
        if (name == "help") return {Status::Help, {}};
        return {Status::Error, "unknown flag: --" + std::string(name)};
      }
      if (!joined) {
        if (f->kind == Kind::Bool) {
          value = "true";
        } else if (i < args.size()) {
          value = args[i++];
        } else {
          return {Status::Error, "flag needs an argument: " + std::string(s)};
        }
      }
      if (!set(*f, value)) return {Status::BadValue, {}};
      continue;
    }
    // A group of one-letter options; a letter that takes a value takes the rest of the group.
    std::string_view group = s.substr(1);
    for (size_t j = 0; j < group.size(); j++) {
      char c = group[j];
      Flag* f = findShort(c);
      if (f == nullptr) {
        if (c == 'h') return {Status::Help, {}};
        return {Status::Error,
                "unknown shorthand flag: " + quoteChar(c) + " in -" + std::string(group)};
      }
      std::string_view rest = group.substr(j + 1);
      std::string_view value;
      if (rest.size() > 1 && rest[0] == '=') {
        value = rest.substr(1);
        j = group.size();
      } else if (f->kind == Kind::Bool) {
        value = "true";
      } else if (!rest.empty()) {
        value = rest;
        j = group.size();
      } else if (i < args.size()) {
        value = args[i++];
      } else {
        return {Status::Error, "flag needs an argument: " + quoteChar(c) + " in -" + std::string(group)};
      }
      if (!set(*f, value)) return {Status::BadValue, {}};
    }
  }
  return {};
}

std::string FlagSet::Listing() const {
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });

  std::vector<std::string> left;
  size_t width = 0;
  for (const Flag* f : sorted) {
    std::string l = f->shorthand ? std::string("  -") + f->shorthand + ", --" + f->name
                                 : "      --" + f->name;
    if (f->kind == Kind::String) l += " string";
    if (f->kind == Kind::Int) l += " int";
    width = std::max(width, l.size());
    left.push_back(std::move(l));
  }
  std::string out;
  for (size_t k = 0; k < sorted.size(); k++) {
    out += left[k];
    out.append(width + 3 - left[k].size(), ' ');
    out += sorted[k]->help;
    if (!sorted[k]->defValue.empty()) out += " (default " + sorted[k]->defValue + ")";
    out += '\n';
  }
  return out;
}

std::string UsageText(std::string_view program, const FlagSet& flags) {
  std::string out = "Usage: " + std::string(program) + " [options] [input]\n\nOptions:\n";
  out += flags.Listing();
  out += "\nInput:\n  Files or directories, leave blank to use stdin\n";
  out +=
      "\nOutput:\n"
      "  An output directory mirrors the inputs below it; input files outside the working\n"
      "  directory are mirrored by their path below the deepest directory holding them all.\n"
      "  An output naming an input minifies it in place. A file is replaced only once its\n"
      "  whole output has been written.\n";
  return out;
}

}  // namespace dazuzed::cmd
