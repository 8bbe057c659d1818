#!/usr/bin/env bash
# The bash completions in a real interactive bash (with bash-completion loaded, as on a
# desktop), driven through tmux: keys typed, Tab pressed, the screen read back.
#   completion.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source_dir="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in tmux bash; do command -v "$tool" >/dev/null || fail "$tool is missing (deps/debian-packages.txt)"; done
[ -r /usr/share/bash-completion/bash_completion ] || fail "bash-completion is missing (deps/debian-packages.txt)"
work="$(mktemp -d)"
socket="kavlo-completion-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/data" "$work/tide"
: >"$work/book.pdf"
: >"$work/bookmarks.txt"
ln -s "$build/src/cmd/kavlo/kavlo" "$work/bin/kavlo"
ln -s "$build/src/cmd/kavlo-publish/kavlo-publish" "$work/bin/kavlo-publish"
cat >"$work/bashrc" <<RC
source /usr/share/bash-completion/bash_completion
source "$source_dir/desktop/completion/kavlo"
source "$source_dir/desktop/completion/kavlo-publish"
bind 'set show-all-if-ambiguous on'
bind 'set completion-query-items 0'
bind 'set page-completions off'
bind 'set bell-style none'
PS1='ready> '
unset HISTFILE
RC
tmux -L "$socket" new-session -d -x 200 -y 40 -c "$work" \
  "env -i HOME='$work' PATH='$work/bin:/usr/bin:/bin' TERM=xterm-256color XDG_DATA_HOME='$work/data' \
   bash --rcfile '$work/bashrc' -i"
screen() { tmux -L "$socket" capture-pane -p -J; }
# Waits until the screen matches PATTERN (extended regex), at most ten seconds.
wait_for() {
  for _ in $(seq 200); do screen | grep -qE -- "$1" && return 0; sleep 0.05; done
  return 1
}
wait_for '^ready> $' || fail "bash did not start: $(screen)"
# Types WORDS, presses Tab; the screen must show every EXPECTED pattern (the first is waited
# for) and no ABSENT word.  case WORDS EXPECTED... -- ABSENT...
case_() {
  local typed="$1"; shift
  local -a expected=() absent=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do expected+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  absent=("$@")
  tmux -L "$socket" send-keys -l -- "$typed"
  tmux -L "$socket" send-keys Tab
  wait_for "${expected[0]}" || fail "'$typed<Tab>' shows no ${expected[0]}:
$(screen)"
  local pattern
  for pattern in "${expected[@]}"; do screen | grep -qE -- "$pattern" || fail "'$typed<Tab>' shows no $pattern: $(screen)"; done
  for pattern in "${absent[@]}"; do
    ! screen | grep -qE -- "(^|[[:space:]])$pattern([[:space:]]|$)" || fail "'$typed<Tab>' offers $pattern: $(screen)"
  done
  echo "ok: $typed<Tab>"
  tmux -L "$socket" send-keys C-c
  tmux -L "$socket" send-keys -l "clear"
  tmux -L "$socket" send-keys Enter
  wait_for '^ready> $' >/dev/null
  for _ in $(seq 100); do [ "$(screen | grep -c .)" = 1 ] && break; sleep 0.05; done
}
case_ 'kavlo-publish push --' '--title' '--token' '--data' '--body' -- '--store' '--force' '--data-dir'
case_ 'kavlo-publish section ' 'add' 'update' 'delete' -- 'check' 'publish'
case_ 'kavlo-publish section add --' '--name' '--layout' '--stories' -- '--store' '--force'
case_ 'kavlo-publish --' '--store' '--data-dir' '--config' '--version' -- '--force' '--title'
case_ 'kavlo-publish st' 'stats' 'story' -- 'check'
case_ 'kavlo-publish delete --f' 'ready> kavlo-publish delete --force $'
case_ 'kavlo open kavlo://' 'story/' 'link/'
case_ 'kavlo open kavlo://s' 'ready> kavlo open kavlo://story/$'
case_ 'kavlo open kavlo://l' 'ready> kavlo open kavlo://link/$'
case_ 'kavlo --sc' '--screenshot' '--scale' -- '--idle-poll-ms'
case_ 'kavlo --win' 'ready> kavlo --window $'
case_ 'kavlo o' 'ready> kavlo open $'
case_ 'kavlo --data-dir da' 'ready> kavlo --data-dir data/$'
case_ 'kavlo open ./bo' 'ready> kavlo open ./book.pdf $' -- './bookmarks.txt'
case_ 'kavlo open ti' 'ready> kavlo open tide/$'
case_ 'kavlo bo' 'ready> kavlo book.pdf $' -- 'bookmarks.txt'
echo "completion: ok"
