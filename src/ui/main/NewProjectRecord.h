// What the new-project question hands to the creation of the project: the
// project's attributes as the user gave them. One record at a time, created
// by the question and released by the creation (or by a cancelled question),
// so that a later question never starts from an earlier one's answers.
#pragma once

#include "sys/WinTypes.h"

class TOrvantaNewProject {
 public:
  virtual ~TOrvantaNewProject() = default;
  AnsiString Name;
  AnsiString FilePath;
  AnsiString Company;
  AnsiString Description;
  AnsiString Responsible;
  AnsiString Version;
};

// The record, created empty on first use.
TOrvantaNewProject* GetNewProjectRecord();
// Destroys the record when there is one.
void ReleaseNewProjectRecord();
// Whether a record exists now (for the callers that must not create one).
bool HasNewProjectRecord();
