// The open-files table is shared by everything the process does, and what
// the program needs for itself comes at moments nobody chooses: the display
// hands a descriptor with some of its replies (a window resized, a menu
// shown), a save opens its folder and a temporary file, an ending writes the
// kept texts, the log reopens its file. A script that opens files in a loop
// and never closes them, or a client a script makes a hundred times, took
// the last descriptors, and the window then waited for a reply it could never
// receive.
//
// So the last descriptors of the limit are kept back: every road that opens
// on a script's or a client's behalf asks RoomBeyondReserve first, and is
// refused (errno kNoDescriptorLeftError) once the table holds the limit less
// that reserve. The program's own opens are never asked about.
//
// A table made full anyway (a peer library's leak, a descriptor-hungry
// helper) would still leave an ending nothing to write its kept copies with:
// a few descriptors are held from the start for that moment alone, and let
// go by ReleaseEndingDescriptors just before the ending keeps the work.
#pragma once

// The reason a road that opens for a script or a client was refused: the
// table holds the limit less the program's reserve. Beside the file
// judgements' reasons of FileUtils.h, which use the bits below it.
constexpr int kNoDescriptorLeftError = 1 << 27;

// The soft limit of open files (RLIMIT_NOFILE) as it stands now.
int OpenFilesLimit();
// How many of that limit no script or client may take.
int OwnDescriptorReserve();
// How many descriptors the process has open now; -1 when it cannot tell
// (no descriptor left to look with).
int OpenDescriptorCount();
// Whether a road that opens on a script's or a client's behalf may take
// `count` more descriptors. False with errno kNoDescriptorLeftError when
// they would reach into the reserve.
bool RoomBeyondReserve(int count = 1);

// Holds the ending's few descriptors; once, as early as the program starts.
void HoldEndingDescriptors();
// Lets them go (async-signal-safe): an ending about to keep the work.
void ReleaseEndingDescriptors();
