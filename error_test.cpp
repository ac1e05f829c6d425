#include "error.h"

#include <gtest/gtest.h>

namespace dazuzed {
namespace {

TEST(Error, NullIsSuccess) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_EQ(e.Message(), "");
  EXPECT_EQ(e, Error());
}

TEST(Error, SentinelsCompareByIdentity) {
  EXPECT_TRUE(ErrEOF);
  EXPECT_EQ(ErrEOF, ErrEOF);
  // The same text made at run time is a different error.
  Error made = Error::New("EOF");
  EXPECT_EQ(made.Message(), "EOF");
  EXPECT_FALSE(made == ErrEOF);
  Error copy = made;
  EXPECT_EQ(copy, made);
  EXPECT_FALSE(Error::New("x") == Error::New("x"));
}

TEST(Error, NewOutlivesItsCreatorsCopies) {
  Error kept;
  {
    Error tmp = Error::New(std::string(100, 'a'));
    kept = tmp;
  }
  EXPECT_EQ(kept.Message(), std::string(100, 'a'));
}

}  // namespace
}  // namespace dazuzed
