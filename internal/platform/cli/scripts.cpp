// Completion scripts for bash, zsh, fish and PowerShell.
//
// The scripts hand the words of the command line to the program as separate
// arguments and never evaluate them, so nothing typed on the line runs while
// it is being completed.
#include <algorithm>

#include <fmt/core.h>

#include "internal/platform/cli/completion.h"
#include "internal/platform/core/ascii.h"

namespace ondrik::cli {
namespace {

// The width of 36 is a minimum: a shorter name is padded with blanks and a longer one is written
// whole.
std::string header(std::string_view shell, std::string_view name) {
  return fmt::format("# {} completion for {:<36} -*- shell-script -*-\n", shell, name);
}

// Appends `s` in single quotes, each quote inside written as '\''.
void appendQuoted(std::string& out, std::string_view s) {
  // A shell offers no escape inside single quotes, so each inner quote closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'. Empty input gives a pair of quotes.
  out += '\'';
  for (std::size_t from = 0;;) {
    const std::size_t q = s.find('\'', from);
    out.append(s.substr(from, q == std::string_view::npos ? std::string_view::npos : q - from));
    if (q == std::string_view::npos) break;
    out += "'\\''";
    from = q + 1;
  }
  out += '\'';
}

// The commands that completion offers below `c`: visible ones and help.
std::vector<Command*> offeredChildren(const Command& c) {
  // The vector only borrows the commands, which stay owned by the tree. Sorting by name keeps the
  // script's order independent of the order of children().
  std::vector<Command*> v;
  for (const auto& ch : c.children())
    if (ch->isAvailable() || ch->isHelpCommand()) v.push_back(ch.get());
  std::sort(v.begin(), v.end(), [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return v;
}

// The lists are plain text with one blank between words, which the bash functions split or search
// by blanks, so a word must not hold a blank itself.
void appendWord(std::string& list, std::string_view w) {
  if (!list.empty()) list += ' ';
  list += w;
}

// `--name`, and `-h` after it for the help flag.
void appendFlagWords(std::string& list, const Flag& f) {
  // A flag "help" with shorthand "h" adds two words, "--help -h", so either form can be matched
  // later.
  if (!list.empty()) list += ' ';
  list += "--";
  list += f.name();
  if (f.shorthand() != '\0') {
    list += " -";
    list += f.shorthand();
  }
}

bool isRequired(const Command& c, const Flag* f) {
  const auto& r = c.requiredNames();
  return std::find(r.begin(), r.end(), f->name()) != r.end();
}

// The lists of one entry; kept across the walk so their storage is reused.
struct TreeLists {
  // Scratch space for one case branch. The recursion overwrites it, so nothing in it survives a
  // call of bashTreeEntry for a child.
  std::string commands, flags, valueFlags, required, valid;
  std::vector<Flag*> all;
};

void appendAssignment(std::string& out, std::string_view id, std::string_view what, const std::string& list) {
  // No line is needed for an empty list, because the generated function sets the five variables to
  // empty strings before its case statement. A filled list becomes a line such as
  // __tool_commands='get list'.
  if (list.empty()) return;
  out += "        __";
  out += id;
  out += '_';
  out += what;
  out += '=';
  appendQuoted(out, list);
  out += '\n';
}

// Writes the case branch of one command path, then those of the offered children, depth first. The
// lists in `l` are shared by all levels, so they are filled and written out before the recursion
// starts; `children` is a local because it is still needed while deeper calls run.
void bashTreeEntry(Command& c, const std::string& path, const std::string& id, TreeLists& l, std::string& out) {
  // Adds the help flag before the flags are collected, so the branch can offer it.
  c.ensureHelpFlag();
  for (std::string* list : {&l.commands, &l.flags, &l.valueFlags, &l.required, &l.valid}) list->clear();
  const std::vector<Command*> children = offeredChildren(c);
  for (Command* ch : children) appendWord(l.commands, ch->name());
  l.all = c.inheritedFlags();
  for (Flag* f : c.ownFlags()) l.all.push_back(f);
  // Inherited and own flags arrive as two groups; one sort merges them into a single list by name.
  std::sort(l.all.begin(), l.all.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  for (const Flag* f : l.all) {
    appendFlagWords(l.flags, *f);
    // Boolean flags stay out of this list. The driver skips the word after any flag found here,
    // and a boolean flag has no such word.
    if (!f->isBool()) appendFlagWords(l.valueFlags, *f);
    if (isRequired(c, f)) {
      // The separating blank is added with the dashes and the name directly after them, which
      // keeps "--name" one word.
      appendWord(l.required, "--");
      l.required += f->name();
    }
  }
  for (const auto& v : c.validArgs) appendWord(l.valid, v);

  out += "    ";
  // Quoting makes the case pattern a literal string, so the branch matches this path and no other.
  appendQuoted(out, path);
  out += ")\n";
  appendAssignment(out, id, "commands", l.commands);
  appendAssignment(out, id, "flags", l.flags);
  appendAssignment(out, id, "value_flags", l.valueFlags);
  appendAssignment(out, id, "required", l.required);
  appendAssignment(out, id, "valid", l.valid);
  out += "        ;;\n";
  // The child path is the parent's path, a blank and the name. The driver builds the same string
  // as it descends, so the two must keep the same form.
  for (Command* ch : children) bashTreeEntry(*ch, path + " " + std::string(ch->name()), id, l, out);
}

// Replaces every "ondrik" placeholder word of a script template.
std::string withName(std::string_view tmpl, std::string_view name) {
  // Copies the template in one pass, with `name` in place of each @NAME@ mark. The search goes on
  // behind the mark in the template, so inserted text is not looked at again. The extra 256 bytes
  // leave some room for growth.
  std::string out;
  out.reserve(tmpl.size() + 256);
  const std::string_view key = "@NAME@";
  size_t pos = 0;
  for (;;) {
    const size_t k = tmpl.find(key, pos);
    if (k == std::string_view::npos) break;
    out.append(tmpl.substr(pos, k - pos));
    out.append(name);
    pos = k + key.size();
  }
  out.append(tmpl.substr(pos));
  return out;
}

// Function-name form of the program name.
std::string ident(std::string_view name) {
  // Function and variable names of the shells can't hold characters such as a dash, so "my-tool"
  // becomes "my_tool".
  std::string s(name);
  for (char& c : s)
    if (!(ascii::isAlnum(c) || c == '_')) c = '_';
  return s;
}

// The fixed part of the bash script, which relies on the generated _tree function. __start rejoins
// words split at "=" and ":", then walks those before the cursor, reloading the lists for the
// current path. In "tool --out x get" it skips "x" if --out is in value_flags, then moves to "tool
// get". Flags, subcommands and valid arguments are matched against the lists; _dynamic asks the
// program only where a path has neither subcommands nor valid arguments. The number after the last
// colon of the answer is a set of bits: 1 drops the answer, 2 means no blank, 4 no file names, 8
// file extensions, 16 directories, 32 keep the order.
constexpr std::string_view kBashDriver = R"BASH(
# Is $2 one of the blank-separated words of $1?
__@ID@_has()
{
    [[ " $1 " == *" $2 "* ]]
}

# Adds the words of $1 that begin with $2 to COMPREPLY.
__@ID@_match()
{
    local w
    local -a list
    read -ra list <<< "$1"
    for w in "${list[@]}"; do
        [[ $w == "$2"* ]] && COMPREPLY+=("$w")
    done
}

# Positional arguments that the tree does not describe: ask the program.
__@ID@_dynamic()
{
    local out line directive
    local -a cands=()
    out=$("${__@ID@_words[0]}" __completeNoDesc "${__@ID@_words[@]:1}" 2>/dev/null) || return 0
    directive=${out##*:}
    [[ $directive =~ ^[0-9]+$ ]] || directive=0
    out=${out%:*}
    while IFS= read -r line; do
        [[ -n $line ]] && cands+=("$line")
    done <<< "$out"
    (( directive & 1 )) && return 0
    (( directive & 2 )) && compopt -o nospace 2>/dev/null
    (( directive & 32 )) && compopt -o nosort 2>/dev/null
    if (( directive & 8 )); then
        local ext
        for ext in "${cands[@]}"; do
            while IFS= read -r line; do COMPREPLY+=("$line"); done < <(compgen -f -X "!*.$ext" -- "$__@ID@_cur")
        done
        while IFS= read -r line; do COMPREPLY+=("$line"); done < <(compgen -d -- "$__@ID@_cur")
        compopt -o filenames 2>/dev/null
        return 0
    fi
    if (( directive & 16 )); then
        while IFS= read -r line; do COMPREPLY+=("$line"); done < <(cd "${cands[0]:-.}" 2>/dev/null && compgen -d -- "$__@ID@_cur")
        compopt -o filenames 2>/dev/null
        return 0
    fi
    for line in "${cands[@]}"; do
        [[ $line == "$__@ID@_cur"* ]] && COMPREPLY+=("$line")
    done
    if (( ${#COMPREPLY[@]} == 0 && !(directive & 4) )); then
        compopt -o default 2>/dev/null
    fi
    return 0
}

__start_@ID@()
{
    local word path=@NAME@ expect="" dashdash="" glue="" i
    local -a positionals=()
    local __@ID@_cur
    local -a __@ID@_words=()
    COMPREPLY=()

    # Rejoin what bash split at "=" and ":" (--output=json, host:port).
    for (( i=0; i<=COMP_CWORD && i<${#COMP_WORDS[@]}; i++ )); do
        word=${COMP_WORDS[i]}
        if (( i > 0 )) && [[ $word == [=:] || -n $glue ]]; then
            __@ID@_words[${#__@ID@_words[@]}-1]+=$word
            [[ $word == [=:] ]] && glue=1 || glue=""
        else
            __@ID@_words+=("$word")
            glue=""
        fi
    done
    (( COMP_CWORD >= ${#COMP_WORDS[@]} )) && __@ID@_words+=("")
    __@ID@_cur=${__@ID@_words[${#__@ID@_words[@]}-1]}

    # Walk the words before the cursor: descend into subcommands, skip the
    # values of flags that take one.
    for (( i=1; i<${#__@ID@_words[@]}-1; i++ )); do
        word=${__@ID@_words[i]}
        if [[ -n $expect ]]; then
            expect=""
            continue
        fi
        if [[ -z $dashdash && $word == -?* ]]; then
            if [[ $word == -- ]]; then
                dashdash=1
                continue
            fi
            __@ID@_tree "$path"
            [[ $word != *=* ]] && __@ID@_has "$__@ID@_value_flags" "$word" && expect=1
            continue
        fi
        __@ID@_tree "$path"
        if [[ -z $dashdash ]] && (( ${#positionals[@]} == 0 )) && __@ID@_has "$__@ID@_commands" "$word"; then
            path+=" $word"
        else
            positionals+=("$word")
        fi
    done
    __@ID@_tree "$path"

    if [[ -n $expect ]] || [[ -z $dashdash && $__@ID@_cur == -*=* ]]; then
        # The value of a flag: the shell's own completion.
        compopt -o default 2>/dev/null
        return 0
    fi
    if [[ -z $dashdash && $__@ID@_cur == -* ]]; then
        __@ID@_match "$__@ID@_flags" "$__@ID@_cur"
        return 0
    fi
    if [[ -n $__@ID@_commands$__@ID@_valid ]]; then
        if (( ${#positionals[@]} == 0 )); then
            __@ID@_match "$__@ID@_commands $__@ID@_valid $__@ID@_required" "$__@ID@_cur"
        fi
        return 0
    fi
    __@ID@_dynamic
}

complete -F __start_@ID@ @NAME@

# ex: ts=4 sw=4 et filetype=sh
)BASH";

// "#compdef" has to be the first line, because zsh looks there when it loads completions from its
// function path; the title comment is therefore inside the template. The last line of the answer
// must be a colon and a number, and anything else ends the completion. That number holds the same
// bits as for bash, so ":6" means no blank (2) and no file names (4). For a word such as
// "--out=js" the part up to "=" is handed back as a prefix. A tab splits a candidate from its
// description, and colons in the candidate are escaped since _describe splits there.
constexpr std::string_view kZsh = R"ZSH(#compdef @NAME@
compdef _@ID@ @NAME@

# zsh completion for @PADDED@ -*- shell-script -*-

# Asks @NAME@ for the candidates of the word under the cursor and hands them
# to the completion system.
_@ID@()
{
    local -a args lines completions opts
    local out directive line comp desc flagPrefix="" ext pattern=""

    # The words after the program up to the cursor, unquoted but not
    # evaluated; the last one is the word being completed.
    args=("${(@Q)words[2,CURRENT]}")
    if [[ ${args[-1]} == -*=* ]]; then
        flagPrefix=${args[-1]%%=*}=
    fi
    out=$("${(Q)words[1]}" @REQUEST@ "${args[@]}" 2>/dev/null)
    lines=("${(@f)out}")
    directive=${lines[-1]}
    [[ $directive =~ '^:[0-9]+$' ]] || return 1
    directive=${directive#:}
    lines[-1]=()
    (( directive & 1 )) && return 1

    if (( directive & 8 )); then
        for ext in "${lines[@]}"; do
            [[ -n $ext ]] && pattern+="${pattern:+|}$ext"
        done
        _files -g "*.(${pattern})"
        return
    fi
    if (( directive & 16 )); then
        if [[ -n ${lines[1]} ]]; then
            _files -W "${lines[1]}" -/
        else
            _files -/
        fi
        return
    fi

    for line in "${lines[@]}"; do
        [[ -z $line ]] && continue
        comp=${line%%$'\t'*}
        # A colon separates a candidate from its description.
        comp=${comp//:/\\:}
        if [[ $line == *$'\t'* ]]; then
            desc=${line#*$'\t'}
            completions+=("${comp}:${desc}")
        else
            completions+=("$comp")
        fi
    done

    (( directive & 2 )) && opts+=(-S '')
    [[ -n $flagPrefix ]] && opts+=(-P "$flagPrefix")
    if (( directive & 32 )); then
        _describe -V completions completions "${opts[@]}" && return 0
    else
        _describe completions completions "${opts[@]}" && return 0
    fi
    (( directive & 4 )) && return 1
    _files "${opts[@]}"
}

# Run at once when zsh loads this file from its function path.
if [ "$funcstack[1]" = "_@ID@" ]; then
    _@ID@ "$@"
fi
)ZSH";

// The condition after -n runs the program and leaves the candidates in a global variable, which
// the -a argument then reads, so the function must run first. When it fails, the rule doesn't
// apply and fish falls back to its file names; 24 is 8 + 16, so both file filters take that way.
// To suppress the blank after a single candidate "abc", a second one, "abc.", is added; a word
// that already ends in one of the listed marks is left alone. The "complete -e" line removes
// earlier rules for the program, so loading the script twice doesn't double them.
constexpr std::string_view kFish = R"FISH(
# Asks @NAME@ for the candidates of the token under the cursor and keeps them
# in __@ID@_comp_results; fails when fish should complete file names instead.
function __@ID@_prepare_completions
    set -g __@ID@_comp_results
    set -l args (commandline -opc)
    set -l current (commandline -ct)
    set -l out ($args[1] @REQUEST@ $args[2..-1] $current 2>/dev/null)
    if test (count $out) -eq 0
        return 1
    end
    set -l directive (string match -r -- '^:[0-9]+$' $out[-1])
    if test -z "$directive"
        return 1
    end
    set directive (string sub -s 2 -- $directive)
    set -e out[-1]

    if test (math "bitand($directive, 1)") -ne 0
        return 1
    end
    if test (math "bitand($directive, 24)") -ne 0
        # Extension and directory filters: plain file completion.
        return 1
    end
    set -l nospace (math "bitand($directive, 2)")
    set -l nofiles (math "bitand($directive, 4)")

    # fish matches candidates by itself; count the ones with the prefix to
    # decide about the blank and about file names.
    set -l matching
    for c in $out
        if string match -q -- "$current*" $c
            set -a matching $c
        end
    end
    set -g __@ID@_comp_results $out
    if test $nospace -ne 0; and test (count $matching) -eq 1
        set -l word (string split -m 1 \t -- $matching[1])[1]
        # A second, longer candidate keeps fish from adding a blank.
        if not string match -q -r -- '[@=/:.,]$' $word
            set -g __@ID@_comp_results $word $word.
        end
    end
    if test (count $matching) -eq 0; and test $nofiles -eq 0
        return 1
    end
    return 0
end

complete -c @NAME@ -e
complete -c @NAME@ -n '__@ID@_prepare_completions' -f -a '$__@ID@_comp_results'
)FISH";

// Sends the words that start before the cursor to the program and reads the directive from the
// last output line; an answer without one yields nothing. An empty word needs care, because older
// hosts and the legacy mode drop an empty argument, and the program would then complete the word
// before it. Candidates are cut at the first tab and filtered by the typed prefix. The blank after
// a candidate is part of the inserted text, so bit 2 simply leaves it out, while the list still
// shows the bare word.
constexpr std::string_view kPowerShell = R"PS(
# Asks @NAME@ for the candidates of the word under the cursor.
Register-ArgumentCompleter -CommandName '@NAME@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the cursor as typed; the last one is completed. They
    # are passed as arguments and never evaluated.
    $Words = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $CursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $Program = $Words[0]
    $Rest = @()
    if ($Words.Count -gt 1) { $Rest = @($Words[1..($Words.Count - 1)]) }
    if ($WordToComplete -eq '') {
        # Older hosts drop an empty argument to a native program.
        if ($PSVersionTable.PSVersion -lt [version]'7.3.0' -or $PSNativeCommandArgumentPassing -eq 'Legacy') {
            $Rest += '""'
        } else {
            $Rest += ''
        }
    }

    $Out = @(& $Program @REQUEST@ @Rest 2>$null)
    if ($Out.Count -eq 0) { return }
    $Last = $Out[-1]
    if ($Last -notmatch '^:[0-9]+$') { return }
    $Directive = [int]$Last.Substring(1)
    $Candidates = @()
    if ($Out.Count -gt 1) { $Candidates = @($Out[0..($Out.Count - 2)]) }

    if (($Directive -band 1) -ne 0) { return }
    if (($Directive -band 24) -ne 0) { return }  # file filters: the host's file completion

    $Values = @($Candidates | ForEach-Object { ($_ -split "`t", 2)[0] } |
        Where-Object { $_ -ne '' -and $_ -like "$WordToComplete*" })
    if ($Values.Count -eq 0) {
        # An empty answer keeps the host from completing file names.
        if (($Directive -band 4) -ne 0) { '' }
        return
    }
    $NoSpace = ($Directive -band 2) -ne 0
    foreach ($V in $Values) {
        $Text = $V
        if (-not $NoSpace) { $Text = "$V " }
        [System.Management.Automation.CompletionResult]::new($Text, $V, 'ParameterValue', $V)
    }
}
)PS";

// Fills the marks of one template. Function names need the ident form while the command keeps its
// real name, so for "my-tool" @ID@ gives "my_tool" and @NAME@ gives "my-tool".
std::string fillTemplate(std::string_view tmpl, std::string_view name, std::string_view request) {
  std::string s = withName(tmpl, name);
  auto replaceAll = [&](std::string_view key, std::string_view value) {
    // The search goes on behind the inserted value, so a value that contains its own key can't
    // make the loop endless.
    for (size_t k = s.find(key); k != std::string::npos; k = s.find(key, k + value.size()))
      s.replace(k, key.size(), value);
  };
  replaceAll("@ID@", ident(name));
  replaceAll("@REQUEST@", request);
  // Same width as in header(), for the template that carries its own title line.
  replaceAll("@PADDED@", fmt::format("{:<36}", name));
  return s;
}

// The hidden request command a script calls back.
std::string_view requestCommand(Descriptions descriptions) {
  // Both requests suit the zsh, fish and PowerShell scripts, which cut a candidate at a tab only
  // if there is one.
  return descriptions == Descriptions::Shown ? "__complete" : "__completeNoDesc";
}

}  // namespace

// Unlike the other three, this script carries the whole command tree, so completing commands and
// flags doesn't start the program. A change to the tree therefore needs a newly generated script.
std::string bashCompletion(Command& root) {
  const std::string name(root.name());
  const std::string id = ident(name);
  std::string s = header("bash", name);
  s += "\n# The command tree: for one command path, its subcommands, its flags, the\n"
       "# flags whose value is the next word, its required flags and its valid\n"
       "# arguments.\n";
  s += "__" + id + "_tree()\n{\n";
  // The generated function runs several times during one completion, once per word or more.
  // Without this reset, a list from the parent path would still be set at a child that has none.
  for (const char* v : {"commands", "flags", "value_flags", "required", "valid"})
    s += "    __" + id + "_" + v + "=\"\"\n";
  s += "    case \"$1\" in\n";
  // Must come before the walk below, which writes only the commands already in the tree.
  root.ensureDefaultCommands();
  // The whole script is about 70 KB for this program's tree.
  s.reserve(128 * 1024);
  TreeLists lists;
  // The walk starts with the bare program name, the same value that __start gives to `path`.
  bashTreeEntry(root, name, id, lists, s);
  s += "    esac\n}\n";
  s += fillTemplate(kBashDriver, name, "__completeNoDesc");
  return s;
}

// Adds no header(), as a line before the template would push "#compdef" off the first line.
std::string zshCompletion(Command& root, Descriptions descriptions) {
  return fillTemplate(kZsh, root.name(), requestCommand(descriptions));
}

std::string fishCompletion(Command& root, Descriptions descriptions) {
  return header("fish", root.name()) + fillTemplate(kFish, root.name(), requestCommand(descriptions));
}

std::string powershellCompletion(Command& root, Descriptions descriptions) {
  return header("powershell", root.name()) +
         fillTemplate(kPowerShell, root.name(), requestCommand(descriptions));
}

}  // namespace ondrik::cli
