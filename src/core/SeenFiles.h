// The rule every writer over a user's file keeps: the file is replaced only
// as this run last saw it (TFileIdentity's record, sys/FileIdentity.h), or
// after the user's Yes to a question that says when it was written since.
// Another program, an editor, a pull or a restore may have written it
// meanwhile, and a plain replace would drop that work without a word.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/MessageTexts.h"
#include "sys/FileIdentity.h"

// The file written by someone else since this run read or wrote it: write
// anyway? (@0@ the file, @1@ when it was written, @2@ when this run saw it.)
constexpr MessageId kAskWriteOverNewer = 43700;
// The same for a page's text over its file.
constexpr MessageId kAskPageOverNewer = 43701;

// What stands at the name now, with the digest of its bytes when they could
// be read whole while no write came between.
TFileIdentity VersionWithDigest(const AnsiString& fileName);
// The digest of the bytes (the form TFileIdentity::digest holds).
std::string BytesDigest(std::string_view bytes);
// A version's digest as a note of it on disk holds it (hex; empty without
// one), and back into `version` from such a text (nothing from another).
std::string DigestNoteText(const TFileIdentity& version);
void ReadDigestNoteText(const std::string& text, TFileIdentity& version);
// `noted` (from a note, or this run's record) is the version of `fileName`
// that stands now, `now`: the same size and time, and the same bytes when
// the note knows them. A write of the same size that set the old time back
// is told by the bytes alone.
bool StillTheNotedVersion(const AnsiString& fileName, const TFileIdentity& now, const TFileIdentity& noted);

// A read of a user's file by a reader of its own (an item file, a table):
// made before the read, Done after a read that succeeded notes the version
// read as seen, when no write came between, and answers it.
class TSeenRead {
 public:
  explicit TSeenRead(const AnsiString& fileName) : file_(fileName), before_(TFileIdentity::Of(fileName)) {}
  TFileIdentity Done() const;

 private:
  AnsiString file_;
  TFileIdentity before_;
};

// The whole file into `bytes` (ReadFileBytes), with the version the bytes
// are of in `version`, noted as seen. False when it could not be read.
bool ReadSeenFile(const AnsiString& fileName, std::string& bytes, TFileIdentity& version);

// Whether a write over `fileName` may go on: true when nothing stands there,
// when it is the version `seen` (the version this run last saw of it when
// `seen` is unknown; by its bytes, when its digest is known), when this run never saw it (a name chosen in a save
// dialog, which asked about replacing it), or when the user answers Yes to
// `question`. No is the default, as a hidden run answers.
bool MayWriteOver(const AnsiString& fileName, const TFileIdentity& seen, MessageId question = kAskWriteOverNewer);
// After a write of this run's that reached `fileName`: what stands there now
// is what the user last saw. The version noted, and answered.
TFileIdentity NoteWritten(const AnsiString& fileName);

// When a version was written, in the user's local time; "?" for none.
AnsiString VersionDate(const TFileIdentity& version);
// The dates of two versions as one question shows them side by side: to
// the second, and past it when both fall in the same second, so that two
// different writes never read as one date.
std::pair<AnsiString, AnsiString> VersionDates(const TFileIdentity& a, const TFileIdentity& b);
