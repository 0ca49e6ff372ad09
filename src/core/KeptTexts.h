// The texts of pages that are no part of the project (a Lua script, a text
// file) still modified when the program ends. The project's own changes go to
// its working copy for recovery; these have none, and the page's file is the
// user's, written only by a save. So each such text is kept in the user's
// state folder ($XDG_STATE_HOME/orvanta/kept-texts, ~/.local/state by
// default; never a folder of a project), and the next open of the same page
// offers it back. A kept copy stays until the user declines it, or the text
// taken back from it is settled (TTakenBackCopy: saved, let go, or kept
// anew by a later ending), so that a kill before a save offers it again.
// Nothing is read or written there unless the state folder and each level
// below it are the user's own and private (OpenOwnFolders).
#pragma once

#include "core/MessageTexts.h"
#include "sys/FileIdentity.h"

#include <string>
#include <vector>

// The folder of the kept texts, without a trailing '/'; it may not exist yet.
AnsiString KeptTextsFolder();

// Keeps `text` as the kept copy of the page of `fileName`, or of an untitled
// page named `untitledName` ("untitled.lua") when `fileName` is empty. An
// earlier kept copy of the same page is never replaced: the new one takes the
// next free name. True with its name in `keptAs`; else false with the text
// that names the file and the reason in `failure`.
// `over` is the version of the page's file the text was based on (read
// from it, or saved to it): the next offer says when the file changed since.
bool KeepPageText(const AnsiString& fileName, const AnsiString& untitledName, const AnsiString& text,
                  AnsiString& keptAs, AnsiString& failure, const TFileIdentity& over = {});
// The version of its file a kept copy was based on; unknown when none was
// (an untitled page, a copy kept before versions were).
TFileIdentity KeptTextOver(const AnsiString& keptAs);
// The kept copies of that page, the unnumbered name first, then by number;
// none when there are none.
std::vector<AnsiString> FindKeptTexts(const AnsiString& fileName, const AnsiString& untitledName);
// Every kept copy there is, of any page.
std::vector<AnsiString> AllKeptTexts();
// The bytes of a kept copy, read from the folder as judged: false when it
// is no longer a regular file of the user's there.
bool ReadKeptText(const AnsiString& keptAs, std::string& bytes);
// The kept copy once it is declined, or its text taken back is settled.
void DropKeptText(const AnsiString& keptAs);

// The one line that says where a page's text was kept (kTextKeptAtEnding),
// or that it could not be (kTextNotKeptAtEnding with the reason): on stderr,
// in the debug log and, while the window stands, in the message panel.
constexpr MessageId kTextKeptAtEnding = 39407;
constexpr MessageId kKeptTextOffered = 39408;
constexpr MessageId kKeptTextsWaiting = 39409;
constexpr MessageId kTextNotKeptAtEnding = 39410;
// 39408 for a file written since the text was kept over it.
constexpr MessageId kKeptTextOverChangedFile = 43702;
void ReportKeptText(const AnsiString& text, bool windowStands);
