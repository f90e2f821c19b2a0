#!/bin/sh
# The managed statusline runner, written by Quorvalent next to statusline.json; a later write
# replaces any change made here.
#
# Claude Code runs it with its status data (JSON) on standard input. It prints the lines that
# statusline.json describes, each segment of a line joined by "separator" (" · " when absent),
# then the output lines of the "after" command, and, for a repository statusline with
# "includePersonal", the person's own statusline from ~/.claude/quorvalent/. Commands run with
# the status data on standard input and QVT_STATUSLINE_DIR set to this folder, where the
# scripts of "files" lie.
#
# Strict POSIX sh and awk: nothing else (no jq, python or node) is assumed. Without awk, or
# without a readable statusline.json, it prints nothing. It always exits 0.

case $0 in
  */*) dir=${0%/*} ;;
  *) dir=. ;;
esac
dir=$(CDPATH='' cd -- "$dir" 2>/dev/null && pwd -P) || dir=
if [ -z "$dir" ] || [ ! -r "$dir/statusline.json" ] || ! command -v awk >/dev/null 2>&1; then
  cat >/dev/null 2>&1
  exit 0
fi

# The status data is kept in a private file so that every command can read it whole.
umask 077
tmp=${TMPDIR:-/tmp}
input=$(mktemp "$tmp/qvt-statusline.XXXXXX" 2>/dev/null) || {
  input=$tmp/qvt-statusline.$$
  (set -C && : >"$input") 2>/dev/null || input=
}
if [ -z "$input" ]; then
  cat >/dev/null 2>&1
  exit 0
fi
trap 'rm -f "$input"' EXIT
trap 'exit 0' HUP INT TERM
cat >"$input"

# The person's own statusline, unless this is it (or is already shown by a repository's).
personal=
if [ -z "${QVT_STATUSLINE_PERSONAL:-}" ] && [ -n "${HOME:-}" ] && [ -r "$HOME/.claude/quorvalent/statusline.sh" ]; then
  own=$(CDPATH='' cd -- "$HOME/.claude/quorvalent" 2>/dev/null && pwd -P) || own=
  if [ -n "$own" ] && [ "$own" != "$dir" ]; then
    personal=$own/statusline.sh
  fi
fi

QVT_STATUSLINE_DIR=$dir
export QVT_STATUSLINE_DIR

# awk reads bytes in the C locale (so that escapes decode to UTF-8 alike in every awk); the
# commands it starts get the locale of the caller back.
locale=${LC_ALL-}
localeSet=${LC_ALL+set}
LC_ALL=C awk '
function fail() { BAD = 1 }

# ---- JSON ----
# A document is read into T (kind: o, a, s, n, b, z), V (text of strings, numbers, booleans)
# and N (count of items of a list), keyed by paths joined with SUBSEP.

function jparse(text, root) {
  J = text; JP = 1; JL = length(text); BAD = 0
  jvalue(root, 0)
  jspace()
  if (JP <= JL) fail()
  return !BAD
}

function jspace(   c) {
  while (JP <= JL) {
    c = substr(J, JP, 1)
    if (c != " " && c != "\t" && c != "\n" && c != "\r") return
    JP++
  }
}

function jvalue(p, depth,   c, k, n) {
  if (BAD) return
  if (depth > 64) { fail(); return }
  jspace()
  c = substr(J, JP, 1)
  if (c == "{") {
    T[p] = "o"; JP++; jspace()
    if (substr(J, JP, 1) == "}") { JP++; return }
    while (!BAD) {
      jspace()
      if (substr(J, JP, 1) != "\"") { fail(); return }
      k = jstring()
      jspace()
      if (BAD || substr(J, JP, 1) != ":") { fail(); return }
      JP++
      jvalue(p SUBSEP k, depth + 1)
      if (!jnext("}")) return
    }
  } else if (c == "[") {
    T[p] = "a"; N[p] = 0; JP++; jspace()
    if (substr(J, JP, 1) == "]") { JP++; return }
    while (!BAD) {
      n = N[p]; N[p]++
      jvalue(p SUBSEP n, depth + 1)
      if (!jnext("]")) return
    }
  } else if (c == "\"") {
    T[p] = "s"; V[p] = jstring()
  } else if (substr(J, JP, 4) == "true") {
    T[p] = "b"; V[p] = "true"; JP += 4
  } else if (substr(J, JP, 5) == "false") {
    T[p] = "b"; V[p] = ""; JP += 5
  } else if (substr(J, JP, 4) == "null") {
    T[p] = "z"; V[p] = ""; JP += 4
  } else {
    n = JP
    while (JP <= JL && index("+-.eE0123456789", substr(J, JP, 1))) JP++
    if (JP == n) { fail(); return }
    T[p] = "n"; V[p] = substr(J, n, JP - n) + 0
  }
}

# After a member or an item: 1 when another one follows, 0 at the closing bracket or an error.
function jnext(closing,   c) {
  jspace()
  c = substr(J, JP, 1); JP++
  if (c == closing) return 0
  if (c != ",") fail()
  return !BAD
}

# The string that starts at the quote under JP, escapes decoded.
function jstring(   s, c, start, u, low) {
  JP++; s = ""
  while (JP <= JL) {
    start = JP
    while (JP <= JL && (c = substr(J, JP, 1)) != "\"" && c != "\\") JP++
    s = s substr(J, start, JP - start)
    if (JP > JL) break
    if (c == "\"") { JP++; return s }
    c = substr(J, JP + 1, 1); JP += 2
    if (c == "n") s = s "\n"
    else if (c == "t") s = s "\t"
    else if (c == "r") s = s "\r"
    else if (c == "b") s = s "\b"
    else if (c == "f") s = s "\f"
    else if (c == "\"" || c == "\\" || c == "/") s = s c
    else if (c == "u") {
      u = jhex(substr(J, JP, 4)); JP += 4
      if (u < 0) break
      if (u >= 55296 && u < 56320 && substr(J, JP, 2) == "\\u") {
        low = jhex(substr(J, JP + 2, 4))
        if (low >= 56320 && low < 57344) { u = 65536 + (u - 55296) * 1024 + (low - 56320); JP += 6 }
      }
      if (u >= 55296 && u < 57344) u = 65533
      s = s utf8(u)
    } else break
  }
  fail()
  return ""
}

function jhex(text,   i, d, u) {
  if (length(text) != 4) return -1
  u = 0
  for (i = 1; i <= 4; i++) {
    d = index("0123456789abcdef", tolower(substr(text, i, 1)))
    if (!d) return -1
    u = u * 16 + d - 1
  }
  return u
}

function utf8(u) {
  if (u == 0) return ""
  if (u < 128) return sprintf("%c", u)
  if (u < 2048) return sprintf("%c%c", 192 + int(u / 64), 128 + u % 64)
  if (u < 65536) return sprintf("%c%c%c", 224 + int(u / 4096), 128 + int(u / 64) % 64, 128 + u % 64)
  return sprintf("%c%c%c%c", 240 + int(u / 262144), 128 + int(u / 4096) % 64, 128 + int(u / 64) % 64, 128 + u % 64)
}

# A whole file in one pass: records end at a byte that no JSON text holds, so the file comes
# as one record (joining it line by line would copy the text again for every line).
function readfile(path,   saved, part, text, n) {
  saved = RS; RS = SOH
  text = ""; n = 0
  while ((getline part < path) > 0) text = text (n++ ? SOH : "") part
  close(path); RS = saved
  return text
}

# ---- Values ----

# The path of a dotted name in the status data.
function dpath(name,   parts, n, i, p) {
  n = split(name, parts, ".")
  p = "d"
  for (i = 1; i <= n; i++) p = p SUBSEP parts[i]
  return p
}
function isstr(p) { return (p in T) && T[p] == "s" }
function isnum(p) { return (p in T) && T[p] == "n" }
# A string or number of the status data as text; empty when absent.
function data(name,   p) { p = dpath(name); return (isstr(p) || isnum(p)) ? V[p] : "" }
function either(a, b) { return a != "" ? a : b }
function basename(path) { sub(/\/+$/, "", path); sub(/.*\//, "", path); return path }

# Control characters of outside texts (folder names, branch names) never reach the terminal:
# C0 and DEL, and C1 (U+0080 to U+009F, such as the 8-bit CSI) in their UTF-8 form.
function clean(text) { gsub(CONTROL, " ", text); gsub(C1, " ", text); return text }

# A text as one shell word.
function quote(text,   out, i) {
  out = ""
  while ((i = index(text, Q)) > 0) { out = out substr(text, 1, i - 1) Q "\\" Q Q; text = substr(text, i + 1) }
  return Q out text Q
}

# The output lines of a command, run with the status data on standard input; the count is
# returned and the lines are in OUT[1..count].
function run(command,   line, n) {
  command = "{ " RESTORE command "; } <" quote(INPUT) " 2>/dev/null"
  n = 0
  while ((command | getline line) > 0) { sub(/\r$/, "", line); OUT[++n] = line }
  close(command)
  return n
}
function firstline(command) { return run(command) > 0 ? OUT[1] : "" }

# The first output line of git in the folder of the session; each asked once.
function git(arguments,   command) {
  if (!(arguments in GIT)) {
    command = (FOLDER != "" ? "cd " quote(FOLDER) " && " : "") "GIT_OPTIONAL_LOCKS=0 git " arguments
    GIT[arguments] = firstline(command)
  }
  return GIT[arguments]
}

function percent(value) { return int(value + 0.5) "%" }

# The share of the context window in use, in percent; empty when not known.
function contextUsed(   size, used) {
  if (isnum(dpath("context_window.used_percentage"))) return data("context_window.used_percentage") + 0
  size = data("context_window.context_window_size") + 0
  if (size <= 0 || !(dpath("context_window.current_usage") in T)) return ""
  used = data("context_window.current_usage.input_tokens") \
    + data("context_window.current_usage.cache_creation_input_tokens") \
    + data("context_window.current_usage.cache_read_input_tokens")
  return used * 100 / size
}

function duration(ms,   s, h, m) {
  s = int(ms / 1000); h = int(s / 3600); m = int(s % 3600 / 60); s = s % 60
  if (h > 0) return h "h " m "m"
  if (m > 0) return m "m " s "s"
  return s "s"
}

function changes(   command, line, staged, changed, untracked, n, text) {
  command = (FOLDER != "" ? "cd " quote(FOLDER) " && " : "") "GIT_OPTIONAL_LOCKS=0 git status --porcelain"
  n = run(command)
  staged = changed = untracked = 0
  while (n > 0) {
    line = OUT[n--]
    if (substr(line, 1, 2) == "??") { untracked++; continue }
    if (substr(line, 1, 1) != " ") staged++
    if (substr(line, 2, 1) != " ") changed++
  }
  text = ""
  if (staged) text = "+" staged
  if (changed) text = text (text != "" ? " " : "") "~" changed
  if (untracked) text = text (text != "" ? " " : "") "?" untracked
  return text
}

# owner/name of the remote "origin", else the name of the top folder of the repository.
function repository(   url, parts, n) {
  url = git("config --get remote.origin.url")
  sub(/\/+$/, "", url); sub(/\.git$/, "", url)
  gsub(/:/, "/", url)
  n = split(url, parts, "/")
  if (n >= 2 && parts[n - 1] != "" && parts[n] != "") return parts[n - 1] "/" parts[n]
  return basename(git("rev-parse --show-toplevel"))
}

# ---- Segments ----

function member(s, key) { return isstr(s SUBSEP key) ? V[s SUBSEP key] : "" }
function flag(s, key) { return ((s SUBSEP key) in T) && T[s SUBSEP key] == "b" && V[s SUBSEP key] == "true" }
function number(s, key, fallback) { return isnum(s SUBSEP key) ? V[s SUBSEP key] : fallback }

function bar(used, width,   filled, text, i) {
  width = int(width); if (width < 1) width = 1; if (width > 100) width = 100
  filled = int(used * width / 100 + 0.5); if (filled > width) filled = width; if (filled < 0) filled = 0
  text = ""
  for (i = 1; i <= width; i++) text = text (i <= filled ? "\342\226\210" : "\342\226\221")
  return text
}

function segment(s,   kind, value, label, level, codes, color, url, text) {
  kind = member(s, "show")
  label = ""; level = ""; url = ""
  if (kind == "model") value = clean(either(data("model.display_name"), data("model.id")))
  else if (kind == "directory") {
    value = either(data("workspace.current_dir"), data("cwd"))
    value = clean(value != "" && value == ENVIRON["HOME"] ? "~" : basename(value))
  }
  else if (kind == "project") value = clean(basename(data("workspace.project_dir")))
  else if (kind == "repository") value = clean(repository())
  else if (kind == "worktree") value = clean(either(data("worktree.name"), basename(data("workspace.git_worktree"))))
  else if (kind == "git-branch") value = clean(either(git("symbolic-ref --short -q HEAD"), git("rev-parse --short HEAD")))
  else if (kind == "git-changes") value = changes()
  else if (kind == "context" || kind == "context-bar") {
    level = contextUsed()
    if (level != "") value = (kind == "context-bar" ? bar(level, number(s, "width", 10)) " " : "") percent(level)
  }
  else if (kind == "cost") value = isnum(dpath("cost.total_cost_usd")) ? sprintf("$%.2f", data("cost.total_cost_usd")) : ""
  else if (kind == "duration") value = isnum(dpath("cost.total_duration_ms")) ? duration(data("cost.total_duration_ms")) : ""
  else if (kind == "lines") {
    value = ""
    if (isnum(dpath("cost.total_lines_added")) || isnum(dpath("cost.total_lines_removed")))
      value = "+" (data("cost.total_lines_added") + 0) " -" (data("cost.total_lines_removed") + 0)
  }
  else if (kind == "effort") value = clean(either(data("effort.level"), data("effort")))
  else if (kind == "session") value = clean(either(data("session_name"), substr(data("session_id"), 1, 8)))
  else if (kind == "vim") value = clean(data("vim.mode"))
  else if (kind == "agent") value = clean(data("agent.name"))
  else if (kind == "style") value = clean(data("output_style.name"))
  else if (kind == "rate-5h" || kind == "rate-7d") {
    level = data(kind == "rate-5h" ? "rate_limits.five_hour.used_percentage" : "rate_limits.seven_day.used_percentage")
    label = kind == "rate-5h" ? "5h" : "7d"
    value = level != "" ? percent(level) : ""
  }
  else if (kind == "pr") {
    # Asks GitHub through its command line tool, when it is installed.
    if (run("command -v gh >/dev/null 2>&1 && gh pr view --json number,url -q " quote(".number, .url")) >= 2 && OUT[1] ~ /^[0-9]+$/) {
      value = "#" OUT[1]
      if (flag(s, "link")) url = clean(OUT[2])
    } else value = ""
  }
  else if (kind == "text") value = clean(member(s, "text"))
  else if (kind == "command") value = member(s, "run") != "" ? firstline("sh -c " quote(member(s, "run"))) : ""
  else value = ""
  if (value == "") return ""

  if (isstr(s SUBSEP "label")) label = clean(V[s SUBSEP "label"])
  text = label != "" ? label " " value : value

  color = member(s, "color")
  if (level != "") {
    if (level + 0 >= number(s, "dangerAt", 90) + 0) color = "red"
    else if (level + 0 >= number(s, "warnAt", 70) + 0) color = "yellow"
  }
  codes = ""
  if (flag(s, "bold")) codes = "1"
  if (flag(s, "dim")) codes = codes (codes != "" ? ";" : "") "2"
  if (color in COLORS) codes = codes (codes != "" ? ";" : "") COLORS[color]
  if (codes != "") text = ESC "[" codes "m" text ESC "[0m"
  if (url != "") text = ESC "]8;;" url BEL text ESC "]8;;" BEL
  return text
}

BEGIN {
  DIR = ARGV[1]; INPUT = ARGV[2]; PERSONAL = ARGV[3]
  ARGC = 1
  Q = sprintf("%c", 39); ESC = sprintf("%c", 27); BEL = sprintf("%c", 7)
  SOH = sprintf("%c", 1)
  CONTROL = "[" SOH "-" sprintf("%c", 31) sprintf("%c", 127) "]"
  C1 = sprintf("%c", 194) "[" sprintf("%c", 128) "-" sprintf("%c", 159) "]"
  RESTORE = ARGV[5] == "set" ? "LC_ALL=" quote(ARGV[4]) "; export LC_ALL; " : "unset LC_ALL; "
  split("black:30 red:31 green:32 yellow:33 blue:34 magenta:35 cyan:36 white:37 gray:90", pairs, " ")
  for (i in pairs) { split(pairs[i], pair, ":"); COLORS[pair[1]] = pair[2] }

  if (!jparse(readfile(DIR "/statusline.json"), "c") || T["c"] != "o") exit 0
  # Status data that cannot be read leaves the segments that need none.
  if (!jparse(readfile(INPUT), "d")) for (p in T) if (substr(p, 1, 1) == "d") delete T[p]
  FOLDER = either(data("workspace.current_dir"), data("cwd"))

  separator = isstr("c" SUBSEP "separator") ? V["c" SUBSEP "separator"] : " \302\267 "
  lines = "c" SUBSEP "lines"
  if ((lines in T) && T[lines] == "a") {
    for (i = 0; i < N[lines]; i++) {
      line = lines SUBSEP i
      if (T[line] != "a") continue
      text = ""; shown = 0
      for (j = 0; j < N[line]; j++) {
        if (T[line SUBSEP j] != "o") continue
        piece = segment(line SUBSEP j)
        if (piece == "") continue
        text = text (shown++ ? separator : "") piece
      }
      if (shown) print text
    }
  }

  after = "c" SUBSEP "after"
  if (isstr(after) && V[after] != "") {
    n = run("sh -c " quote(V[after]))
    for (i = 1; i <= n; i++) print OUT[i]
  }

  personal = "c" SUBSEP "includePersonal"
  if (PERSONAL != "" && ((personal in T) && T[personal] == "b" && V[personal] == "true")) {
    n = run("QVT_STATUSLINE_PERSONAL=1 sh " quote(PERSONAL))
    for (i = 1; i <= n; i++) print OUT[i]
  }
  exit 0
}
' "$dir" "$input" "$personal" "$locale" "$localeSet" </dev/null
exit 0
