#!/usr/bin/env bash
# Writes a new plug-in project into FOLDER: a copy of this one that builds,
# runs in the stand-in host and passes its tests as it is, renamed NAME
# throughout, so that it and this one can be registered side by side.
#   tools/new-plugin.sh NAME FOLDER
#
# What it copies: the files git tracks in this checkout (every file but
# build/ where this is no git checkout), except the generator's own
# (files named new-plugin* or new_plugin*), which stay with the example.
#
# What it renames, by rule, in every text file and file name:
# - this plug-in's name in every spelling: Brisolt, brisolt, BRISOLT become
#   NAME, its lower and its upper case (the library's file NAME.dll, the type
#   library NAME, the ProgID NAME.clsKavrelPlugIn, the version block, the
#   window titles, the build's own names); the application title Brisolt4
#   becomes NAME;
# - PluginName and the module descriptor's texts: "Kavrel Demo Plugin
#   (Lauflicht)" becomes "Kavrel Plugin NAME", "Lauflicht Demo Plugin"
#   "NAME Plugin", "Simple GUI für Lauflichter" "Lauflicht-Plugin NAME";
# - every identifier that is this plug-in's own: each uuid() of an IDL file
#   outside contract/, and each GUID written in the sources outside
#   contract/, host/ and tests/ (not one that declares a system interface,
#   MIDL_INTERFACE("...")), gets a fresh GUID, replaced wherever it is
#   written (also in tests and documents, in capitals or small letters, as
#   text or as a GUID structure's numbers).
# The README's benchmark tables, the example's figures, it leaves empty
# for tools/bench.sh to fill.
# What it keeps as it is: what belongs to the host (contract/ and the
# stand-in host's code in host/, its program brisolt-host and the names it
# goes by), the class and interface names and every member name, and
# LICENSE (its copyright line).
#
# It refuses, with one line and changing nothing, a NAME that cannot be a
# library file's and ProgID's name, one that is or contains this plug-in's
# own or would make a file or type library name this build has already,
# and a FOLDER that is not empty or lies inside this checkout (but for its
# build tree).
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)

if [ $# != 2 ]; then
  echo "usage: tools/new-plugin.sh NAME FOLDER" >&2
  exit 2
fi
name=$1 target=$2
refuse() {
  echo "new-plugin: $*" >&2
  exit 1
}

# ------------------------------------------------------------- the name

# A ProgID part: letters and digits, a letter first, no punctuation; the
# whole ProgID NAME.clsKavrelPlugIn at most 39 characters.
[[ $name =~ ^[A-Za-z][A-Za-z0-9]*$ ]] ||
  refuse "\"$name\" cannot name a plug-in: its library file and ProgID take letters and digits, a letter first"
progid=$name.clsKavrelPlugIn
[ ${#progid} -le 39 ] ||
  refuse "\"$name\" is too long: the ProgID $progid would have ${#progid} characters, and a ProgID has at most 39"
lower=${name,,}
case $lower in
con | prn | aux | nul | com[0-9] | lpt[0-9])
  refuse "\"$name\" cannot name a plug-in: $name.dll is a device's name on Windows, no file's" ;;
esac
case $lower in
*brisolt*)
  refuse "\"$name\" is Brisolt's own name or contains it: the two plug-ins' files and ProgIDs could not be told apart" ;;
esac
# The names this build gives its other files and type libraries, and the
# names its IDL declares (the host's too): a library of the same name
# would overwrite them or not compile.
taken=$(cd "$source" &&
  { grep -h -o -E 'OUTPUT_NAME +[A-Za-z0-9_-]+' $(find . -path ./build -prune -o -name CMakeLists.txt -print) |
      awk '{print $2}'
    grep -h -o -E 'brisolt_idl\([A-Za-z0-9_]+' $(find . -path ./build -prune -o -name CMakeLists.txt -print) |
      sed 's/.*(//'
    grep -h -o -E '\b(library|interface|dispinterface|coclass|typedef|enum|struct|module)\s+[A-Za-z_][A-Za-z0-9_]*' \
      $(find . -path ./build -prune -o -name '*.idl' -print) | awk '{print $2}'
  } | sort -u)
while read -r file; do
  [ -n "$file" ] && [ "${file,,}" = "$lower" ] &&
    refuse "\"$name\" is a name this project's build or its IDL uses already ($file): pick another"
done <<<"$taken"
# The name, and its lower case, are identifiers in IDL and C++: no word
# of either may be one, nor a word the Windows headers define.
for word in auto bool boolean break byte case cdecl char class coclass const continue default delete \
  dispinterface do double else enum extern false far float for friend goto handle_t hyper if import importlib \
  int interface library long module namespace near new operator pascal private protected public register \
  return short signed sizeof small static struct switch template this throw true try typedef typename union \
  unsigned using virtual void volatile wchar_t while; do
  [ "$lower" = "$word" ] && refuse "\"$name\" is a word of C++ or IDL, where the type library's name is an identifier: pick another"
done

# ------------------------------------------------------------- the folder

if [ -e "$target" ] && [ ! -d "$target" ]; then
  refuse "$target is there and is not a folder"
fi
if [ -d "$target" ] && [ -n "$(ls -A "$target")" ]; then
  refuse "$target is not empty: the new project goes into a new or empty folder"
fi
place=$(realpath -m "$target")
# Inside this checkout a new project would be taken for part of it; its
# build tree, which git ignores and the copy never reads, is the one place
# there that a new project may go (the tests' temporary folders are there).
case $place/ in
"$(realpath "$source")"/build/*) ;;
"$(realpath "$source")"/*) refuse "$target lies inside this project: the new one goes outside it" ;;
esac
parent=$(dirname "$place")
mkdir -p "$parent"

# ------------------------------------------------------------- the copy

if command -v git >/dev/null 2>&1 && [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ]; then
  mapfile -d '' files < <(git -C "$source" ls-files -z)
else
  mapfile -d '' files < <(cd "$source" && find . -path ./build -prune -o -path ./.git -prune -o -type f -print0 |
    sed -z 's|^\./||')
fi

# Written beside the target and moved into place whole, so that a failure
# part way leaves no half project.
stage=$(mktemp -d "$parent/.new-plugin.XXXXXX")
trap 'rm -rf "$stage"' EXIT
chmod "$(printf %o $((0777 & ~0$(umask))))" "$stage"
copied=()
for file in "${files[@]}"; do
  [ -f "$source/$file" ] || continue  # deleted, not yet committed
  case ${file##*/} in new-plugin* | new_plugin*) continue ;; esac
  renamed=${file//Brisolt/$name}
  renamed=${renamed//brisolt/$lower}
  renamed=${renamed//BRISOLT/${name^^}}
  mkdir -p "$stage/$(dirname "$renamed")"
  cp -p "$source/$file" "$stage/$renamed"
  copied+=("$renamed")
done

# The identifiers of ours, found where they are declared, and a fresh one
# for each.
cd "$stage"
mapfile -t ours < <(printf '%s\0' "${copied[@]}" | perl -0 -ne '
  chomp;
  my $file = $_;
  next if $file =~ m{^(contract|host|tests)/};
  next unless $file =~ /\.(idl|cpp|h|c|rc|def)$/;
  open my $in, "<:raw", $file or die "$file: $!";
  local $/;
  my $text = <$in>;
  my $hex = qr/[0-9a-fA-F]/;
  if ($file =~ /\.idl$/) {
    print lc($1), "\n" while $text =~ /uuid\(\s*($hex{8}-$hex{4}-$hex{4}-$hex{4}-$hex{12})\s*\)/g;
    next;
  }
  while ($text =~ /($hex{8}-$hex{4}-$hex{4}-$hex{4}-$hex{12})/g) {
    my ($guid, $at) = ($1, $-[1]);
    # A system interface declared for the compiler is not ours.
    next if substr($text, 0, $at) =~ /(MIDL_INTERFACE|DECLSPEC_UUID|uuid)\(\s*"\s*$/;
    print lc($guid), "\n";
  }
  while ($text =~ /\{\s*0x($hex{1,8})\s*,\s*0x($hex{1,4})\s*,\s*0x($hex{1,4})\s*,\s*\{((?:\s*0x$hex{1,2}\s*,?){8})\}/g) {
    my ($first, $second, $third, $rest) = ($1, $2, $3, $4);
    my @bytes = map { sprintf "%02x", hex } ($rest =~ /0x($hex{1,2})/g);
    printf "%08x-%04x-%04x-%s-%s\n", hex $first, hex $second, hex $third, join("", @bytes[0..1]), join("", @bytes[2..7]);
  }
' | sort -u)
guids=""
for guid in "${ours[@]}"; do
  guids+="$guid=$(cat /proc/sys/kernel/random/uuid) "
done

# The texts, in every file that is not the host's or kept.
printf '%s\0' "${copied[@]}" | NEW_NAME=$name NEW_GUIDS=$guids perl -0 -ne '
  # The new words of a text, apart as the old ones were: a line break
  # between the old ones (a text wrapped in a document) comes before the
  # last new word.
  sub words {
    my ($new, @apart) = @_;
    my ($break) = grep { /\n/ } @apart;
    my @separators = (" ") x (@$new - 1);
    $separators[-1] = $break if defined $break && @separators;
    return join "", map { ($_ == 0 ? "" : $separators[$_ - 1]) . $new->[$_] } 0 .. $#$new;
  }
  # A GUID as the eleven numbers of its structure.
  sub numbers {
    my ($guid) = @_;
    my ($a, $b, $c, $d, $e) = split /-/, $guid;
    return ($a, $b, $c, ($d . $e) =~ /(..)/g);
  }
  BEGIN {
    $name = $ENV{NEW_NAME};
    ($lower, $upper) = (lc $name, uc $name);
    %guids = map { split /=/ } split " ", $ENV{NEW_GUIDS};
    # Each of our GUIDs also as the numbers of a GUID structure, as C++
    # writes them.
    for my $old (keys %guids) {
      my @old = numbers($old);
      my @new = numbers($guids{$old});
      my $pattern = join "", map {
        my $value = $old[$_] =~ s/^0+(?=.)//r;
        ($_ == 0 ? "" : $_ == 3 ? "(\\s*,\\s*\\{?\\s*)" : "(\\s*,\\s*)") . "0x0*$value"
      } 0 .. 10;
      push @structures, [qr/(?<![0-9a-fA-Fx])$pattern(?![0-9a-fA-F])/i, \@new];
    }
    # The window method keeps its name, as every interface member does.
    @kept = (qr/brisolt-host/, qr/Brisolt stand-in host/, qr/BrisoltStandInHost/, qr/Brisolt host/,
             qr/readBrisoltConfigurationData/);
  }
  chomp;
  my $file = $_;
  next if $file eq "LICENSE" || $file =~ m{^(host|contract)/(?!CMakeLists\.txt$)};
  open my $in, "<:raw", $file or die "$file: $!";
  my $text = do { local $/; <$in> };
  close $in;
  next if $text =~ /\0/;  # a picture
  my $before = $text;

  for my $old (keys %guids) {
    my $new = $guids{$old};
    $text =~ s/(?<![0-9a-fA-F])\Q$old\E(?![0-9a-fA-F])/$& =~ m{[A-F]} ? uc $new : $new/gie;
  }
  for my $structure (@structures) {
    my ($pattern, $new) = @$structure;
    $text =~ s{$pattern}{
      my @separators = @{^CAPTURE};
      join "", map { ($_ == 0 ? "" : $separators[$_ - 1]) . "0x$new->[$_]" } 0 .. 10
    }ge;
  }

  $text =~ s/Kavrel(\s+)Demo(\s+)Plugin(\s+)\(Lauflicht\)/words(["Kavrel", "Plugin", $name], @{^CAPTURE})/ge;
  $text =~ s/Lauflicht(\s+)Demo(\s+)Plugin/words([$name, "Plugin"], @{^CAPTURE})/ge;
  $text =~ s/Simple(\s+)GUI(\s+)f(?:\xc3\xbc|\\u00fc|\\xfc)r(\s+)Lauflichter/words(["Lauflicht-Plugin", $name], @{^CAPTURE})/ge;
  $text =~ s/Brisolt4/$name/g;
  my @held;
  for my $kept (@kept) {
    $text =~ s/$kept/push @held, $&; "\x01" . $#held . "\x02"/ge;
  }
  $text =~ s/Brisolt/$name/g;
  $text =~ s/brisolt/$lower/g;
  $text =~ s/BRISOLT/$upper/g;
  $text =~ s/\x01(\d+)\x02/$held[$1]/g;
  # The benchmark figures are those of the example; the new plug-in has none yet.
  $text =~ s{(<!-- benchmark table: written by tools/bench.sh -->\n).*?(?=<!-- end of benchmark table -->)}
            {${1}Not measured for this plug-in yet: `tools/bench.sh` writes its tables here.\n}s;

  next if $text eq $before;
  open my $out, ">:raw", $file or die "$file: $!";
  print $out $text;
  close $out or die "$file: $!";
'
cd "$source"

[ -d "$place" ] && rmdir "$place"
mv "$stage" "$place"
trap - EXIT
echo "new-plugin: wrote $target: $name.dll, ProgID $progid, ${#ours[@]} fresh identifiers;" \
  "build, run and test it with tools/run.sh and tools/test.sh there"
