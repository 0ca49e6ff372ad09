#!/bin/sh
# The open-path check on a file of one line per case: each line that opens a
# file on one of the program's own strings is named, each that opens through
# the conversion, a literal or a name the OS gave is not, and the check fails
# exactly when one is named.
# usage: check_os_paths_test.sh <check-os-paths.sh>
set -u
check=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-ospaths-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
mkdir -p "$work/src"

# Lines the check must name (a program string reaches the OS unconverted).
cat >"$work/bad" <<'LINES'
  std::ifstream in(fileName, std::ios::binary);
  std::ofstream(path) << text;
  std::fstream both{name};
  std::ifstream later;
  FILE* f = fopen(file.c_str(), "rb");
  std::FILE* g = std::fopen(AnsiToUtf8(file).c_str(), "rb");
  freopen(log, "w", stderr);
  QFile q(QString::fromLatin1(name.c_str()));
  if (ok) std::ifstream in(GetExeFolder() + "list.txt"); // "a literal" in a comment is no literal
LINES
# Lines it must pass.
cat >"$work/good" <<'LINES'
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::ifstream in(ToOsPath(path), std::ios::binary);
  FILE* f = std::fopen(ToOsPath(HistoryFileName()).c_str(), "rb");
  std::FILE* f = std::fopen(osControl, "re");
  std::ofstream out(os, std::ios::binary);
  QFile f(AnsiPathToQString(FileName));
  QFile in(QString::fromLocal8Bit(argv[1]));
  // std::ifstream in(fileName);   a comment is no open
  int fd = OpenReadFile(fileName);
LINES

cp "$work/good" "$work/src/Good.cpp"
"$check" "$work/src" >"$work/out" 2>&1
rc=$?
if [ "$rc" != 0 ] || [ -s "$work/out" ]; then
  echo "good lines: exit status $rc, expected 0 and nothing named:"
  cat "$work/out"
  fail=1
fi

# The lines of file $2 and then those of file $3 in file $5, the check run on
# folder $4: it fails, and names every line of $3 where it stands and nothing
# else. $1 says which lines, in what a fault prints.
names_the_bad_lines() {
  what=$1 good=$2 bad=$3 folder=$4 file=$5
  cat "$good" "$bad" >"$file"
  "$check" "$folder" >"$work/out" 2>/dev/null
  rc=$?
  [ "$rc" = 1 ] || { echo "$what: exit status $rc, expected 1"; fail=1; }
  goodLines=$(wc -l <"$good")
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    grep -qxF "$file:$((goodLines + n)): $line" "$work/out" ||
      { echo "$what, not named: $line"; fail=1; }
  done <"$bad"
  [ "$(wc -l <"$work/out")" -eq "$n" ] || { echo "$what: more than the bad lines named:"; cat "$work/out"; fail=1; }
}
names_the_bad_lines "mixed lines" "$work/good" "$work/bad" "$work/src" "$work/src/Mixed.cpp"

# In a tool a name the OS gave becomes a program text only through the
# conversion that refuses what Windows-1252 cannot hold.
mkdir -p "$work/tools/orv-x" "$work/plain"
cat >"$work/toolbad" <<'LINES'
  WriteRegistryPathUser(key, "all", FromOsPath(self));
  const AnsiString a = Utf8ToAnsi(std::string(argv[1], std::strlen(argv[1])));
  return ReplaceFileContents(FromOsPath(path), text.data(), text.size());
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
LINES
cat >"$work/toolgood" <<'LINES'
  const AnsiString path = HeldOsPath(self, "its own file");
  const AnsiString held = FromOsPath(path, &lossy);
  TReplacingFile out(FromOsPath(Join(dir, name), &lossy), 0600);
  const AnsiString b = Utf8ToAnsi(text, &lossy);
LINES
names_the_bad_lines "tool lines" "$work/toolgood" "$work/toolbad" "$work/tools" "$work/tools/orv-x/Main.cpp"
# A name from outside becomes a path only through its one judgement: the
# dialogs' ChosenPaths, the script's LuaPath, a command's value; a script's
# text reaches no reader or path helper but judged, nor does a name Qt gives.
mkdir -p "$work/names/src/vcl" "$work/names/src/lua"
cat >"$work/dialoggood" <<'LINES'
    QFileDialog dlg(ActiveWindow());
    if (ChosenPaths(dlg.selectedFiles(), paths)) return true;
    const TUserPath path = TUserPath::OfChosen(os);
LINES
cat >"$work/dialogbad" <<'LINES'
    fileName = QStringToAnsi(dlg.selectedFiles().first());
    const QStringList chosen = dlg.selectedFiles();
    const TUserPath typed = TUserPath::OfText(text);
LINES
names_the_bad_lines "dialog lines" "$work/dialoggood" "$work/dialogbad" "$work/names/src" \
  "$work/names/src/vcl/QtUiServices.cpp"
rm "$work/names/src/vcl/QtUiServices.cpp"
cat >"$work/scriptgood" <<'LINES'
  const AnsiString name = LuaText(L, 1);
  const AnsiString path = TextArg(L, 1);
  const char* filename = luaL_checkstring(L, 1);
  const AnsiString parameters = LuaText(L, 3);
  if (!CreateDir(LuaPath(L, 1).Path(), 0700)) error = errno;
  options.InitialDir = LuaPathText(L, 4);
  code = ShellExecute(nullptr, "open", document, parameters, directory, 1);
  const QFileInfo page(url.toLocalFile());
  if (name.empty()) return Stop(L);
  return luaL_fileresult(L, removed, filename);
  AnsiString temp = LuaText(L, 2);
  temp = GetTempFileName("", "lua");
  if (!temp.empty()) ::unlink(ToOsPath(temp).c_str());
LINES
cat >"$work/scriptbad" <<'LINES'
  if (::stat(ToOsPath(name).c_str(), &st) != 0) return 0;
  options.InitialDir = LuaText(L, 4);
  if (!CreateDir(path, 0700)) error = errno;
  ShellExecute(nullptr, "open", LuaText(L, 2), "", "", 1);
  QFileDialog dlg(nullptr);
  const TUserPath judged = TUserPath::OfUtf8(given);
  text = QStringToAnsi(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
  const QString home = QFileInfo(file).absoluteFilePath();
LINES
names_the_bad_lines "script lines" "$work/scriptgood" "$work/scriptbad" "$work/names/src" \
  "$work/names/src/lua/Functions.cpp"
rm "$work/names/src/lua/Functions.cpp"

# The program's own layers may say in a message a name they convert so.
grep -v ReplaceFileContents "$work/toolbad" >"$work/plain/Own.cpp"
"$check" "$work/plain" >"$work/out" 2>&1 || { echo "a layer's own conversions named:"; cat "$work/out"; fail=1; }
# But a conversion that makes "?" of what the program's texts cannot hold,
# and says nothing, reaches no file anywhere: directly, through a variable
# of the file or a field that holds a path. OsPathOrNothing, or the flag
# that reports the loss, is the road.
mkdir -p "$work/lossy/src/core"
cat >"$work/lossygood" <<'LINES'
  said = MessageTextWith(kUnrepresentableFolder, {FromOsPath(value), variable});
  const AnsiString held = OsPathOrNothing(e->d_name);
  TReplacingFile out(to + held, 0600);
  const AnsiString name = FromOsPath(osName, &unheld);
  if (!FileExists(name)) return;
  const AnsiString typed = QStringToAnsi(edit->text());
LINES
cat >"$work/lossybad" <<'LINES'
  if (FileExists(typed)) return;
  TReplacingFile out(to + FromOsPath(name), 0600);
  const THeldFolder parent(FromOsPath(full.substr(0, cut)), walk);
  options.InitialDir = Utf8ToAnsi(given);
  const THeldFolder left = held->Below({FromOsPath(name)}, false, stop);
  ForceDirectories(Utf16ToAnsi(text));
LINES
names_the_bad_lines "lossy lines" "$work/lossygood" "$work/lossybad" "$work/lossy/src" "$work/lossy/src/core/Own.cpp"
exit $fail
