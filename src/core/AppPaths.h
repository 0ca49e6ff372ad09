// Application folders: where the program is installed and where it keeps its
// data.
//
// The program file is expected at
//   root/company/pack/version/installation/product/program
// and each data folder repeats the five names below a shell folder:
//   shell folder/company/pack/version/installation/product/
// The installation is recognised only when the company folder is a vendor name
// (IsVendorName). Folder texts come back with a trailing delimiter ('/'); names
// given to the operations may use '\\' or '/'. Every operation that hands out a
// folder writes its error (0 or a message id) on every call and hands out an
// empty text on failure.
#pragma once

#include "sys/WinTypes.h"

class TAppPaths {
 public:
  // Recognises the installation from the running program's own path.
  TAppPaths();
  // The same from `programFile`, the full name of a program file.
  explicit TAppPaths(const AnsiString& programFile);

  // A subfolder of the program's folder; the check runs with or without create.
  AnsiString GetExeSubfolder(const AnsiString& name, int& err, bool create);
  // The shared application data folder and the user data folder; an override,
  // when set, is returned as stored. 15353 when the installation was not
  // recognised; 15342/15345 when the shell folder cannot be had; else the
  // errors of EnsureFolder.
  AnsiString GetAppDataFolder(int& err, bool create);
  AnsiString GetUserDataFolder(int& err, bool create);
  // The data folder followed directly by `name` (no delimiter inserted).
  AnsiString GetAppDataSubfolder(const AnsiString& name, int& err, bool create);
  AnsiString GetUserDataSubfolder(const AnsiString& name, int& err, bool create);
  // The same with the folder in `path`; returns `err`.
  int GetAppDataSubfolder(const AnsiString& name, int& err, AnsiString& path, bool create);

  // Overrides: the expanded folder is stored when it exists (0), else -1 and
  // the previous value stays. Nothing is created, no delimiter added.
  int SetAppDataFolder(const AnsiString& folder);
  int SetUserDataFolder(const AnsiString& folder);
  int SetExtraFolder(const AnsiString& folder);

  // Appends a delimiter to `path` when it has none; 0 when the folder exists
  // or (with create) was made, else the not-found or creation-failed id of
  // `kind` (0 application data, 2 program folder, any other user data), and
  // `path` is emptied.
  int EnsureFolder(AnsiString& path, bool create, int kind);

  void SetVendorPart(const AnsiString& s) { Company = s; }
  void SetPackPart(const AnsiString& s) { Pack = s; }
  void SetVersionPart(const AnsiString& s) { Version = s; }
  void SetInstallPart(const AnsiString& s) { InstallName = s; }
  void SetProductPart(const AnsiString& s) { Product = s; }
  AnsiString GetVendorPart() const { return Company; }
  AnsiString GetInstallPart() const { return InstallName; }
  AnsiString GetPackPart() const { return Pack; }
  AnsiString GetVersionPart() const { return Version; }
  AnsiString GetProductPart() const { return Product; }
  AnsiString GetExtraFolder() const { return ExtraOverride; }
  AnsiString GetInstallRoot() const { return InstallRoot; }

  // "all": the folders shared by every user; any other value the user's own.
  AnsiString Scope = "all";

 private:
  void Recognise(const AnsiString& programFile);
  AnsiString DataFolder(int& err, bool create, bool userData);

  AnsiString InstallName;
  AnsiString Company;
  AnsiString Pack;
  AnsiString Version;
  AnsiString Product;
  AnsiString AppDataOverride;
  AnsiString UserDataOverride;
  AnsiString ExtraOverride;
  AnsiString InstallRoot;   // everything before the company folder, with a delimiter
};

// Created on the first call; never null.
TAppPaths* GetAppPaths();
// Destroys the instance; the next GetAppPaths creates a new one.
void ReleaseAppPaths();
// The program's folder with a trailing delimiter.
AnsiString GetExeFolder();
