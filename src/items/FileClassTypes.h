// The registry of the kinds of files that hold items: id, tag, root item type,
// extension, description, folder name, versions and handling flags of each.
#pragma once

#include "sys/WinTypes.h"

#include <memory>
#include <vector>

struct TFileClassRecord {
  int ClassId = -1;
  AnsiString Tag;          // "FC" + extension: the file_class mark of stored documents
  int RootType = 0;        // 0: files of the class hold no item document
  int Version = 0;         // written into every file saved
  int MinVersion = 0;      // oldest version still read
  AnsiString Extension;    // with its leading dot
  AnsiString Description;
  DWORD Flags = 0;
  AnsiString Name;         // folder name, mostly empty
};

// Flag word bits.
constexpr DWORD fcfMain = 0x001;            // the project file itself
constexpr DWORD fcfProjectSet = 0x002;      // a root of the class belongs to every project
constexpr DWORD fcfDeviceLibrary = 0x004;   // loaded at start-up from the application data
constexpr DWORD fcfPacked = 0x008;          // stored in the packed document form
constexpr DWORD fcfNotStored = 0x010;       // created afresh, never written
constexpr DWORD fcfCompressedProject = 0x020;
constexpr DWORD fcfActive = 0x100;          // taken by the project-wide walks
constexpr DWORD fcfPackageMember = 0x200;   // goes into the compressed project

class TFileClassTypes {
 public:
  TFileClassTypes();
  ~TFileClassTypes();
  TFileClassTypes(const TFileClassTypes&) = delete;
  TFileClassTypes& operator=(const TFileClassTypes&) = delete;

  // Always 0: ids and extensions need not be new; lookups answer from the first.
  int Register(int classId, int rootType, int version, int minVersion, const AnsiString& extension,
               const AnsiString& description, DWORD flags, const AnsiString& name);

  // Iteration in registration order: index from 0, NextId until -1.
  int NextId(int& index) const;
  int Count() const { return static_cast<int>(records_.size()); }

  AnsiString GetTag(int classId) const;
  AnsiString GetExtension(int classId) const;
  AnsiString GetDescription(int classId) const;
  AnsiString GetName(int classId) const;
  int GetRootType(int classId) const;
  int GetVersion(int classId) const;
  int GetMinVersion(int classId) const;
  DWORD GetFlags(int classId) const;

  bool HasFlag0(int classId) const { return Flag(classId, fcfMain); }
  bool HasFlag1(int classId) const { return Flag(classId, fcfProjectSet); }
  bool HasFlag2(int classId) const { return Flag(classId, fcfDeviceLibrary); }
  bool HasFlag3(int classId) const { return Flag(classId, fcfPacked); }
  bool HasFlag4(int classId) const { return Flag(classId, fcfNotStored); }
  bool HasFlag5(int classId) const { return Flag(classId, fcfCompressedProject); }
  bool HasFlag8(int classId) const { return Flag(classId, fcfActive); }
  bool HasFlag9(int classId) const { return Flag(classId, fcfPackageMember); }

  // Exact, case-sensitive comparisons; -1 when nothing matches.
  int FindByExtension(const AnsiString& extension) const;
  int FindByTag(const AnsiString& tag) const;
  int FindByRootType(int rootType) const;
  int GetMainClassId() const;
  int GetMainRootType() const;  // 0 when there is no main class
  int FindFlag5Class() const;

  // The version rule of stored files: 0 when a file of `version` is read by the
  // class, 15453 when it is newer (by whole hundreds), 40218 when older than the
  // minimum, 40219 when the class is not registered.
  int CheckFileVersion(int classId, int version) const;

  const TFileClassRecord* Find(int classId) const;

 private:
  bool Flag(int classId, DWORD mask) const;
  int FirstWith(DWORD mask) const;

  std::vector<std::unique_ptr<TFileClassRecord>> records_;
};

// The registry, created empty on first use; lives until the program ends.
TFileClassTypes& FileClassTypes();
// Empties the registry (the item types' start-up registration fills it again).
void ReleaseFileClassTypes();
