// The dispatcher every handler runs through.
#include <stdexcept>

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

}  // namespace
