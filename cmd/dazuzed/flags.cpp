/*
 * Parses command lines into variables the caller owns and builds the help text from the same table
 * of options. Each option is registered with a pointer to its variable, whose value at that moment
 * is shown as the default. Parse then looks up long names and single letters, converts values
 * through set and writes them straight to those variables, collecting other arguments in args_. It
 * stops at the first error or request for help, and what was set before that stays set.
 */
#include "cmd/dazuzed/flags.h"

#include <algorithm>
#include <cstdio>
#include <limits>


namespace dazuzed::cmd {

// The option joins the group opened last: 0 means none was open yet, and g means the heading
// groups_[g - 1]. Registration order relative to the groups therefore decides where Listing prints
// it.
void FlagSet::add(Flag f) {
  f.group = groups_.size();
  flags_.push_back(std::move(f));
}

void FlagSet::Strings(std::vector<std::string>* p, std::string name, char shorthand,
                      std::string help) {
  add({std::move(name), shorthand, std::move(help), Kind::Strings, p, ""});
}

// The default is copied as text now, so the variable must already hold it, and later parsing does
// not change the help. False, like 0 and the empty string, gives an empty text, which Listing
// leaves out.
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

// A shorthand of 0 marks an option with only a long name, so it must not match a NUL character.
FlagSet::Flag* FlagSet::findShort(char c) {
  for (Flag& f : flags_)
    if (f.shorthand != 0 && f.shorthand == c) return &f;
  return nullptr;
}

namespace {

// Leaves v alone when the word is not recognised, so a bad value does not disturb the default.
bool parseBool(std::string_view s, bool& v) {
  static constexpr std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view no[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view y : yes)
    if (s == y) return v = true, true;
  for (std::string_view n : no)
    if (s == n) return v = false, true;
  return false;
}

// An optionally signed decimal integer in the range of int; the reason when it is not one.
std::string parseInt(std::string_view s, int& v) {
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return "not an integer";
  long long n = 0;
  bool big = false;
  for (; i < s.size(); i++) {
    if (s[i] < '0' || s[i] > '9') return "not an integer";
    // Once the number is too big it stops growing, so n cannot overflow, but the remaining digits
    // are still checked: "99999999999x" is "not an integer", not "out of range".
    if (!big) n = n * 10 + (s[i] - '0');
    // The limit is one above the largest int because the sign is applied later: "-2147483648"
    // passes here and fits, while "2147483648" passes here and fails the range check below.
    if (n > static_cast<long long>(std::numeric_limits<int>::max()) + 1) big = true;
  }
  if (neg) n = -n;
  if (big || n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min())
    return "out of range";
  v = static_cast<int>(n);
  return {};
}

// A letter in single quotes, escaped when it is not printable.
std::string quoteChar(char c) {
  if (c == '\'' || c == '\\') return std::string("'\\") + c + "'";
  // Unsigned, so that a byte such as 0xC3 prints as '\xc3' and is not sign-extended to eight
  // digits. The result then takes six characters and a NUL, within buf.
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "'\\x%02x'", u);
  return buf;
}

}  // namespace

// Returns an empty string on success, else the reason. The cast relies on kind matching the type
// of p, which the typed registration methods ensure. Strings appends, so a repeated option
// accumulates; for the other kinds the last value wins.
std::string FlagSet::set(Flag& f, std::string_view value) {
  switch (f.kind) {
    case Kind::Bool:
      if (!parseBool(value, *static_cast<bool*>(f.p))) return "not true or false";
      return {};
    case Kind::String:
      *static_cast<std::string*>(f.p) = std::string(value);
      return {};
    case Kind::Strings:
      static_cast<std::vector<std::string>*>(f.p)->emplace_back(value);
      return {};
    case Kind::Int:
      return parseInt(value, *static_cast<int*>(f.p));
  }
  return {};
}

namespace {

FlagSet::Result badValue(std::string_view option, std::string_view value, const std::string& why) {
  return {FlagSet::Status::Error,
          "invalid value \"" + std::string(value) + "\" for " + std::string(option) + ": " + why};
}

}  // namespace

// Options and inputs may be mixed in any order. Positional arguments start afresh on each call,
// but the variables behind the options are not reset.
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
      // The name has at least one character here, since a bare "--" was handled above. This turns
      // away "---x" and "--=x".
      if (name[0] == '-' || name[0] == '=') return {Status::Error, "bad option syntax: " + std::string(s)};
      std::string_view value;
      bool joined = false;
      // Splits at the first "=", so the value may contain more of them: "--exclude=a=b" gives
      // "a=b". An empty value, as in "--name=", still counts as given.
      if (size_t eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        joined = true;
      }
      Flag* f = find(name);
      if (f == nullptr) return {Status::Error, "unknown option --" + std::string(name)};
      // Answered before any value is set or later arguments are looked at. With a joined value,
      // help is treated as an ordinary option.
      if (f->name == "help" && !joined) return {Status::Help, {}};
      if (!joined) {
        // A Bool never takes the next argument, so in "--name src" the word src stays an input;
        // turning one off needs "--name=false".
        if (f->kind == Kind::Bool) {
          value = "true";
        } else if (i < args.size()) {
          // Taken whatever it looks like, even with a leading dash, so that "-" can be a value.
          value = args[i++];
        } else {
          return {Status::Error, "option " + std::string(s) + " needs a value"};
        }
      }
      if (std::string why = set(*f, value); !why.empty())
        return badValue("--" + std::string(name), value, why);
      continue;
    }
    // A group of one-letter options; a letter that takes a value takes the rest of the group.
    std::string_view group = s.substr(1);
    // With r a Bool and o a String, "-rodist" sets r, then gives o the value "dist"; "-ro dist"
    // does the same with the next argument. Setting j to the group's size ends the loop once the
    // rest has been used as a value.
    for (size_t j = 0; j < group.size(); j++) {
      char c = group[j];
      Flag* f = findShort(c);
      if (f == nullptr)
        return {Status::Error, "unknown option " + quoteChar(c) + " in -" + std::string(group)};
      if (f->name == "help") return {Status::Help, {}};
      std::string_view rest = group.substr(j + 1);
      std::string_view value;
      // Tested before the Bool case so that "-r=false" works; otherwise "=" would be looked up as
      // the next letter.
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
        return {Status::Error, "option " + quoteChar(c) + " in -" + std::string(group) + " needs a value"};
      }
      if (std::string why = set(*f, value); !why.empty())
        return badValue(std::string("-") + c, value, why);
    }
  }
  return {};
}

std::string FlagSet::Listing(size_t width) const {
  auto leftOf = [](const Flag& f) {
    std::string l = f.shorthand ? std::string("  -") + f.shorthand + ", --" + f.name
                                : "      --" + f.name;
    if (f.kind == Kind::String || f.kind == Kind::Strings) l += " string";
    if (f.kind == Kind::Int) l += " int";
    return l;
  };
  size_t column = 0;
  // The help column starts three spaces after the widest left part: "      --exclude string" is 22
  // characters, which puts it at 25 if nothing is wider. Measured over all groups, so that they
  // line up.
  for (const Flag& f : flags_) column = std::max(column, leftOf(f).size() + 3);

  std::string out;
  // One pass more than there are groups, as group 0 holds the options without a heading.
  for (size_t g = 0; g <= groups_.size(); g++) {
    // Sorting pointers leaves flags_ itself in registration order.
    std::vector<const Flag*> sorted;
    for (const Flag& f : flags_)
      if (f.group == g) sorted.push_back(&f);
    if (sorted.empty()) continue;
    std::sort(sorted.begin(), sorted.end(),
              [](const Flag* a, const Flag* b) { return a->name < b->name; });
    if (!out.empty()) out += '\n';
    if (g > 0) out += groups_[g - 1] + ":\n";
    for (const Flag* f : sorted) {
      std::string line = leftOf(*f);
      line.append(column - line.size(), ' ');
      std::string help = f->help;
      if (!f->defValue.empty()) help += " (default " + f->defValue + ")";
      // Words wrapped at the width, continuation lines starting in the help column.
      size_t lineStart = 0, i = 0;
      while (i < help.size()) {
        size_t end = help.find(' ', i);
        if (end == std::string::npos) end = help.size();
        const size_t word = end - i;
        // True while the current line holds only its left part or indent. Its first word then gets
        // no space before it and is never wrapped, so a word longer than the width overflows and
        // does not produce empty lines.
        const bool first = line.size() - lineStart == column;
        // The 1 is the space before the word: at width 80, a line of 75 takes a word of four
        // letters, and a line of 76 wraps.
        if (!first && line.size() - lineStart + 1 + word > width) {
          line += '\n';
          lineStart = line.size();
          line.append(column, ' ');
        } else if (!first) {
          line += ' ';
        }
        line.append(help, i, word);
        i = end + 1;
      }
      out += line + '\n';
    }
  }
  return out;
}

// Only the option list comes from flags, so the options must be registered before this is called;
// program appears in the first line, while the examples are fixed text.
std::string UsageText(std::string_view program, const FlagSet& flags) {
  std::string out = "Usage: " + std::string(program) +
                    " [options] [input ...]\n"
                    "Minifies CSS, HTML, JavaScript, JSON, SVG and XML.\n\n";
  out += flags.Listing();
  out +=
      "\nInput:\n"
      "  Files or directories; \"-\" or none for standard input. Pipes and /dev/stdin work too.\n"
      "\nOutput:\n"
      "  An output directory (ending in \"/\", or existing) mirrors the inputs below it; input files\n"
      "  outside the working directory are mirrored by their path below the deepest directory\n"
      "  holding them all. An output file, or standard output (\"-\" or none), gets all inputs\n"
      "  concatenated. An output naming an input minifies it in place. A file is replaced only\n"
      "  once its whole output has been written.\n"
      "\nExamples:\n"
      "  dazuzed -r src/ -o dist/              minify a tree into dist/\n"
      "  dazuzed -r --exclude '^vendor$' src/ -o dist/\n"
      "                                        the same, leaving out directories named vendor\n"
      "  dazuzed style.css -o style.css        minify a file in place\n"
      "  dazuzed a.js b.js -o all.js           concatenate and minify\n"
      "  dazuzed --type html - < page.html     from standard input to standard output\n"
      "  dazuzed -w -r src/ -o dist/           minify again whenever a source changes\n"
      "\nExit status: 0 on success, 1 when a file could not be minified, 2 for a bad command line.\n";
  return out;
}

}  // namespace dazuzed::cmd
