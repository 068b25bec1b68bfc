#!/usr/bin/env bash
# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Reads the ThreadSanitizer reports the tests left in FOLDER (TSAN_OPTIONS log_path) and fails
# when, in one of them, the code that touched the memory or took the locks is the program's
# own: the innermost frame of such a stack past the sanitizer and the C and C++ runtimes is
# built from ROOT (in the tests' own executables, or under ROOT). Reports inside Qt alone (Debian's Qt is not built with the sanitizer, so its
# own atomics are unseen) are counted and shown by their summary. Usage: tsan-reports.sh ROOT
# FOLDER
set -euo pipefail
root=$1
folder=$2
shopt -s nullglob
reports=("$folder"/*)
if [ ${#reports[@]} -eq 0 ]; then
    echo "ThreadSanitizer: no report"
    exit 0
fi
cat "${reports[@]}" | awk -v root="$root/" '
    # The module of a frame: the tests are executables of their own, Qt and the system are
    # shared libraries.
    function module(line,    name) {
        if (!match(line, /\([^ ()]+\+0x[0-9a-f]+\)$/)) return ""
        name = substr(line, RSTART + 1, RLENGTH - 2)
        sub(/\+0x[0-9a-f]+$/, "", name)
        return name
    }
    function runtime(name) { return name ~ /^(libtsan|libc|libstdc\+\+|libgcc_s|libm|ld-linux)/ }
    function ours(line,    name) {
        name = module(line)
        return index(line, root) > 0 || (name != "" && name !~ /^lib.*\.so(\.[0-9]+)*$/)
    }
    /^WARNING: ThreadSanitizer:/ { inReport = 1; own = 0; section = ""; text = ""; next }
    /^SUMMARY: ThreadSanitizer:/ {
        if (own) { ownReports++; print "with the program in it: " $0; print text }
        else { qtOnly[$0]++; qtReports++ }
        inReport = 0; next
    }
    !inReport { next }
    { text = text $0 "\n" }
    /^  [^ ]/ {
        # What created a thread, a mutex or a heap block says who made it, not who raced.
        section = ($0 ~ /^  (Thread T|Mutex M|Location is)/) ? "made" : "touched"
        decided = 0
        next
    }
    /^    #[0-9]+ / {
        if (section != "touched" || decided) next
        # The allocator and the thread starter a test puts in stand for the runtime.
        if ($0 ~ /^    #[0-9]+ (operator (new|delete)|malloc|free|pthread_create)[ (]/) next
        if (ours($0)) { own = 1; decided = 1 }
        else if (!runtime(module($0))) decided = 1
    }
    END {
        printf "ThreadSanitizer: %d reports inside Qt alone, %d with the program in them\n",
            qtReports, ownReports
        for (summary in qtOnly) printf "  %4d  %s\n", qtOnly[summary], summary
        exit ownReports > 0
    }'
