#!/usr/bin/env bash
# Quorvel's bash completion, driven as interactive bash drives it: each command line is split
# into COMP_WORDS at COMP_WORDBREAKS (which hold = and :), the cursor at its end, and the
# candidates left in COMPREPLY are compared with what readline must put in place of the text
# after the word's last break.
# Usage: completion_test.sh COMPLETION_SCRIPT
set -u
completion_script=$1
bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -f $bash_completion ]]; then
  # In the form tests/skipped.cmake reports; 77 is the test's SKIP_RETURN_CODE.
  echo "completion_test.sh: Skipped"
  echo "bash-completion is not installed ($bash_completion is missing)"
  exit 77
fi
# shellcheck source=/dev/null
source "$bash_completion"
# shellcheck source=/dev/null
source "$completion_script"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -- "odd names" "a:b c" "p q:r s" "-photos" && touch "odd file"

# Sets COMP_WORDS and COMP_CWORD as bash does for the line $1 with the cursor at its end: words
# end at blanks; a run of break characters is a word of its own; a backslash or a quote keeps
# what it covers in the word.
split_line() {
  local line=$1 word='' quote='' k c breaks=${COMP_WORDBREAKS//[[:space:]\"\']/}
  COMP_WORDS=()
  for ((k = 0; k < ${#line}; k++)); do
    c=${line:k:1}
    if [[ $quote ]]; then
      [[ $c == "$quote" ]] && quote=
    elif [[ $c == [[:space:]] ]]; then
      [[ $word ]] && COMP_WORDS+=("$word")
      word=
      continue
    elif [[ $breaks == *"$c"* ]]; then
      # A run of breaks ends the word before it.
      [[ $word == *[!$breaks]* ]] && COMP_WORDS+=("$word") && word=
    else
      # What follows a run of breaks begins a word.
      [[ $word && $word != *[!$breaks]* ]] && COMP_WORDS+=("$word") && word=
      if [[ $c == \\ ]]; then
        ((k++))
        c+=${line:k:1}
      elif [[ $c == [\"\'] ]]; then
        quote=$c
      fi
    fi
    word+=$c
  done
  COMP_WORDS+=("$word")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

failures=0
# Completes the line $1 and compares the candidates, in any order, with the rest of the
# arguments.
expect() {
  local line=$1
  shift
  COMP_LINE=$line COMP_POINT=${#line} COMPREPLY=()
  split_line "$line"
  _quorvel quorvel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2> /dev/null
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  if [[ $got != "$want" ]]; then
    echo "FAILED: [$line] offers:"
    echo "$got" | sed 's/^/    [/; s/$/]/'
    echo "  instead of:"
    echo "$want" | sed 's/^/    [/; s/$/]/'
    failures=$((failures + 1))
  fi
}

COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'

# Switches, their letters in either case.
expect "quorvel -" -s -b -p -i -u= -t= -f= -k= -l -l= -z -r -v -m -c -c= -h --help --version --
expect "quorvel -c" -c -c=
expect "quorvel -l" -l -l=
expect "quorvel -F" -F=
expect "quorvel -v --" --help --version --

# Values after the =, which readline takes for a word of its own.
expect "quorvel -u=dv" dvd dvd5 dvd9
expect "quorvel -U=CD7" CD74
expect "quorvel -T=cd" cd cd74 cd80
expect "quorvel -u=bd" bd25 bd50 bd100 bd128
expect "quorvel -u=" cd dvd floppy cd74 cd80 dvd5 dvd9 bd25 bd50 bd100 bd128
expect "quorvel -t=32" 32kb 32mb 32gb
expect "quorvel -u=1.5G" 1.5GB
expect "quorvel -f=" iso fat32
expect "quorvel -f=f" fat32
expect "quorvel -k=" 1 2 3 4
expect "quorvel -l=od" "odd file" "odd names"
expect "quorvel -c=od" "odd names"

# Folders as one word each, whatever they hold, and nothing but folders.
expect "quorvel od" "odd names"
expect "quorvel src od" "odd names"
expect "quorvel -b od" "odd names"
expect "quorvel -- -" "-photos"
expect "quorvel ./-" "./-photos"
# Readline replaces what follows the last unquoted : of the word; a folder cut there is marked
# as one, since what is left names none.
expect "quorvel a:" "b c/"
expect "quorvel -l='p q:" "p q:r s"

# A word with a backslash or a quote before its break: bash dequotes it for _filedir only when
# readline completes, so here the folders are given and only the cut is checked.
expect_cut() {
  cur=$1 COMPREPLY=("$2")
  _quorvel_cut_to_word folders 2> /dev/null
  if [[ ${COMPREPLY[*]} != "$3" ]]; then
    echo "FAILED: [$1] cuts [$2] to [${COMPREPLY[*]}] instead of [$3]"
    failures=$((failures + 1))
  fi
}
expect_cut 'p\ q:r' "p q:r s" "r s/"
expect_cut 'a\:' "a:b c" "a:b c"
expect_cut '"a:' "a:b c" "a:b c"
expect_cut '"p q":' "p q:r s" "r s/"
expect_cut "'p q:" "p q:r s" "p q:r s"

# Where = and : break no words, each candidate is the whole argument.
COMP_WORDBREAKS=$' \t\n"\'><;|&('
expect "quorvel -u=dv" -u=dvd -u=dvd5 -u=dvd9
expect "quorvel a:" "a:b c"

if ((failures > 0)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "every completion case passed"
