#pragma once
// The program-wide settings: filled once by the option parser before anything else runs and only
// read afterwards, also by concurrently running tasks.

#include <memory>
#include <string>
#include <vector>

#include "languages/languages.h"

namespace re2 {
class RE2;
}

namespace dazuzed::cmd {

// The options of the language minifiers, copied into the minifier objects when the registry is
// built.
using MinifierSettings = languages::Options;

struct Settings {
  std::string output;    // a file, or a directory when it ends in "/"; empty is standard output
  std::string mimetype;  // for every task; empty means resolved later
  std::string filetype;
  std::string match;
  std::vector<std::string> exclude;  // --exclude patterns, as given
  bool recursive = false;
  bool hidden = false;
  bool list = false;
  bool verbose = false;
  bool quiet = false;  // nothing but errors
  bool help = false;
  bool watch = false;
  bool update = false;
  bool version = false;
  std::string siteurl;
  std::shared_ptr<const re2::RE2> pattern;  // compiled from match; null when match is empty
  std::vector<std::shared_ptr<const re2::RE2>> excludes;  // compiled from exclude
  MinifierSettings minifiers;
};

}  // namespace dazuzed::cmd
