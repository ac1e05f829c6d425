// Application identifiers and semantic versions: their form and their order.
#include <string>
#include <string_view>

#include "cmd/dazuzed/update_internal.h"

namespace dazuzed::cmd::update {

using namespace detail;

namespace {

struct ParsedVersion {
  std::string_view core[3];
  std::vector<std::string_view> pre;
};

// The parts put in out are views into v, so the caller's text must outlive them. Build metadata is
// checked, then dropped: 1.2.3-rc.1+b5 yields core 1, 2, 3 and pre rc, 1.
bool parseVersion(std::string_view v, ParsedVersion& out) {
  // The plus is cut off before the dash is sought, since build metadata may itself hold a dash, as
  // in 1.0.0+a-b.
  if (size_t plus = v.find('+'); plus != std::string_view::npos) {
    std::string_view build = v.substr(plus + 1);
    for (std::string_view id : split(build, '.')) {
      if (id.empty()) return false;
      for (char c : id)
        if (!isAlnum(c) && c != '-') return false;
    }
    v = v.substr(0, plus);
  }
  std::string_view core = v;
  out.pre.clear();
  // Only the first dash separates; later ones belong to the identifiers, so 1.0.0-a-b has the
  // single identifier a-b.
  if (size_t dash = v.find('-'); dash != std::string_view::npos) {
    core = v.substr(0, dash);
    for (std::string_view id : split(v.substr(dash + 1), '.')) {
      if (id.empty()) return false;
      for (char c : id)
        if (!isAlnum(c) && c != '-') return false;
      if (numericIdentifier(id) && !validNumber(id)) return false;
      out.pre.push_back(id);
    }
  }
  std::vector<std::string_view> parts = split(core, '.');
  if (parts.size() != 3) return false;
  for (int i = 0; i < 3; i++) {
    if (!validNumber(parts[i])) return false;
    out.core[i] = parts[i];
  }
  return true;
}

// Compares digit strings without converting them, so long numbers cannot overflow. The shorter one
// is smaller, 9 before 10, which holds only without leading zeros.
int compareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

bool ValidAppID(std::string_view id) {
  if (id.size() != 15 || id.substr(0, 4) != "upd_") return false;
  for (char c : id.substr(4))
    if (!isAlnum(c)) return false;
  return true;
}

bool ValidVersion(std::string_view v) {
  ParsedVersion p;
  return parseVersion(v, p);
}

// Expects versions that pass ValidVersion, as the parse results are not looked at here. Versions
// differing only in build metadata compare as 0.
int CompareVersions(std::string_view a, std::string_view b) {
  ParsedVersion pa, pb;
  parseVersion(a, pa);
  parseVersion(b, pb);
  for (int i = 0; i < 3; i++)
    if (int c = compareNumbers(pa.core[i], pb.core[i])) return c;
  // A pre-release orders before its release.
  if (pa.pre.empty() != pb.pre.empty()) return pa.pre.empty() ? 1 : -1;
  // The first differing identifier decides: for alpha.1 against alpha.beta, alpha ties and then
  // the numeric 1 gives -1.
  for (size_t i = 0; i < pa.pre.size() && i < pb.pre.size(); i++) {
    std::string_view x = pa.pre[i], y = pb.pre[i];
    bool nx = numericIdentifier(x), ny = numericIdentifier(y);
    int c;
    if (nx && ny) c = compareNumbers(x, y);
    else if (nx != ny) c = nx ? -1 : 1;  // numeric identifiers order before alphanumeric ones
    else c = x.compare(y) < 0 ? -1 : (x.compare(y) > 0 ? 1 : 0);
    if (c) return c;
  }
  // With all shared identifiers equal, the shorter list orders first: 1.0.0-alpha before
  // 1.0.0-alpha.1.
  if (pa.pre.size() != pb.pre.size()) return pa.pre.size() < pb.pre.size() ? -1 : 1;
  return 0;
}

}  // namespace dazuzed::cmd::update
