// Driver bases as scripts build and change them before asking for a driver.
#include "lua/LuaTestSupport.h"

#include "core/MessageTexts.h"
#include "lua/DriverBase.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace driver_base_test {

using luatest::LuaHostFixture;

int NewBase(lua_State* L) {
  PushDriverBase(L, lua_tostring(L, 1), lua_tostring(L, 2), lua_tostring(L, 3), LuaKeptText(L, 4),
                 static_cast<std::int32_t>(lua_tonumber(L, 5)));
  return 1;
}

class DriverBaseTest : public LuaHostFixture {
 protected:
  lua_State* WithBase() {
    lua_State* L = Prepared();
    lua_register(L, "base", &LuaGuard<NewBase>);
    return L;
  }
};

TEST_F(DriverBaseTest, DefaultsOfTheMediumAndTheServerRecord) {
  lua_State* L = WithBase();
  struct C {
    const char* code;
    std::string expected;
  };
  const C cases[] = {
      {"local b = base('mdb-tcp', 'ethernet', 'tcp', '192.168.0.10', 502.9) "
       "return b.rtw.host, b.rtw.port, b.rtw.timeout, b.rtw.reopen_time, b.rtw.user_name",
       "192.168.0.10 502 10000 15000 "},
      {"local b = base('ascii', 'serial', 'rs485', nil, 0) "
       "return b.drv.driver_type, b.drv.protocol_type, b.drv.protocol_mode, b.drv.max_frame_len, b.rtw.host",
       "serial mdb-rtu master 256 "},
      {"local b = base('wlp-qx', 'ethernet', 'tcp', 'h', 1) return b.drv.driver_type, b.drv.protocol_type",
       "ethernet mdb-tcp"},
      {"local b = base('ascii', 'serial', '-?-', 'h', 1) return b.drv.driver_type, b.drv.max_frame_len",
       "-?- 0"},
      {"local b = base('mdb-rtu', 'serial', 'cable', 'h', 1) b.chn.se.baud_rate = '9600' "
       "b.chn.se.dev_remap.enable_remap = 'yes' return b.chn.se.baud_rate, b.chn.se.dev_remap.enable_remap",
       "9600 yes"},
      {"return base('MDB-TCP', 'ethernet', 'tcp', 'h', 1)", "ERR: 'MDB-TCP'"},
      {"return base('mdb-tcp', 'ethernet', nil, 'h', 1)", "ERR: Constante texto n\xE3o definida"},
      {"local b = base('mdb-tcp', 'ethernet', 'tcp', 'h', 1) b.drv.driver_description = string.rep('d', 128)",
       "ERR: driver_description"},
      {"local b = base('mdb-tcp', 'ethernet', 'tcp', 'h', 1) b.rtw.host = string.rep('h', 64)", "ERR: host"},
      {"local b = base('mdb-tcp', 'ethernet', 'tcp', 'h', 1) b.drv.bogus = 1", "ERR: atributo n\xE3o encontrado"},
      {"local b = base('mdb-tcp', 'ethernet', 'tcp', 'h', 1) b.extra = 1 return b.extra, b.bogus", "1 nil"},
  };
  for (const C& c : cases) {
    const std::string got = Eval(L, c.code);
    if (c.expected.rfind("ERR: ", 0) == 0)
      EXPECT_NE(std::string::npos, got.find(c.expected.substr(5))) << c.code << " gave " << got;
    else
      EXPECT_EQ(c.expected, got) << c.code;
  }
  // A host of the field's 63 characters is taken whole; one longer is
  // refused naming the field, its characters and the limit, never cut.
  EXPECT_EQ("63", Eval(L, "return #base('mdb-tcp', 'ethernet', 'tcp', string.rep('h', 63), 1).rtw.host"));
  const std::string refused = Eval(L, "return #base('mdb-tcp', 'ethernet', 'tcp', string.rep('h', 64), 1).rtw.host");
  EXPECT_NE(refused.find("host"), std::string::npos) << refused;
  EXPECT_NE(refused.find("64"), std::string::npos) << refused;
  EXPECT_NE(refused.find("63"), std::string::npos) << refused;
}

TEST_F(DriverBaseTest, ItsTextNamesProtocolKindAndChannel) {
  lua_State* L = WithBase();
  const std::string tcp = Eval(L, "return tostring(base('mdb-tcp', 'ethernet', 'tcp', 'h', 1))");
  const std::string format = GetMessageText(38339);
  EXPECT_EQ(0u, tcp.find(format.substr(0, format.find("%s")))) << tcp;
  EXPECT_NE(std::string::npos, tcp.find("mdb-tcp")) << tcp;
  EXPECT_NE(std::string::npos, tcp.find("ETHERNET")) << tcp;
  const std::string serial = Eval(L, "return tostring(base('mdb-rtu', 'serial', 'rs485', 'h', 1))");
  EXPECT_NE(std::string::npos, serial.find("mdb-rtu")) << serial;
  EXPECT_NE(std::string::npos, serial.find("SERIAL")) << serial;
  EXPECT_EQ(std::string::npos, serial.find("%s")) << serial;
}

// Every text a script's driver base binds is a text field of its record's
// own list, of the same place, bytes and limit (drawn from the binding and
// the lists at test time, so a field bound later without its row fails);
// each takes its limit of letters of two, three and four bytes whole, and
// refuses one past it naming the field, the record as it was.
TEST_F(DriverBaseTest, EveryBoundTextIsAListedFieldAndTakesItsLimitWhole) {
  struct TPart {
    const char* name;
    const std::vector<TRecordTextField>& (*fields)();
  };
  const TPart parts[] = {{"rtw", &ServerTextFields}, {"drv", &DriverTextFields}, {"chn", &ChannelTextFields}};
  struct TBound {
    std::string path;
    const TStructField* field;
    std::size_t offset;
  };
  std::vector<TBound> bound;
  const std::function<void(const TStructMapping&, const std::string&, std::size_t)> walk =
      [&](const TStructMapping& m, const std::string& path, std::size_t base) {
        for (std::uint32_t i = 0; i < m.FieldCount; ++i) {
          const TStructField& f = m.Fields[i];
          if (f.Nested) walk(*f.Nested, path + f.Name + ".", base + f.Offset);
          else if ((f.Type & ~sfFlagMask) == sfFixedText) bound.push_back({path + f.Name, &f, base + f.Offset});
          else EXPECT_NE(f.Type & ~sfFlagMask, sfText) << path << f.Name << ": a record's text bound as bytes";
        }
      };
  lua_State* L = WithBase();
  const char* const letters[] = {"\\u{416}", "\\u{6F22}", "\\u{1F600}"};
  for (const TPart& part : parts) {
    const TStructField* top = nullptr;
    for (std::uint32_t i = 0; i < DriverBaseSchema.FieldCount; ++i)
      if (std::string(DriverBaseSchema.Fields[i].Name) == part.name) top = &DriverBaseSchema.Fields[i];
    ASSERT_TRUE(top && top->Nested) << part.name;
    bound.clear();
    walk(*top->Nested, std::string(part.name) + ".", 0);
    EXPECT_FALSE(bound.empty()) << part.name;
    for (const TBound& b : bound) {
      const TRecordTextField* listed = nullptr;
      for (const TRecordTextField& f : part.fields())
        if (f.Offset == b.offset) listed = &f;
      ASSERT_NE(listed, nullptr) << b.path << " is no field of its record's list";
      EXPECT_EQ(b.field->Span, listed->Bytes) << b.path;
      EXPECT_EQ(b.field->Limit, listed->Limit) << b.path;
      for (const char* letter : letters) {
        SCOPED_TRACE(b.path + " " + letter);
        const std::string limit = std::to_string(listed->Limit);
        const std::string make = "local b = base('mdb-tcp', 'ethernet', 'tcp', 'h', 1) ";
        EXPECT_EQ("true", Eval(L, make + "b." + b.path + " = string.rep('" + letter + "', " + limit + ") " +
                                      "return b." + b.path + " == string.rep('" + letter + "', " + limit + ")"));
        const std::string refused =
            Eval(L, make + "local was = b." + b.path + " " + "local ok, e = pcall(function() b." + b.path +
                        " = string.rep('" + letter + "', " + limit + " + 1) end) " +
                        "return ok, b." + b.path + " == was, e");
        EXPECT_EQ(0u, refused.find("false true ")) << refused;
        EXPECT_NE(refused.find(b.field->Name), std::string::npos) << refused;
        EXPECT_NE(refused.find(" " + limit), std::string::npos) << refused;
      }
    }
  }
}

}  // namespace driver_base_test
