// What the framework takes from the message texts: display names and the file
// named in a failure's text.
#include "ItemTestSupport.h"

#include "core/MessageTexts.h"
#include "items/ItemToXml.h"
#include "items/XmlWrapper.h"

#include <unistd.h>

#include <fstream>
#include <memory>

using namespace itest;

namespace {
class ItemMessages : public ItemsTest {};
}  // namespace

TEST_F(ItemMessages, DisplayNamesComeFromTheMessageTexts) {
  ItemTypes().Register(9100, 15441, "TNamed", 0, 0);
  const AnsiString text = GetMessageText(15441, -1);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(ItemTypes().GetDisplayName(9100), text);
  std::unique_ptr<TTestItem> root(Make("root"));
  EXPECT_EQ(root->NewChildName(9100), text + "_001");
}

TEST_F(ItemMessages, FailuresNameTheirFile) {
  const std::string name = "/tmp/orv_items_msg_" + std::to_string(::getpid()) + ".bin";
  std::ofstream(name) << "";
  TItemList items;
  EXPECT_EQ(LoadItemFile(name, &items, true, nullptr, -1), 15203);
  EXPECT_NE(GetMessageText(15203, -1).find(name), AnsiString::npos);
  TxmlWrapper w("1.0", "utf-8");
  EXPECT_EQ(w.LoadFile(name + ".missing", false), 15202);
  EXPECT_NE(GetMessageText(15202, -1).find(name + ".missing"), AnsiString::npos);
  ::unlink(name.c_str());
}
