#include "sys/UiServices.h"
#include "vcl/Forms.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(ApplicationShowException, FullStopClosesTheMessage) {
  TScriptedUiServices ui;
  ui.SetHasDisplay(true);
  SetUiServices(&ui);
  int argc = 1;
  char arg0[] = "test";
  char* argv[] = {arg0, nullptr};
  TApplication app(argc, argv);
  struct Case {
    std::string What;
    std::string Shown;
  };
  const Case cases[] = {
      {"Falha no processo de inicializa\xE7\xE3o dos diret\xF3rios da aplica\xE7\xE3o",
       "Falha no processo de inicializa\xE7\xE3o dos diret\xF3rios da aplica\xE7\xE3o."},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"(see log)", "(see log)"},
      {"value 7", "value 7."},
      {"", ""},
  };
  for (const Case& c : cases) {
    ui.Clear();
    app.ShowException(std::runtime_error(c.What));
    ASSERT_EQ(1u, ui.Calls().size());
    EXPECT_EQ(c.Shown, ui.Calls()[0].Text) << c.What;
  }
  SetUiServices(nullptr);
}

}  // namespace
