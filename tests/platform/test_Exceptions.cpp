// The class library's error classes and their texts.
#include "Exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(Exceptions, CarryTheClassLibraryTexts) {
  EXPECT_EQ(EFOpenError("a.sav").Message, "ﾌｧｲﾙ a.sav は開けません");
  EXPECT_EQ(EFCreateError("/x/b.sav").Message, "ﾌｧｲﾙ /x/b.sav を作成できません");
  EXPECT_EQ(EReadError().Message, "ｽﾄﾘｰﾑからの読み込みｴﾗｰ");
  EXPECT_EQ(EWriteError().Message, "ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
  EXPECT_EQ(EMemoryStreamError().Message, "ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました");
  // A name holding "%s" is put in as it stands.
  EXPECT_EQ(EFOpenError("%s").Message, "ﾌｧｲﾙ %s は開けません");
  // The folder a save could not be written in, and the save; a "%s" in the
  // folder's name is not taken for the second name.
  EXPECT_EQ(EFCreateError("/x/%s/b.sav", "/x/%s").Message,
            "ﾌｫﾙﾀﾞ /x/%s に書き込めないため ﾌｧｲﾙ /x/%s/b.sav を保存できません");
  EXPECT_STREQ(EReadError().what(), "ｽﾄﾘｰﾑからの読み込みｴﾗｰ");
}

}  // namespace
