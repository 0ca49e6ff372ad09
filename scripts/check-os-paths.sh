#!/usr/bin/env bash
# The program's paths are Windows-1252 texts; the file system's names are
# UTF-8. A path reaches the OS only through the one conversion (ToOsPath, or
# the readers and writers of sys/FileUtils.h, which apply it): a stream or
# fopen opened on the program's own string finds no file once a folder name
# holds a letter outside ASCII ("joão"). This check fails on every C++ stream
# (std::ifstream, std::ofstream, std::fstream), fopen/freopen and QFile whose
# name is not one of:
#   a string literal ("/proc/self/status"),
#   ToOsPath(...) (for QFile AnsiPathToQString(...), or QString::fromLocal8Bit(...)
#   of a name the OS gave),
#   a name that says it already holds an OS path: os, osPath, osFolder, ...
# A stream made without a name (opened later) cannot be judged and fails too.
# The tools and the transport library meet the OS themselves (their
# arguments, their own file, the folders the environment names): there a name
# the OS gave becomes a program text only through HeldOsPath, which refuses one
# Windows-1252 cannot hold, or through FromOsPath/Utf8ToAnsi with the flag that
# reports it, and their own file only through OsProgramPath. The check fails
# on FromOsPath or Utf8ToAnsi with one argument and on a readlink of
# /proc/self/exe there ("orv-commserver --register" once wrote its path raw
# into the registry, which the program then converted a second time).
#
# A name from outside (a dialog's choice, an argument, a script's text)
# becomes a path of the program's only through its one judgement, TUserPath,
# which refuses by name what the program's texts cannot hold: a letter
# outside Windows-1252 would otherwise become "?", and two names one file.
# So the check also fails on
#   QFileDialog outside src/vcl/QtUiServices.cpp, and a name Qt gives of a
#   file (selectedFiles, toLocalFile, QStandardPaths, ...) anywhere but as
#   the argument of that file's ChosenPaths or of a Qt file class;
#   TUserPath::Of... outside the files of its roads (the command line and a
#   command's value, the script's LuaPath, the dialogs' ChosenPaths and a
#   typed path's TypedPath, the Scripts menu's list file);
#   a script's text (LuaText, TextArg, lua_tostring, ...) handed to a reader,
#   writer or path helper (ToOsPath, CreateDir, ShellExecute, ...), directly
#   or through a variable it was given to in the file, or given to a field
#   whose name says it holds a path (options.InitialDir): a script's path
#   comes by LuaPath or LuaPathText;
#   and the same, anywhere, for a conversion that makes "?" of what the
#   program's texts cannot hold and says nothing (FromOsPath, Utf8ToAnsi or
#   Utf16ToAnsi without the flag that reports it, QStringToAnsi): a name a
#   folder's listing gives, or a path the system gives back, reaches a file
#   as the program's text through OsPathOrNothing or with that flag judged,
#   never as another file's name. It may still be said in a message.
# Prints each offending line (file:line: text) and exits 1 when there is one.
# The build-time generators (tools/imggen, tools/orv-libnames) are left out:
# they are given the build's own paths and hold none of the program's texts.
# usage: check-os-paths.sh [folder...]   (default: the repository's src and tools)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -eq 0 ]; then set -- "$root/src" "$root/tools"; fi
files=$(mktemp)
trap 'rm -f "$files"' EXIT
find "$@" \( -path '*/tools/imggen' -o -path '*/tools/orv-libnames' \) -prune -o \
          -type f \( -name '*.cpp' -o -name '*.h' \) -print0 >"$files"
# perl's own failure fails the check; only its findings are collected.
found=$(xargs -0 -r perl -ne '
    BEGIN {
      $ok = qr/^\s*(?:"|ToOsPath\s*\(|AnsiPathToQString\s*\(|QString::fromLocal8Bit\s*\(|os(?:[A-Z_]\w*)?\b)/;
      $qtnames = qr/\b(?:selectedFiles|selectedUrls|toLocalFile|absoluteFilePath|canonicalFilePath|absolutePath|filePath|applicationDirPath|applicationFilePath|getOpenFileNames?|getSaveFileName|getExistingDirectory)\s*\(|\bQStandardPaths\b|\bQFileSystemModel\b|\burls\s*\(\s*\)/;
      $qtconversion = qr/\b(?:QStringToAnsi|Utf16ToAnsi|toStdString|toStdU16String|toUtf8|toLatin1|toLocal8Bit)\b/;
      $scripttext = qr/\b(?:LuaText|LuaShownText|TextArg|TextAt|lua_tostring|lua_tolstring|luaL_checkstring|luaL_checklstring|luaL_optstring|luaL_optlstring)\s*\(/;
      # A conversion that makes "?" of what the program'"'"'s texts cannot hold
      # and says nothing: FromOsPath, Utf8ToAnsi or Utf16ToAnsi without the
      # flag that reports it, and QStringToAnsi, which has none.
      sub lossy {
        my ($s) = @_;
        return 1 if $s =~ /\bQStringToAnsi\s*\(/;
        while ($s =~ /\b(?:FromOsPath|Utf8ToAnsi|Utf16ToAnsi)\s*(\((?:[^()]++|(?1))*\))/g) {
          my $args = substr($1, 1, -1);
          $args =~ s/(\((?:[^()]++|(?1))*\))//g;
          $args =~ s/"(?:[^"\\]|\\.)*"//g;
          return 1 unless $args =~ /,/;
        }
        return 0;
      }
      $pathsink = qr/(?:\b(?:ToOsPath|ExpandFileName|FileExists|DirectoryExists|CreateDir|ForceDirectories|DeleteFile|RenameFile|RemoveDir|RemoveTree|RemoveFolder|ReadFileBytes|ReadTextFileLines|ReplaceFileContents|OpenReadFile|OpenAppendFile|OpenInputFile|THeldFolder|TReplacingFile|TReplacingFileAt|Below|MakeFolderWalked|OpenOwnFolders|ReachFileName|SeedFile|CopyFile|SaveToFile|LoadFromFile|RemoveLeftReplacingTemps|RemoveFolderBelow|StartProgram|ShellExecute|PlaySoundFile|luaL_loadfilex?|luaL_dofile|fopen|AnsiPathToQString)|::(?:open|stat|lstat|opendir|access))\s*\(|\b(?:THeldFolder|TReplacingFile|TReplacingFileAt)\s+\w+\s*[({]|std::filesystem::path\s*[({]/;
    }
    next if /^\s*(\/\/|\*)/;
    my $line = $_;
    $line =~ s#//.*##;
    my $bad = 0;
    # A stream opened by its constructor, named or a temporary.
    while ($line =~ /\bstd::(?:i|o)?fstream\b(?:\s+\w+)?\s*[({]([^\n]*)/g) {
      $bad = 1 unless $1 =~ $ok;
    }
    # A stream made without a name: what it opens later is not seen here.
    $bad = 1 if $line =~ /\bstd::(?:i|o)?fstream\s+\w+\s*;/;
    while ($line =~ /\b(?:std::)?f(?:re)?open\s*\(([^\n]*)/g) { $bad = 1 unless $1 =~ $ok; }
    while ($line =~ /\bQFile\s+\w+\s*[({]([^\n]*)/g) { $bad = 1 unless $1 =~ $ok; }
    if ($ARGV =~ m{/tools/|/transport/library/}) {
      # One argument: the parentheses balanced up to the call'"'"'s end, no comma at its level.
      while ($line =~ /\b(?:FromOsPath|Utf8ToAnsi)\s*(\((?:[^()]++|(?1))*\))/g) {
        my $args = substr($1, 1, -1);
        $args =~ s/(\((?:[^()]++|(?1))*\))//g;
        $args =~ s/"(?:[^"\\]|\\.)*"//g;
        $bad = 1 unless $args =~ /,/;
      }
      $bad = 1 if $line =~ /readlink\s*\(\s*"\/proc\/self\/exe"/;
    }
    # A name Qt gives of a file is judged where it is taken (ChosenPaths) or
    # stays with Qt, never converted into one of the program'"'"'s texts.
    $bad = 1 if $line =~ /\bQFileDialog\b/ && $ARGV !~ m{/vcl/QtUiServices\.cpp$};
    if ($line =~ /$qtnames/ && $line !~ /\bChosenPaths\s*\(\s*[^()]*$qtnames/) {
      $bad = 1 unless $line =~ /\bQ(?:File|FileInfo|Dir)\s+\w+\s*[({][^;]*$qtnames/ && $line !~ $qtconversion;
    }
    # The one judgement, only on its roads.
    while ($line =~ /\bTUserPath::(Of\w*)/g) {
      my ($made, $where) = ($1, $ARGV);
      $bad = 1 unless $where =~ m{/core/UserPath\.cpp$}
        || ($made eq "OfChosen" && $where =~ m{/vcl/QtUiServices\.cpp$})
        || ($made =~ /^OfUtf8/ && $where =~ m{/lua/ScriptPaths\.cpp$|/ui/main/(?:CommandLineSwitches|ScriptsMenu)\.cpp$|/vcl/QtUiServices\.cpp$})
        || ($made eq "OfText" && $where =~ m{/commands/PathParameter\.cpp$|/ui/main/(?:CommandLineSwitches|AppStartup)\.cpp$});
    }
    # A script'"'"'s text reaches a file only judged.
    # A variable given a script'"'"'s text is followed through the file until it
    # is given something else; a field (options.InitialDir) cannot be
    # followed, so one whose name says it holds a path may not take one.
    if ($line =~ /(\.)?\b(\w+)\s*=(?!=)\s*([^;]*)/) {
      my ($field, $named, $value) = ($1, $2, $3);
      if ($value =~ $scripttext || lossy($value)) {
        $bad = 1 if $field && $named =~ /(?:Dir|Folder|Path|File|FileName|Directory)$/;
        $tainted{$named} = 1 unless $named =~ /^(?:url|address|param(?:eter)?s?|arguments?)$/i;
      } else {
        delete $tainted{$named};
      }
    }
    while ($line =~ /$pathsink(.*)/g) {
      my $rest = $1;
      $bad = 1 if $rest =~ $scripttext || lossy($rest);
      for my $v (keys %tainted) { $bad = 1 if $rest =~ /\b\Q$v\E\b/; }
    }
    print "$ARGV:$.: $_" if $bad;
  } continue { if (eof) { close ARGV; %tainted = (); }' <"$files")
if [ -n "$found" ]; then
  printf '%s\n' "$found"
  echo "check-os-paths: open these through ToOsPath or the readers of sys/FileUtils.h, and make a path of a name from outside only through TUserPath (LuaPath, ChosenPaths, a command's ReadPathParameter)" >&2
  exit 1
fi
