#include "ui/framework/ImageLists.h"

#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "vcl/Graphics.h"
#include "vcl/ImgList.h"

namespace {
TImageLists* g_imageLists = nullptr;

// The files ship with lower-case names while callers ask by class and command
// name; a file that is not there as written is looked for without case.
AnsiString ExistingFile(const AnsiString& path) {
  if (FileExists(path)) return path;
  TSearchRec rec;
  AnsiString found;
  if (FindFirst(path, faAnyFile & ~faDirectory, rec) == 0) found = ExtractFilePath(path) + rec.Name;
  FindClose(rec);
  return found;
}
}  // namespace

TImageLists* GetImageLists() {
  if (!g_imageLists) g_imageLists = new TImageLists;
  return g_imageLists;
}

void FreeImageLists() {
  delete g_imageLists;
  g_imageLists = nullptr;
}

TImageLists::~TImageLists() { ReleaseAll(); }

TImageListEntry* TImageLists::Slot(int slot) const { return slot == 0 || slot == 1 ? slots_[slot] : nullptr; }

int TImageLists::CreateList(int slot, TComponent* owner, int width, int height, const AnsiString& folder) {
  if ((slot != 0 && slot != 1) || slots_[slot]) return -1;
  slots_[slot] = NewEntry(owner, folder, width, height);
  return 0;
}

TCustomImageList* TImageLists::GetImageList(int slot) const {
  TImageListEntry* entry = Slot(slot);
  return entry ? entry->Images : nullptr;
}

int TImageLists::FindImageName(int slot, const AnsiString& name) const {
  TImageListEntry* entry = Slot(slot);
  if (!entry) return -1;
  for (int i = 0; i < entry->Names->Count(); ++i)
    if ((*entry->Names)[i] == name) return i;
  return -1;
}

int TImageLists::GetImageIndex(int slot, const AnsiString& name) {
  TImageListEntry* entry = Slot(slot);
  if (!entry) return -1;
  const int known = FindImageName(slot, name);
  return known >= 0 ? known : AddImage(name, entry);
}

int TImageLists::ReleaseList(int slot) {
  TImageListEntry* entry = Slot(slot);
  if (!entry) return -1;
  FreeEntry(entry);
  slots_[slot] = nullptr;
  return 0;
}

void TImageLists::ReleaseAll() {
  ReleaseList(0);
  ReleaseList(1);
}

TImageListEntry* TImageLists::NewEntry(TComponent* owner, const AnsiString& folder, int width, int height) {
  auto entry = std::make_unique<TImageListEntry>();
  // The entry alone frees its list: an owner freeing it too would free it twice.
  (void)owner;
  entry->Images = new TImageList(nullptr);
  entry->Images->Width = width;
  entry->Images->Height = height;
  entry->Images->Masked = true;
  entry->Images->DrawingStyle = dsTransparent;
  entry->Names = new TStringList;
  entry->Width = width;
  entry->Height = height;
  entry->Folder = folder;
  return entry.release();
}

int TImageLists::AddImage(const AnsiString& name, TImageListEntry* entry) {
  if (!entry) return -1;
  const int index = LoadBitmapFile(entry->Folder + name + ".bmp", entry->Images);
  if (index != -1) entry->Names->Add(name);
  return index;
}

void TImageLists::FreeEntry(TImageListEntry* entry) {
  if (!entry) return;
  delete entry->Images;  // also when its owner lives on
  delete entry->Names;
  delete entry;
}

int TImageLists::LoadBitmapFile(const AnsiString& path, TCustomImageList* images) {
  if (!images) return -1;
  const AnsiString file = ExistingFile(path);
  if (file.empty()) return -1;
  TBitmap bitmap;
  if (!bitmap.LoadFromFile(file)) return -1;
  // One image of the list's size per file keeps names and indexes in step.
  return images->AddMasked(&bitmap, bitmap.TransparentColor());
}
