/*
 * Checks FlagSet through its public calls: options are bound to the fields of an Opts, a command
 * line is parsed, and the status, message, bound variables, leftover arguments or listing text are
 * compared. Parse writes through the pointers given at declaration, so each options object is
 * declared before its FlagSet and outlives it. Table rows get a fresh pair, since values set by
 * one parse would otherwise carry over into the next row.
 */
#include "cmd/dazuzed/flags.h"

#include <gtest/gtest.h>

namespace dazuzed::cmd {
namespace {

struct Opts {
  bool recursive = false, verbose = false, all = false, help = false;
  std::string output, mime;
  // The one default here that is not a zero value, so it is the only one the expected listing
  // prints, as "(default -1)".
  int decimals = -1;
};

// The declaration order is not alphabetical, which lets the Listing test prove the sorting. A
// shorthand of 0 gives an option no one-letter form. The set keeps pointers into o.
void declare(FlagSet& fs, Opts& o) {
  fs.Bool(&o.recursive, "recursive", 'r', "Recursively minify directories");
  fs.Bool(&o.verbose, "verbose", 'v', "Verbose");
  fs.Bool(&o.all, "all", 'a', "All");
  fs.String(&o.output, "output", 'o', "Output");
  fs.String(&o.mime, "mime", 0, "Mimetype");
  fs.Int(&o.decimals, "css-decimals", 0, "Decimals");
  fs.Bool(&o.help, "help", 'h', "Help");
}

struct ParseCase {
  std::vector<std::string_view> args;
  FlagSet::Status status;
  std::string message;  // for errors
};

TEST(FlagSet, Errors) {
  using S = FlagSet::Status;
  // Messages are compared exactly. In "-ro" the boolean r takes no value, so parsing moves on to
  // o, which finds neither trailing text nor a next argument. 2147483648 is one above the largest
  // 32-bit int, so it must be reported as out of range rather than as not an integer.
  const ParseCase cases[] = {
      {{"--foo"}, S::Error, "unknown option --foo"},
      {{"--foo=1"}, S::Error, "unknown option --foo"},
      {{"-x"}, S::Error, "unknown option 'x' in -x"},
      {{"-rx"}, S::Error, "unknown option 'x' in -rx"},
      {{"-r'"}, S::Error, "unknown option '\\'' in -r'"},
      {{"---x"}, S::Error, "bad option syntax: ---x"},
      {{"--=x"}, S::Error, "bad option syntax: --=x"},
      {{"--output"}, S::Error, "option --output needs a value"},
      {{"a", "-o"}, S::Error, "option 'o' in -o needs a value"},
      {{"-ro"}, S::Error, "option 'o' in -ro needs a value"},
      {{"--help"}, S::Help, ""},
      {{"-h"}, S::Help, ""},
      {{"-rh"}, S::Help, ""},
      // A value that does not parse names the option, the value and the reason.
      {{"--css-decimals", "x"}, S::Error, "invalid value \"x\" for --css-decimals: not an integer"},
      {{"--css-decimals=1.5"}, S::Error,
       "invalid value \"1.5\" for --css-decimals: not an integer"},
      {{"--css-decimals=0x10"}, S::Error,
       "invalid value \"0x10\" for --css-decimals: not an integer"},
      {{"--css-decimals=2147483648"}, S::Error,
       "invalid value \"2147483648\" for --css-decimals: out of range"},
      {{"--css-decimals=-99999999999999999999999"}, S::Error,
       "invalid value \"-99999999999999999999999\" for --css-decimals: out of range"},
      {{"--css-decimals="}, S::Error, "invalid value \"\" for --css-decimals: not an integer"},
      {{"--recursive=yes"}, S::Error, "invalid value \"yes\" for --recursive: not true or false"},
      {{"-r=no"}, S::Error, "invalid value \"no\" for -r: not true or false"},
      // The first error wins; nothing after it is looked at.
      {{"--foo", "--help"}, S::Error, "unknown option --foo"},
  };
  for (const ParseCase& c : cases) {
    Opts o;
    FlagSet fs;
    declare(fs, o);
    FlagSet::Result r = fs.Parse(c.args);
    std::string joined;
    for (auto a : c.args) joined += std::string(a) + " ";
    EXPECT_EQ(r.status, c.status) << joined;
    // Also holds Help rows to an empty message.
    EXPECT_EQ(r.message, c.message) << joined;
  }
}

TEST(FlagSet, Values) {
  Opts o;
  FlagSet fs;
  declare(fs, o);
  // "-2" directly follows an option that needs a value, so it is consumed as that value despite
  // its dash. A lone "-" and an empty string are plain arguments. "--" itself is dropped, and the
  // two words after it reach Args() unparsed.
  std::vector<std::string_view> args = {"a.css", "-rv", "--output=out/", "b.css", "--mime",
                                        "text/css", "--css-decimals", "-2", "-", "", "--",
                                        "--verbose", "-r"};
  ASSERT_EQ(fs.Parse(args).status, FlagSet::Status::OK);
  EXPECT_TRUE(o.recursive);
  EXPECT_TRUE(o.verbose);
  EXPECT_FALSE(o.all);
  EXPECT_EQ(o.output, "out/");
  EXPECT_EQ(o.mime, "text/css");
  EXPECT_EQ(o.decimals, -2);
  EXPECT_EQ(fs.Args(), (std::vector<std::string>{"a.css", "b.css", "-", "", "--verbose", "-r"}));
}

TEST(FlagSet, ShortValueForms) {
  struct Case {
    std::vector<std::string_view> args;
    std::string output;
    bool recursive;
  };
  // In "-rox", r is set and o takes the rest, "x". In "-o=a=b" only the first "=" separates,
  // leaving "a=b".
  const Case cases[] = {
      {{"-o", "x"}, "x", false},
      {{"-ox"}, "x", false},
      {{"-o=x"}, "x", false},
      {{"-rox"}, "x", true},
      {{"-ro", "x"}, "x", true},
      {{"-o", "-r"}, "-r", false},  // a value is taken as it is, even when it looks like an option
      {{"--output", "--recursive"}, "--recursive", false},
      {{"--output="}, "", false},
      {{"-r=false", "-o=a=b"}, "a=b", false},
  };
  for (const Case& c : cases) {
    Opts o;
    FlagSet fs;
    declare(fs, o);
    // The labels read args[0], so every row needs at least one argument.
    ASSERT_EQ(fs.Parse(c.args).status, FlagSet::Status::OK) << c.args[0];
    EXPECT_EQ(o.output, c.output) << c.args[0];
    EXPECT_EQ(o.recursive, c.recursive) << c.args[0];
    EXPECT_TRUE(fs.Args().empty()) << c.args[0];
  }
}

TEST(FlagSet, BoolValues) {
  for (std::string_view v : {"1", "t", "T", "TRUE", "true", "True"}) {
    Opts o;
    FlagSet fs;
    declare(fs, o);
    // The view in args points into this string, which must stay alive until Parse returns.
    std::string arg = "--verbose=" + std::string(v);
    std::vector<std::string_view> args = {arg};
    ASSERT_EQ(fs.Parse(args).status, FlagSet::Status::OK) << v;
    EXPECT_TRUE(o.verbose) << v;
  }
  for (std::string_view v : {"0", "f", "F", "FALSE", "false", "False"}) {
    Opts o;
    // Starts true so that a parse which stored nothing would fail the check below.
    o.verbose = true;
    FlagSet fs;
    declare(fs, o);
    std::string arg = "--verbose=" + std::string(v);
    std::vector<std::string_view> args = {arg};
    ASSERT_EQ(fs.Parse(args).status, FlagSet::Status::OK) << v;
    EXPECT_FALSE(o.verbose) << v;
  }
}

TEST(FlagSet, Listing) {
  Opts o;
  FlagSet fs;
  declare(fs, o);
  // No group was opened, so no title appears, and the default width is wide enough that nothing
  // wraps. The widest entry, "--css-decimals int", sets the help column for all rows.
  EXPECT_EQ(fs.Listing(),
            "  -a, --all                All\n"
            "      --css-decimals int   Decimals (default -1)\n"
            "  -h, --help               Help\n"
            "      --mime string        Mimetype\n"
            "  -o, --output string      Output\n"
            "  -r, --recursive          Recursively minify directories\n"
            "  -v, --verbose            Verbose\n");
}

// Groups in declaration order, names sorted within each; help texts wrapped at the width with
// continuation lines in the help column; a repeatable option collects every value.
TEST(FlagSet, GroupsWrappingAndRepeats) {
  bool b = false, c = false;
  std::vector<std::string> ex;
  FlagSet fs;
  // Declared before the first Group call, so it is listed first and without a title.
  fs.Bool(&b, "zeta", 'z', "Ungrouped options come first");
  fs.Group("Files");
  fs.Strings(&ex, "exclude", 0, "Leave out what matches this pattern, may be given more than once");
  fs.Group("Modes");
  fs.Bool(&c, "check", 0, "Check");
  // The exclude entry takes 6 + 16 characters plus 3 spaces, so help starts after 25 columns and
  // 15 remain. "pattern, may be" fills them exactly, while "Ungrouped options" needs 17 and
  // breaks. All groups share that column.
  EXPECT_EQ(fs.Listing(40),
            "  -z, --zeta             Ungrouped\n"
            "                         options come\n"
            "                         first\n"
            "\n"
            "Files:\n"
            "      --exclude string   Leave out what\n"
            "                         matches this\n"
            "                         pattern, may be\n"
            "                         given more than\n"
            "                         once\n"
            "\n"
            "Modes:\n"
            "      --check            Check\n");
  // Each occurrence takes one value only, so "x" after "a" is a plain argument.
  std::vector<std::string_view> args = {"--exclude", "a", "x", "--exclude=b"};
  ASSERT_EQ(fs.Parse(args).status, FlagSet::Status::OK);
  EXPECT_EQ(ex, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(fs.Args(), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace dazuzed::cmd
