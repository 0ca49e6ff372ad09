// The base of every command object: one request to do one thing, built for a
// command id with an optional parameter text, run once on the GUI thread by a
// command queue and then released or kept for undo and redo. A command is an
// item (type 997, id class 60) so that it has a unique id while it lives, which
// the queue uses as the ticket a waiting requester asks for.
#pragma once

#include "items/CustomXItem.h"

#include <optional>

constexpr int CommandItemType = 997;
constexpr int CommandIdClass = 60;

class ICommand : public TCustomXItem {
 public:
  // `commandId` becomes the item name ("%i"), which is how a class serving
  // several ids finds its own again.
  ICommand(int commandId, AnsiString params, bool undoable, bool nonBlocking);
  ~ICommand() override = default;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void ResetDefaults(int) override {}
  void PropagatePath(const AnsiString&) override {}

  // 0 for success (a cancelled or empty run included), else a message id.
  virtual int Execute() = 0;
  // -1: this command cannot be undone.
  virtual int Undo() { return -1; }
  // Redo: carries the command out again.
  virtual int Run() { return Execute(); }

  // The command id read back from the item name.
  int CommandId() const;

  const bool Undoable;
  const bool NonBlocking;
  AnsiString Params;
  // Starts only once no other command of its queue runs, even one that lets
  // others run while it pumps messages: a script of commands (the command
  // line's) relies on each one having ended before the next.
  bool InOrder = false;
  // Waited for by the command running now: it starts inside that one's run
  // ahead of in-order commands queued behind it, which would otherwise wait
  // for the end of a run that waits for it.
  bool ForRunning = false;
  // Asked for by a script or by the command line, not by the user at the
  // window: what such a command opens is no choice of the user's to remember.
  bool Scripted = false;
  // Called on the GUI thread with the result once Execute has returned; the
  // asker learns of the end without waiting for it.
  std::function<void(int result)> OnDone;
  // The answer that stands once the queue closes while this command runs: a
  // command that ends the program has done its work by then, and whoever
  // waits for it would otherwise learn of the end as a failure (-1).
  std::optional<int> AnswerAtQueueClose;
  // Entries of a queue's pending list that refer to this command; the queue's own.
  int PendingCount = 0;
};
