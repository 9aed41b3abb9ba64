# bash completion for quorvel(1)
#
# The first argument completes to the section names of /etc/default/ovrin, the second
# to the property names of that section and of its parent sections (the names before
# each "." of its name). The file is only read. The reader follows the common cases of
# the syntax: comments, [headers], plain and quoted names, "-" numbered names, and values
# quoted over several lines or continued with a backslash, whose lines are skipped.

_quorvel_config_file=/etc/default/ovrin

# Prints "S<TAB>section" for every section and "P<TAB>section<TAB>name" for every
# property of the configuration file.
_quorvel_read_names() {
  [ -r "$_quorvel_config_file" ] || return 0
  LC_ALL=C awk '
    function trim(text) { sub(/^[ \t]+/, "", text); sub(/[ \t]+$/, "", text); return text }
    BEGIN { section = "DEFAULT"; print "S\tDEFAULT" }
    {
      sub(/\r$/, "")
      line = $0
      if (quote != "") { if (index(line, quote)) quote = ""; next }
      if (continued) {
        text = trim(line)
        if (text == "" || substr(text, length(text)) != "\\") continued = 0
        next
      }
      text = line; sub(/^[ \t]+/, "", text)
      if (text == "" || text ~ /^[#;]/) next
      if (substr(text, 1, 1) == "[") {
        if (!match(text, /.*\]/)) next
        section = substr(text, 2, RLENGTH - 2)
        if (section != "") print "S\t" section
        number = 0
        next
      }
      nameQuote = ""
      if (substr(text, 1, 3) == "\"\"\"") nameQuote = "\"\"\""
      else if (substr(text, 1, 1) == "\"" || substr(text, 1, 1) == "`") nameQuote = substr(text, 1, 1)
      if (nameQuote != "") {
        rest = substr(text, length(nameQuote) + 1)
        closing = index(rest, nameQuote)
        if (!closing) next
        name = substr(rest, 1, closing - 1)
        rest = substr(rest, closing + length(nameQuote))
        if (!match(rest, /[=:]/)) next
        value = substr(rest, RSTART + 1)
      } else {
        if (!match(text, /[=:]/)) next
        name = substr(text, 1, RSTART - 1)
        value = substr(text, RSTART + 1)
      }
      name = trim(name)
      if (name == "-") name = "#" (++number)
      if (name != "") print "P\t" section "\t" name
      value = trim(value)
      if (substr(value, 1, 3) == "\"\"\"" && length(value) > 3) {
        if (!index(substr(value, 4), "\"\"\"")) quote = "\"\"\""
      } else if (substr(value, 1, 1) == "`") {
        if (!index(substr(value, 2), "`")) quote = "`"
      } else if (substr(value, length(value)) == "\\") {
        continued = 1
      }
    }' "$_quorvel_config_file" 2>/dev/null
}

# The section a command-line word names: quotes and backslashes removed, and the empty
# name standing for DEFAULT.
_quorvel_section_word() {
  local word=$1
  case $word in
    \"*\") word=${word:1:${#word}-2} ;;
    \'*\') word=${word:1:${#word}-2} ;;
    *) word=${word//\\/} ;;
  esac
  printf '%s\n' "${word:-DEFAULT}"
}

_quorvel() {
  local current=${COMP_WORDS[COMP_CWORD]}
  local candidate
  local -a candidates=()
  COMPREPLY=()
  case $COMP_CWORD in
    1)
      mapfile -t candidates < <(_quorvel_read_names | awk -F '\t' '$1 == "S" { print $2 }' | sort -u)
      ;;
    2)
      local section
      section=$(_quorvel_section_word "${COMP_WORDS[1]}")
      # The section and its parents: the names before each ".", longest first; an
      # empty one stands for the default section.
      local -a sections=("$section")
      local parent=$section
      while [[ $parent == *.* ]]; do
        parent=${parent%.*}
        sections+=("${parent:-DEFAULT}")
      done
      mapfile -t candidates < <(_quorvel_read_names | awk -F '\t' -v list="$(printf '%s\n' "${sections[@]}")" '
        BEGIN { count = split(list, wanted, "\n"); for (i = 1; i <= count; i++) if (wanted[i] != "") keep[wanted[i]] = 1 }
        $1 == "P" && ($2 in keep) { print $3 }' | sort -u)
      ;;
    *) return 0 ;;
  esac
  for candidate in "${candidates[@]}"; do
    [[ $candidate == "$current"* ]] && COMPREPLY+=("$(printf '%q' "$candidate")")
  done
  return 0
}

complete -F _quorvel quorvel
