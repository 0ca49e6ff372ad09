// The shared image lists (slot 0: item images, slot 1: action images) and the
// rule that turns a name into an image index: the bitmap "<folder><name>.bmp",
// loaded on first request with its bottom-left pixel's colour transparent.
// Viewers keep entries of their own outside the slots.
//
// Other names in use: FreeImageLists is also called ReleaseImageLists;
// CreateList takes (slot, owner, width, height, folder) in this order.
#pragma once

#include <memory>

#include "sys/WinTypes.h"

class TComponent;
class TCustomImageList;
class TImageList;
class TStringList;

struct TImageListEntry {
  int Width = 0;
  int Height = 0;
  AnsiString Folder;  // ends with a path delimiter
  TImageList* Images = nullptr;  // owned
  TStringList* Names = nullptr;  // owned; a name's position is its image's index
};

class TImageLists {
 public:
  static constexpr int ItemImages = 0;
  static constexpr int ActionImages = 1;

  TImageLists() = default;
  ~TImageLists();
  TImageLists(const TImageLists&) = delete;
  TImageLists& operator=(const TImageLists&) = delete;

  // 0, or -1 for a slot outside 0..1 or one that is taken.
  int CreateList(int slot, TComponent* owner, int width, int height, const AnsiString& folder);
  TCustomImageList* GetImageList(int slot) const;
  // The index of the name's image, loading it on first use; -1 when it cannot
  // be had (tried again on the next request).
  int GetImageIndex(int slot, const AnsiString& name);
  // Exact (case-sensitive) position in the slot's name list; -1 when absent.
  int FindImageName(int slot, const AnsiString& name) const;
  int ReleaseList(int slot);
  void ReleaseAll();

  static TImageListEntry* NewEntry(TComponent* owner, const AnsiString& folder, int width, int height);
  // Loads "<folder><name>.bmp" into the entry without looking the name up.
  static int AddImage(const AnsiString& name, TImageListEntry* entry);
  static void FreeEntry(TImageListEntry* entry);
  // The index of the added image, or -1 (no file, not a bitmap, not the list's size).
  static int LoadBitmapFile(const AnsiString& path, TCustomImageList* images);

 private:
  TImageListEntry* Slot(int slot) const;
  TImageListEntry* slots_[2] = {nullptr, nullptr};
};

TImageLists* GetImageLists();
void FreeImageLists();
