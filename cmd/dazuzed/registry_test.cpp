/*
 * Checks how a --url value is split into its parts, and that BuildRegistry stores the result or
 * passes on the parse error.
 */
#include "cmd/dazuzed/registry.h"

#include <gtest/gtest.h>

namespace dazuzed::cmd {
namespace {

TEST(SiteURL, Parts) {
  ParsedURL u;
  ASSERT_FALSE(ParseSiteURL("https://example.com:8080/a/b?x=1#top", u));
  EXPECT_EQ(u.Scheme, "https");
  EXPECT_EQ(u.Host, "example.com");
  EXPECT_EQ(u.Port, "8080");
  EXPECT_EQ(u.Path, "/a/b");
  EXPECT_EQ(u.Query, "x=1");
  EXPECT_EQ(u.Fragment, "top");

  // The empty value is an empty URL, not an error.
  ASSERT_FALSE(ParseSiteURL("", u));
  // u still held the parts of the first URL, so these also check that ParseSiteURL resets its
  // result.
  EXPECT_EQ(u.Scheme, "");
  EXPECT_EQ(u.Host, "");
  EXPECT_EQ(u.Path, "");
}

TEST(SiteURL, Unparsable) {
  ParsedURL u;
  Error err = ParseSiteURL("http://[::1", u);
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.Message().empty());
}

TEST(Registry, AlwaysHoldsABaseURL) {
  Settings s;
  Registry r;
  ASSERT_FALSE(BuildRegistry(s, r));
  ASSERT_TRUE(r.m.URL.has_value());
  EXPECT_EQ(r.m.URL->Scheme, "");
  s.siteurl = "http://[::1";
  // A fresh registry, because BuildRegistry registers the languages before it parses the URL.
  Registry bad;
  EXPECT_TRUE(BuildRegistry(s, bad));
}

}  // namespace
}  // namespace dazuzed::cmd
