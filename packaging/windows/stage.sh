#!/usr/bin/env bash
# Lays out what the installer carries: the program, the DLLs it loads (its imports and its Qt plugins'
# imports, followed with objdump down to the system's own DLLs), the plugins, Qt's Italian texts and
# qt.conf. Writes the NSIS lists of the files to install and to remove.
# Usage: stage.sh STAGE_DIR FILES_NSH EXE QT_PREFIX QT_CONF QM_FILE SEARCH_DIR...
set -euo pipefail
stage=$1 nsh=$2 exe=$3 qt=$4 qtconf=$5 qm=$6
shift 6
search=("$qt/bin" "$@")
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
strip=${STRIP:-x86_64-w64-mingw32-strip}

rm -rf "$stage"
mkdir -p "$stage/plugins/platforms" "$stage/plugins/styles" "$stage/translations"
cp "$exe" "$stage/gestione.exe"
# Loaded by Qt at the start: the windows platform and the native style.
cp "$qt/plugins/platforms/qwindows.dll" "$stage/plugins/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/plugins/styles/"
cp "$qm" "$stage/translations/"
cp "$qtconf" "$stage/qt.conf"

declare -A seen=()
queue=("$stage/gestione.exe" "$stage/plugins/platforms/qwindows.dll" "$stage/plugins/styles/qwindowsvistastyle.dll")
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    for dir in "${search[@]}"; do
      if [ -f "$dir/$dll" ]; then
        cp "$dir/$dll" "$stage/"
        queue+=("$stage/$dll")
        break
      fi
    done
    # Not in our folders: one of the system's own (KERNEL32.dll, USER32.dll...).
  done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

# Debugging symbols are of no use in the office.
find "$stage" -name '*.exe' -o -name '*.dll' | while read -r binary; do "$strip" --strip-unneeded "$binary"; done

{
  echo "!define INSTALLED_KB $(du -sk "$stage" | cut -f1)"
  echo '!macro InstallFiles'
  (cd "$stage" && find . -type d | sort) | while read -r d; do
    d=${d#./}
    win=${d//\//\\}
    if [ "$d" = . ]; then echo '  SetOutPath "$INSTDIR"'; else echo "  SetOutPath \"\$INSTDIR\\$win\""; fi
    (cd "$stage/$d" && find . -maxdepth 1 -type f | sort) | while read -r f; do
      echo "  File \"$stage/${d#.}/${f#./}\"" | sed 's#//#/#g'
    done
  done
  echo '!macroend'
  echo '!macro UninstallFiles'
  (cd "$stage" && find . -type f | sort) | while read -r f; do
    f=${f#./}
    echo "  Delete \"\$INSTDIR\\${f//\//\\}\""
  done
  (cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r d; do
    d=${d#./}
    echo "  RMDir \"\$INSTDIR\\${d//\//\\}\""
  done
  echo '!macroend'
} > "$nsh"
