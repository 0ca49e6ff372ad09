// The basic Windows-style scalar and handle types the system's code is written against.
#pragma once

#include <cstdint>
#include <string>

using AnsiString = std::string;   // 8-bit text, Windows-1252 bytes

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A waitable object (event, semaphore, waitable timer, socket event, thread):
// each one owns a file descriptor that is readable while it is signalled.
class TWaitable;
using HANDLE = TWaitable*;

// A window: an object that receives posted and sent messages. Its post and send
// are virtual so that a module loaded at run time with its own copy of this layer
// can reach the program's windows through the handle it is given.
class TMessageTarget;
using HWND = TMessageTarget*;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
