// Installed before main in every program that links the model: nothing calls
// into this file, so orv_model's link options name its symbol to keep it.
#include "lua/LuaServices.h"

#include "lua/LuaHostApi.h"
#include "lua/LuaRtwServices.h"
#include "lua/ScriptThread.h"

#include <mutex>

namespace {

std::mutex& RegistrarLock() {
  static std::mutex lock;
  return lock;
}

TLuaGlobalsExtension& PanelRegistrar() {
  static TLuaGlobalsExtension registrar;
  return registrar;
}

void AddServiceGlobals(TScriptThread* thread, lua_State* L) {
  RegisterRtwServices(GetRtwNotifyRegistry(), thread);
  TLuaGlobalsExtension panels;
  {
    std::lock_guard<std::mutex> lock(RegistrarLock());
    panels = PanelRegistrar();
  }
  if (panels) panels(thread, L);
}

bool Install() {
  SetLuaGlobalsExtension(&AddServiceGlobals);
  SetLuaHostApiRegistrar([](TScriptThread* thread, lua_State* L) { RegisterHostFunctionTable(thread, L); });
  return true;
}

}  // namespace

void SetUserPanelRegistrar(TLuaGlobalsExtension registrar) {
  std::lock_guard<std::mutex> lock(RegistrarLock());
  PanelRegistrar() = std::move(registrar);
}

extern "C" const bool orv_lua_services_installed = Install();
