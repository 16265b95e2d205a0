// The dispatcher every handler runs through.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "TestForm.h"

namespace {

TEST_F(ControlsTest, DispatcherShowsErrorsAndGoesOn) {
  form->OnClick = [] { throw EConvertError("q"); };
  Click(form->Button1);
  form->OnClick = [] { throw std::runtime_error("boom"); };
  Click(form->Button1);
  ASSERT_EQ(script.Shown.size(), 2u);
  EXPECT_EQ(script.Shown[0].Text, "'q' は整数ではありません");
  EXPECT_EQ(script.Shown[0].Flags, MB_ICONSTOP);
  EXPECT_EQ(script.Shown[1].Text, "boom");
  form->OnClick = nullptr;
  Click(form->Button1);
  EXPECT_EQ(form->Log.back(), "click");
}

// Before the application object fills in the error display (or in a program
// without one), an error in a handler is written to standard error and goes
// no further.
TEST(DispatchTest, WithoutTheErrorDisplayErrorsGoToStandardError) {
  const TShowExceptionFunction saved = ApplicationShowException;
  ApplicationShowException = nullptr;
  ::testing::internal::CaptureStderr();
  Dispatch([] { throw EConvertError("q"); });
  Dispatch([] { throw 42; });
  const std::string err = ::testing::internal::GetCapturedStderr();
  ApplicationShowException = saved;
  EXPECT_NE(err.find("'q' は整数ではありません"), std::string::npos) << err;
  EXPECT_NE(err.find("予期しないエラーが発生しました"), std::string::npos) << err;
}

}  // namespace
