/*
 * Keeps file class records in a list in registration order and answers every lookup by walking it
 * from the front. Getters taking a class id go through Find and give an empty string or 0 for an
 * unknown id, while searches by a property give an id or -1. One shared instance is created on
 * demand and filled through Register, so a lookup made earlier finds nothing.
 */
#include "items/FileClassTypes.h"

namespace {
constexpr int kFileNotRecognized = 40219;
constexpr int kNewerItemVersion = 15453;
constexpr int kOldFile = 40218;
}  // namespace

TFileClassTypes::TFileClassTypes() = default;
TFileClassTypes::~TFileClassTypes() = default;

int TFileClassTypes::Register(int classId, int rootType, int version, int minVersion,
                              const AnsiString& extension, const AnsiString& description, DWORD flags,
                              const AnsiString& name) {
  auto rec = std::make_unique<TFileClassRecord>();
  rec->ClassId = classId;
  // The extension's dot stays in the tag: ".abc" gives "FC.abc", the whole string FindByTag
  // compares.
  rec->Tag = "FC" + extension;
  rec->RootType = rootType;
  rec->Version = version;
  rec->MinVersion = minVersion;
  rec->Extension = extension;
  rec->Description = description;
  rec->Flags = flags;
  rec->Name = name;
  records_.push_back(std::move(rec));
  return 0;
}

// The registry owns the record. Each sits in its own allocation, so the pointer survives later
// Register calls but not the registry's destruction.
const TFileClassRecord* TFileClassTypes::Find(int classId) const {
  for (const auto& r : records_)
    if (r->ClassId == classId) return r.get();
  return nullptr;
}

bool TFileClassTypes::Flag(int classId, DWORD mask) const {
  const TFileClassRecord* r = Find(classId);
  return r && (r->Flags & mask) != 0;
}

// The index advances only on success. A class registered under id -1 would read as the end of the
// walk.
int TFileClassTypes::NextId(int& index) const {
  if (index < 0 || index >= Count()) return -1;
  return records_[index++]->ClassId;
}

AnsiString TFileClassTypes::GetTag(int classId) const {
  const TFileClassRecord* r = Find(classId);
  return r ? r->Tag : AnsiString();
}

AnsiString TFileClassTypes::GetExtension(int classId) const {
  const TFileClassRecord* r = Find(classId);
  return r ? r->Extension : AnsiString();
}

AnsiString TFileClassTypes::GetDescription(int classId) const {
  const TFileClassRecord* r = Find(classId);
  return r ? r->Description : AnsiString();
}

AnsiString TFileClassTypes::GetName(int classId) const {
  const TFileClassRecord* r = Find(classId);
  return r ? r->Name : AnsiString();
}

int TFileClassTypes::GetRootType(int classId) const {
  const TFileClassRecord* r = Find(classId);
  return r ? r->RootType : 0;
}

int TFileClassTypes::GetVersion(int classId) const {
  const TFileClassRecord* r = Find(classId);
  return r ? r->Version : 0;
}

int TFileClassTypes::GetMinVersion(int classId) const {
  const TFileClassRecord* r = Find(classId);
  return r ? r->MinVersion : 0;
}

DWORD TFileClassTypes::GetFlags(int classId) const {
  const TFileClassRecord* r = Find(classId);
  return r ? r->Flags : 0;
}

int TFileClassTypes::FindByExtension(const AnsiString& extension) const {
  for (const auto& r : records_)
    if (r->Extension == extension) return r->ClassId;
  return -1;
}

int TFileClassTypes::FindByTag(const AnsiString& tag) const {
  for (const auto& r : records_)
    if (r->Tag == tag) return r->ClassId;
  return -1;
}

// Root type 0 is matched like any other, so it finds the first class without an item document.
int TFileClassTypes::FindByRootType(int rootType) const {
  for (const auto& r : records_)
    if (r->RootType == rootType) return r->ClassId;
  return -1;
}

// One shared bit is enough for a match; a mask of 0 matches nothing.
int TFileClassTypes::FirstWith(DWORD mask) const {
  for (const auto& r : records_)
    if (r->Flags & mask) return r->ClassId;
  return -1;
}

int TFileClassTypes::GetMainClassId() const { return FirstWith(fcfMain); }

int TFileClassTypes::GetMainRootType() const {
  for (const auto& r : records_)
    if (r->Flags & fcfMain) return r->RootType;
  return 0;
}

int TFileClassTypes::FindFlag5Class() const { return FirstWith(fcfCompressedProject); }

int TFileClassTypes::CheckFileVersion(int classId, int version) const {
  const TFileClassRecord* r = Find(classId);
  if (!r) return kFileNotRecognized;
  // Integer division lets newer files through within the same hundred, while the minimum is
  // compared exactly. With Version 250 and MinVersion 120, 299 passes, 300 is too new and 119 too
  // old.
  if (version / 100 > r->Version / 100) return kNewerItemVersion;
  if (version < r->MinVersion) return kOldFile;
  return 0;
}

namespace {
std::unique_ptr<TFileClassTypes>& FileClassInstance() {
  static std::unique_ptr<TFileClassTypes> registry;
  return registry;
}
}  // namespace

TFileClassTypes& FileClassTypes() {
  auto& p = FileClassInstance();
  if (!p) p = std::make_unique<TFileClassTypes>();
  return *p;
}

// Destroys the records too, so references and Find pointers taken earlier dangle; the next
// FileClassTypes() call builds a new, empty registry.
void ReleaseFileClassTypes() { FileClassInstance().reset(); }
