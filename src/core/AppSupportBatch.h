// The batch files the program writes for its tools and where RunBatchFile
// finds their interpreter: orvcmd in the program's folder unless a test names
// another one. orvcmd hands no line to a shell: it splits the tool line into
// the program's argument vector by the C run-time's rules and starts it
// directly, so quoting for those rules is all a line needs.
#pragma once

#include "sys/FilePlacing.h"
#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class THeldFolder;

// One argument of a batch line, whatever it holds, as orvcmd reads it back:
// in double quotes, every '%' doubled so that nothing is expanded, a '"'
// written \" and the backslashes before a '"' or before the closing quote
// doubled. '$', '`', ';', '&', '|', '<' and '>' are plain characters inside
// the quotes. Every argument that comes from a project, a library or a path
// goes through here. A line break cannot stand on a line at all: SaveBatchFile
// refuses it.
AnsiString QuotedBatchArgument(const AnsiString& text);

// Writes the lines of a batch file, CR LF after each. A line holding a line
// break or a NUL would run as more than one command: 35017 with that line
// (control characters as escapes) as parameter 0, and nothing written. 15216
// with the path when the file cannot be written.
int SaveBatchFile(const AnsiString& batchFile, const std::vector<AnsiString>& lines);
// The same for `name` in the folder held, `folderName` as it was named,
// placed as `placing` says: a build writes hundreds of batches into its folder.
int SaveBatchFileIn(const THeldFolder& folder, const AnsiString& folderName, const AnsiString& name,
                    const std::vector<AnsiString>& lines, TFilePlacing placing = TFilePlacing::Replace);

// An empty path restores the default.
void SetBatchInterpreterPath(const AnsiString& path);
AnsiString GetBatchInterpreterPath();

// RunBatchFile, the pool and RunBatchFiles end their batches' groups at once,
// and answer kToolRunCancelled, once the program is told to end
// (TerminationRequested) or the build they run for is cancelled: nothing is
// left for a tool's result, and neither the end nor a close must wait for the
// build.
constexpr int kToolRunCancelled = 11;  // "command cancelled"

// A close that must not wait for the build running now cancels it: its tool
// runs and its steps end at their next look, as at the program's end. From
// any thread. ResetBuildCancel takes the request back, as each build command
// starts and ends, so that it never reaches a later build.
void CancelBuild();
void ResetBuildCancel();
// Kills the group of every batch still running, at once and without waiting:
// for an end that cannot wait for the build to see CancelBuild (the display
// went away). From any thread.
void EndRunningBatchGroups();
// Whether a build's tool runs and steps must end now: the program is told to
// end, or the build was cancelled.
bool BuildCancelled();

// RunBatchFile's 35018 for a batch whose tool line could not start its
// program (the interpreter records 9009 for it) becomes 35017, with the
// program's path and the reason as message parameter 0: a missing or broken
// tool is named rather than reported as a tool that failed. Any other
// result comes back unchanged.
int ExplainToolStart(int result, const AnsiString& resultFile, const AnsiString& tool);

// One batch of a parallel run: its file and the result file its last lines
// write; `result` is what RunBatchFile would have answered for it alone
// (0, 35016, 35017 or 35018) and `parameter` the message parameter 0 it
// would have set. A file the batch could not write (its marker, its result,
// a tool's output: orvcmd says which on stderr) is 15216 with the file as
// `parameter` and the failure noted for NamedWriteFailure, where
// RunBatchFile answers the named failure itself.
struct TBatchRun {
  AnsiString batchFile;
  AnsiString resultFile;
  int result = 0;
  AnsiString parameter;
};

// Runs the batches with at most `jobs` (at least one) running at once, each
// started in its order and given its own `timeoutSeconds` from its start,
// again each time its process group used processor time in the last ones.
// `progress` gets the share of the batches done, in percent, every 250 ms.
// The answers are in the runs; none is set as the message parameter.
// `finished` is told each batch's index as soon as its answer is in and may
// append batches to `runs`, which then run in their turn: work that waits for
// one batch starts as that batch ends, not with the last of the others.
void RunBatchFiles(std::vector<TBatchRun>& runs, int jobs, int timeoutSeconds,
                   const std::function<void(int)>& progress = {},
                   const std::function<void(std::size_t)>& finished = {});

// The parallel run RunBatchFiles waits out, for work that goes on while its
// batches run: batches join at any time and each starts in its order once
// fewer than `jobs` (at least one) run, in `folder` (the current folder when
// empty), with its own `timeoutSeconds` from its start. The answers are as
// RunBatchFiles gives them. What still runs when the pool goes is ended with
// its group, as a batch that outlived its time-out is. The markers of the
// batches whose results go into `folder` are made through its hold, placed
// as `markers` says (NewInOwnFolder: a folder the caller made for these
// runs, which holds none of their names yet).
class TBatchPool {
 public:
  TBatchPool(int jobs, int timeoutSeconds, const AnsiString& folder = AnsiString(),
             TFilePlacing markers = TFilePlacing::Replace);
  ~TBatchPool();
  TBatchPool(const TBatchPool&) = delete;
  TBatchPool& operator=(const TBatchPool&) = delete;

  // The batch's index among the pool's.
  std::size_t Add(const AnsiString& batchFile, const AnsiString& resultFile);
  // Starts what has a place, waits up to `waitMs` for a batch to end, and
  // tells `finished` the index of each one whose answer is in; it may Add.
  // A batch whose interpreter ended before the batch's last line is in at
  // once: 35017, with the interpreter, how it ended and what it said. The
  // window paints during the wait (PaintWhileBusy).
  void Poll(int waitMs, const std::function<void(std::size_t)>& finished = {});
  // One step of a wait for the batches: the window's messages, then a Poll
  // of RunBatchFiles' pause between its reports.
  void WaitStep(const std::function<void(std::size_t)>& finished = {});
  // Ends what runs and what waits at once, each answered kToolRunCancelled,
  // and tells `finished` of each. Poll does so by itself once the program is
  // told to end or the build is cancelled (BuildCancelled).
  void Cancel(const std::function<void(std::size_t)>& finished = {});
  std::size_t Count() const { return runs_.size(); }
  std::size_t Ended() const { return ended_; }
  const TBatchRun& Run(std::size_t index) const { return runs_[index]; }
  bool HasEnded(std::size_t index) const { return ended_flags_[index] != 0; }
  // Whether the batch has been started (they start in their order).
  bool HasStarted(std::size_t index) const { return index < next_; }
  // From now on the batches not yet started stay unstarted: Poll only waits
  // for the ones already running, for work given up on the rest.
  void StartNoMore() { starting_ = false; }

 private:
  struct Running {
    std::size_t index;
    int pid;
    int exitFd;
    int reportFd;   // what orvcmd says on stderr, in memory
    bool exited;
    std::uint64_t deadlineMs;   // moved on while the group uses processor time
    long long processorTicks;   // the group's, at the last time-out
  };
  std::vector<TBatchRun> runs_;
  std::vector<char> ended_flags_;
  std::vector<Running> running_;
  std::size_t slots_, next_ = 0, ended_ = 0;
  bool starting_ = true;
  std::uint64_t timeoutMs_;
  AnsiString folder_;
  // `folder_` held, and its name as the results name it: a build starts
  // hundreds of batches there, and each marker's path was walked from the root.
  std::unique_ptr<THeldFolder> held_;
  AnsiString heldPath_;
  TFilePlacing markers_;
};
