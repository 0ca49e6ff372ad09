#pragma once
// A Lua host over a temporary application-data folder, and the helpers that
// run script text in a prepared state and wait for threaded runs.
#include "support/Waits.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "lua/LuaApi.h"
#include "lua/LuaHost.h"
#include "sys/Encoding.h"
#include "sys/Thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace luatest {

class LuaHostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("orv_lua_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(root_);
    ASSERT_EQ(0, GetAppPaths()->SetAppDataFolder(FromOsPath(root_.string()) + "/"));
    SetInfoReportHook([this](int page, const AnsiString& text, bool, bool) {
      std::lock_guard<std::mutex> lock(outMutex_);
      output_.push_back({page, text});
    });
  }
  void TearDown() override {
    for (auto& [thread, L] : prepared_) {
      lua_close(L);
      thread->FLuaState = nullptr;
      GetLuaHost()->Pool()->Release(thread);
    }
    prepared_.clear();
    FreeLuaHost();
    SetInfoReportHook(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // A state prepared by the host, used on this (the GUI) thread.
  lua_State* Prepared() {
    TScriptThread* thread = GetLuaHost()->AcquireScriptThread(nullptr);
    EXPECT_NE(nullptr, thread);
    prepared_.push_back({thread, thread->FLuaState});
    return thread->FLuaState;
  }

  // Runs `code` and returns its results, each through tostring, joined by
  // blanks; "ERR: <message>" when it fails.
  static std::string Eval(lua_State* L, const std::string& code) {
    lua_settop(L, 0);
    if (luaL_loadstring(L, LuaChunk(code).c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
      std::string msg = lua_tostring(L, -1) ? LuaText(L, -1) : "?";
      lua_settop(L, 0);
      return "ERR: " + msg;
    }
    std::string out;
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
      if (i > 1) out += " ";
      luaL_tolstring(L, i, nullptr);
      out += LuaText(L, -1);
      lua_pop(L, 1);
    }
    lua_settop(L, 0);
    return out;
  }

  // Serves the script threads' GUI calls until `done` or the time is up.
  template <class Pred>
  static bool WaitUntil(Pred done, int ms = orvtest::kHangMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      CheckSynchronize(10);
    }
    return true;
  }

  std::vector<std::pair<int, std::string>> Output() {
    std::lock_guard<std::mutex> lock(outMutex_);
    return output_;
  }

  std::filesystem::path root_;
  std::vector<std::pair<TScriptThread*, lua_State*>> prepared_;
  std::mutex outMutex_;
  std::vector<std::pair<int, std::string>> output_;
  static inline int counter_ = 0;
};

}  // namespace luatest
