#!/usr/bin/env bash
# Makes the two sound themes below resources/Media/: "Male Voice" (spoken by espeak-ng)
# and "Ambient" (short tones made by sox). The files are kept in the repository, so only
# run this to change them; its output is the same on every run.
#
#   scripts/make_sounds.sh [MEDIA_FOLDER]     (default: resources/Media next to scripts/)
#
# Every file is mono, 22050 Hz, 16-bit PCM and lasts a second or two.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
media="${1:-$here/../resources/Media}"
rate=22050

for tool in espeak-ng sox; do
    command -v "$tool" >/dev/null || { echo "make_sounds.sh: $tool is not installed" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Brings any sound to the common format, without dither (which would make every run
# differ) and with a short fade at both ends so that no file starts or ends in a click.
normalise() {  # input output
    sox -D -V1 "$1" -r "$rate" -c 1 -b 16 -e signed-integer "$work/trimmed.wav" \
        silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse
    sox -D -V1 "$work/trimmed.wav" "$2" fade t 0.01 -0 0.05 gain -n -3
}

speak() {  # file text
    espeak-ng -v en-us -s 150 -p 40 -w "$work/speech.wav" "$2"
    normalise "$work/speech.wav" "$media/Male Voice/$1"
}

# A run of notes: "seconds:shape:frequency" each, played one after the other.
tones() {  # file note...
    local file="$1"; shift
    local parts=() i=0
    for note in "$@"; do
        IFS=: read -r length shape frequency <<<"$note"
        sox -D -V1 -n -r "$rate" -c 1 -b 16 "$work/note$i.wav" \
            synth "$length" "$shape" "$frequency" fade q 0.01 "$length" 0.08 gain -8
        parts+=("$work/note$i.wav")
        i=$((i + 1))
    done
    sox -D -V1 "${parts[@]}" "$work/tones.wav"
    normalise "$work/tones.wav" "$media/Ambient/$file"
}

mkdir -p "$media/Male Voice" "$media/Ambient"

speak "MaleTaskStarted.wav" "Task started."
speak "MaleTaskFinished.wav" "Task finished."
speak "MaleWarning.wav" "Warning!"
speak "MaleError.wav" "Error!"
speak "MaleNewDisk.wav" "Please insert a new disk."

tones "TaskStarted.wav" 0.18:sine:523.25 0.18:sine:659.25 0.35:sine:783.99
tones "TaskFinished.wav" 0.18:sine:783.99 0.18:sine:659.25 0.45:sine:523.25
tones "Warning.wav" 0.22:triangle:587.33 0.08:sine:0 0.22:triangle:587.33
tones "Error.wav" 0.2:square:196 0.06:sine:0 0.2:square:196 0.06:sine:0 0.35:square:185
tones "NewDisk.wav" 0.12:sine:880 0.12:sine:1046.5 0.12:sine:880 0.12:sine:1046.5 0.3:sine:1318.5

# Each file must be readable by a real player.
if command -v aplay >/dev/null; then
    for file in "$media"/*/*.wav; do
        aplay -q -D null "$file" || { echo "make_sounds.sh: aplay refuses $file" >&2; exit 1; }
    done
fi
