// Changes an ending kept for the next start (a project's, in the state
// folder's kept-changes; a page's text, in its kept-texts) that the user took
// back are unsaved changes again, and their kept copy is what outlives a
// kill or a power cut before they are saved. So a copy taken back stays
// where the next start finds it until its changes are settled: a save
// reached them, the user let them go, or a newer copy stands for them. One
// rule for every kind of kept change, so that none is dropped as it is
// taken.
#pragma once

#include "sys/WinTypes.h"

#include <functional>

class TTakenBackCopy {
 public:
  using TDrop = std::function<void(const AnsiString& copy)>;
  TTakenBackCopy() = default;
  TTakenBackCopy(const TTakenBackCopy&) = delete;
  TTakenBackCopy& operator=(const TTakenBackCopy&) = delete;
  // Gone with its owner, the copy stays: a run that ends without settling
  // its changes leaves them to the next start, as a kill does.
  ~TTakenBackCopy() = default;

  // `copy` was taken back: its changes are the open ones now. `drop`
  // removes it once they are settled. One taken before and not settled is
  // left where it is.
  void Take(const AnsiString& copy, TDrop drop);
  // The changes are settled: the copy goes (by its `drop`). Nothing when
  // none is taken.
  void Settle();
  // The copy is no longer this one's to settle, and stays where it is.
  void Release();
  const AnsiString& Copy() const { return copy_; }
  bool Taken() const { return !copy_.empty(); }

 private:
  AnsiString copy_;
  TDrop drop_;
};
