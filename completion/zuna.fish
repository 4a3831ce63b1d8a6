# fish completion for zuna and zuna-emu: the programs' options, the commands
# and their options, player names for get, rm and order, and files for put,
# sync and info. The one file is installed under both names
# (vendor_completions.d/zuna.fish and zuna-emu.fish); each completes the
# program it is named after.
#
# The player's names come from the file the last command that read the
# player's directory left in $XDG_CACHE_HOME/zuna (else ~/.cache/zuna): a Tab
# never runs the program nor drives the port. Each file "names-*" holds the
# line "zuna player names 1", the player's identity (the image file's
# absolute path for zuna-emu, "LPT port 0x378" for zuna), then one name a line.

set -g __zuna_commands ls get put rm order format sync fill check salvage info config

# The words before the cursor up to the command: the program, its options
# (each "--name=value"), and the command when one is typed.
function __zuna_words
    set -l words (commandline -opc)
    set -l prog $words[1]
    set -l i 2
    set -l opts
    while test $i -le (count $words)
        set -l w $words[$i]
        if contains -- $w --base --image --timing --fault
            set i (math $i + 1)
            set -a opts "$w="$words[$i]
        else if string match -q -- '-*' $w
            set -a opts $w
        else
            echo $prog
            printf '%s\n' $opts
            echo "command=$w"
            return
        end
        set i (math $i + 1)
    end
    echo $prog
    printf '%s\n' $opts
end

# The command typed, if any.
function __zuna_command
    string replace -rf '^command=' '' -- (__zuna_words)
end

function __zuna_no_command
    set -l command (__zuna_command)
    test -z "$command"
end

# __zuna_using CMD...: the command typed is one of these.
function __zuna_using
    contains -- (__zuna_command) $argv
end

# The names of the player the options typed would use, one a line; none when
# no command has read it yet.
function __zuna_names
    set -l words (__zuna_words)
    set -l prog $words[1]
    set -l base
    set -l image
    for w in $words[2..-1]
        switch $w
            case '--base=*'
                set base (string replace -- --base= '' $w)
            case '--image=*'
                set image (string replace -- --image= '' $w)
        end
    end
    set -l id
    if string match -q -- '*zuna-emu' $prog
        if test -z "$image"
            if string match -q -- '/*' "$XDG_DATA_HOME"
                set image $XDG_DATA_HOME/zuna/player.img
            else if string match -q -- '/*' "$HOME"
                set image $HOME/.local/share/zuna/player.img
            else
                return
            end
        end
        string match -q -- '~/*' $image; and set image $HOME/(string sub -s 3 -- $image)
        set id (realpath -- $image 2>/dev/null)
        or if string match -q -- '/*' $image
            set id $image
        else
            set id $PWD/$image
        end
    else if test -n "$base"
        # Only a plain hex number reaches the arithmetic.
        string match -qr '^0[xX][0-9a-fA-F]{1,4}$' -- $base; or return
        set id (printf 'LPT port 0x%X' $base)
    end
    set -l dir
    if string match -q -- '/*' "$XDG_CACHE_HOME"
        set dir $XDG_CACHE_HOME/zuna
    else if string match -q -- '/*' "$HOME"
        set dir $HOME/.cache/zuna
    else
        return
    end
    set -l best
    for f in $dir/names-*
        # Regular files only, never a link nor a half-written .new.
        test -f $f; and not test -L $f; and not string match -q -- '*.new' $f; or continue
        set -l head (head -n 2 -- $f)
        test "$head[1]" = 'zuna player names 1'; or continue
        if test -n "$id"
            if test "$head[2]" = "$id"
                set best $f
                break
            end
        else if string match -q -- 'LPT port *' "$head[2]"
            # zuna without --base: the port read last.
            if test -z "$best"; or test $f -nt $best
                set best $f
            end
        end
    end
    test -n "$best"; or return
    tail -n +3 -- $best
end

# __zuna_complete PROG: the completions of PROG.
function __zuna_complete -a prog
    set -l c complete -c $prog
    $c -f
    $c -n __zuna_no_command -l base -x -a '0x378 0x3BC 0x278' -d 'LPT base of the player, used without detection'
    $c -n __zuna_no_command -l uhs -d 'a command uses the Ultra High Speed link'
    $c -n __zuna_no_command -l quiet -d 'a command shows no progress line'
    $c -n __zuna_no_command -s v -l verbose -d 'a command names each file as it is done'
    $c -n __zuna_no_command -l restore -d 'restore a directory kept on this PC'
    $c -n __zuna_no_command -s h -l help -d 'show the help and exit'
    $c -n __zuna_no_command -s V -l version -d 'show the version and exit'
    if test $prog = zuna-emu
        $c -n __zuna_no_command -l image -r -F -d 'the player flash image'
        $c -n __zuna_no_command -l timing -x -a 'instant\t"always ready at once" real\t"the speed of the real player"' -d 'the emulated player speed'
        $c -n __zuna_no_command -l fault -x -a 'unplugged never-ready flaky: die-after: corrupt-dir cut: noise: weak:' -d 'inject a fault'
    end
    $c -n __zuna_no_command -a ls -d 'list the player files in play order'
    $c -n __zuna_no_command -a get -d 'download player files'
    $c -n __zuna_no_command -a put -d 'upload files or playlists'
    $c -n __zuna_no_command -a rm -d 'delete player files'
    $c -n __zuna_no_command -a order -d 'set the play order'
    $c -n __zuna_no_command -a format -d 'erase every file on the player'
    $c -n __zuna_no_command -a sync -d 'make the player hold exactly the songs named'
    $c -n __zuna_no_command -a fill -d 'put on the player what it has room for of a library, by a rule'
    $c -n __zuna_no_command -a check -d 'read every file and check it'
    $c -n __zuna_no_command -a salvage -d 'find the files of a damaged directory again'
    $c -n __zuna_no_command -a info -d 'say what PC files hold as music'
    $c -n __zuna_no_command -a config -d 'print the settings in effect and where each came from'

    $c -n "__zuna_using $__zuna_commands" -l help -d 'show the command help'
    $c -n '__zuna_using ls' -o 1 -d 'names only, one a line'
    $c -n '__zuna_using ls' -s l -d 'with play time and bit rate'
    $c -n '__zuna_using ls check info put sync fill' -l json -d 'one JSON document'
    $c -n '__zuna_using get' -s C -x -a '(__fish_complete_directories)' -d 'download into DIR'
    $c -n '__zuna_using get' -l force -d 'replace a file of that name in DIR'
    $c -n '__zuna_using get rm' -l all -d 'every file on the player'
    $c -n '__zuna_using put' -l replace -d 'replace a player file of the same name'
    $c -n '__zuna_using fill' -l replace -d 'plan from an empty player'
    $c -n '__zuna_using fill' -l by -x -a 'album shuffle fresh' -d 'which songs are taken'
    $c -n '__zuna_using fill' -l seed -x -d "the shuffle's seed"
    $c -n '__zuna_using fill' -l min-bitrate -x -a '32 40 48 56 64 80 96 112 128 160 192 224 256' -d 'the lowest rate fit and each choose'
    $c -n '__zuna_using put sync fill' -l verify -d 'read each block back after writing it'
    $c -n '__zuna_using put sync fill' -l as-is -d 'copy a file named as music that holds no MPEG audio stream as it is'
    $c -n '__zuna_using put sync fill config' -l keep-tags -d 'upload songs with their tags, byte for byte'
    $c -n '__zuna_using fill' -l bitrate -x -a 'each fit 32 40 48 56 64 80 96 112 128 160 192 224 256' -d 'convert at this rate, the highest that fits, or a rate per song'
    $c -n '__zuna_using put sync config' -l bitrate -x -a 'fit 32 40 48 56 64 80 96 112 128 160 192 224 256' -d 'convert at this rate, or the highest that fits'
    $c -n '__zuna_using info' -l bitrate -x -a '32 40 48 56 64 80 96 112 128 160 192 224 256' -d 'say what the file becomes at this rate'
    $c -n '__zuna_using info' -l loudness -d "measure each song's loudness where the library index does not know it"
    $c -n '__zuna_using put sync fill' -l level -x -a 'off track album' -d 'the loudness of the copies'
    $c -n '__zuna_using put sync fill info' -l no-convert -d 'refuse audio the player cannot play instead'
    $c -n '__zuna_using format salvage' -l yes -d 'do not ask'
    $c -n '__zuna_using put sync fill' -s n -l dry-run -d 'print the actions only'
    $c -n '__zuna_using put sync' -s r -l recursive -d "a folder's subfolders too"
    $c -n '__zuna_using get rm order' -a '(__zuna_names)'
    $c -n '__zuna_using put sync fill info' -F
end

__zuna_complete (string replace -r '\.fish$' '' -- (basename -- (status filename)))
