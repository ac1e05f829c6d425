#pragma once
// A GNU-style option parser: long options "--name" with the value joined by "=" or in the next
// argument, one-letter forms "-x" that can be grouped ("-rv"), a trailing value joined to a
// letter ("-ofile", "-o=file"), options mixed with arguments and "--" ending them. Booleans given
// alone are true; "--name=false" sets false. Every error names the option and the problem.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dazuzed::cmd {

class FlagSet {
 public:
  // Each option writes straight into *p; its current value is the default shown in the listing.
  void Bool(bool* p, std::string name, char shorthand, std::string help);
  void String(std::string* p, std::string name, char shorthand, std::string help);
  void Int(int* p, std::string name, char shorthand, std::string help);
  // An option that may be given several times; each value is appended.
  void Strings(std::vector<std::string>* p, std::string name, char shorthand, std::string help);
  // The options declared from now on are listed under this title.
  void Group(std::string title) { groups_.push_back(std::move(title)); }

  enum class Status {
    OK,
    Help,   // --help or -h: show the usage text
    Error,  // a malformed command line or a value that does not parse: show the message
  };
  struct Result {
    Status status = Status::OK;
    std::string message;  // for Status::Error, without a line feed
  };

  // args excludes the program name. Arguments that are not options, in order, go to Args().
  Result Parse(std::span<const std::string_view> args);
  const std::vector<std::string>& Args() const { return args_; }

  // The options group by group in declaration order, sorted by long name within a group, help
  // texts aligned in one column and wrapped at width columns.
  std::string Listing(size_t width = 100) const;

 private:
  enum class Kind { Bool, String, Int, Strings };
  struct Flag {
    std::string name;
    char shorthand = 0;  // 0 when there is no one-letter form
    std::string help;
    Kind kind;
    void* p;
    std::string defValue;  // text of the default; empty when it is the type's zero value
    size_t group = 0;      // index into groups_ + 1; 0 for none
  };

  Flag* find(std::string_view name);
  Flag* findShort(char c);
  void add(Flag f);
  // Empty on success, else why the value does not do.
  static std::string set(Flag& f, std::string_view value);

  std::vector<Flag> flags_;
  std::vector<std::string> groups_;
  std::vector<std::string> args_;
};

// The usage text around the listing, with the program's invocation name.
std::string UsageText(std::string_view program, const FlagSet& flags);

}  // namespace dazuzed::cmd
