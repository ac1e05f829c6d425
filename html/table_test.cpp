#include "html/table.h"

#include <gtest/gtest.h>

namespace dazuzed::html {
namespace {

TEST(HTMLTable, Maps) {
  EXPECT_EQ(tagMap.Size(), 74u);
  EXPECT_EQ(attrMap.Size(), 89u);
  // Every keyword looks up what was put in, and only the keywords put in are found.
  size_t tags = 0, attrs = 0;
  for (const std::string_view w : {"div", "p", "span", "meta", "x-card", "svg", "href", "class", "value"}) {
    const Hash h = parse::html::ToHash(w);
    tags += tagMap.Has(h);
    attrs += attrMap.Has(h);
  }
  EXPECT_EQ(tags, 4u);   // div, p, meta, svg
  EXPECT_EQ(attrs, 1u);  // href
  EXPECT_EQ(tagMap.Get(Hash::Div), blockLevel | endsParagraph);
  EXPECT_EQ(tagMap.Get(Hash::Style), specialContent);
  EXPECT_EQ(tagMap.Get(Hash::Meta), 0);
  EXPECT_EQ(tagMap.Get(Hash::Noscript), holdsParagraph);
  EXPECT_EQ(tagMap.Get(Hash::Output), inlineObject);
  EXPECT_EQ(tagMap.Get(Hash::Span), 0);
  EXPECT_EQ(tagMap.Get(Hash{}), 0);
  EXPECT_EQ(attrMap.Get(Hash::Hidden), booleanValued);
  EXPECT_EQ(attrMap.Get(Hash::HttpEquiv), caseFolded);
  EXPECT_EQ(attrMap.Get(Hash::Xmlns), urlValue);
  EXPECT_EQ(attrMap.Get(Hash::Draggable), 0);
}

TEST(HTMLTable, Defaults) {
  EXPECT_EQ(defaultAttrVal(Hash::Script, Hash::Type).value, "text/javascript");
  EXPECT_FALSE(defaultAttrVal(Hash::Input, Hash::Type).found);
  EXPECT_FALSE(defaultAttrVal(Hash::Button, Hash::Type).found);
  EXPECT_TRUE(defaultAttrVal(Hash::Script, Hash::Language).any);
  EXPECT_EQ(defaultAttrVal(Hash::Td, Hash::Colspan).value, "1");
  EXPECT_FALSE(defaultAttrVal(Hash::Link, Hash::Media).found);
  EXPECT_TRUE(dropsEmpty(Hash::Div, Hash::Class));
  EXPECT_FALSE(dropsEmpty(Hash::Div, Hash::Title));
  EXPECT_FALSE(dropsEmpty(Hash::Div, Hash::Lang));
  EXPECT_FALSE(dropsEmpty(Hash::Div, Hash::Action));
}

}  // namespace
}  // namespace dazuzed::html
