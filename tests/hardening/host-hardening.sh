#!/usr/bin/env bash
# torvex-host against bad inputs and hostile output places: each case must fail with exit code 1,
# a message naming the problem, and no file (not even a hidden temporary one) left behind.
# Usage: host-hardening.sh TORVEX_HOST BUNDLE CASE
set -uo pipefail

host="$1"
bundle="$2"
case_name="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out_dir="$work/out"
mkdir -p "$out_dir"

# A valid 0.5 s stereo float WAV to cut or corrupt.
"$host" demo "$work/good.wav" --seconds 0.5 >/dev/null || { echo "could not make the demo WAV"; exit 1; }

# Writes a WAV header whose data chunk declares the given byte count: stereo 48 kHz 32-bit float
# unless told otherwise (wav_header BYTES [CHANNELS BITS FORMAT], format 1 integer, 3 float).
le32() {
    local v=$1
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $(((v >> 8) & 255)) $(((v >> 16) & 255)) $(((v >> 24) & 255))
}

le16() {
    printf '\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255))
}

wav_header() {
    local n=$1 channels=${2:-2} bits=${3:-32} format=${4:-3} riff=$((36 + $1))
    local align=$((channels * bits / 8))
    [ "$riff" -le 4294967295 ] || riff=4294967295
    printf "RIFF$(le32 "$riff")WAVEfmt $(le32 16)$(le16 "$format")$(le16 "$channels")$(le32 48000)$(le32 $((48000 * align)))$(le16 "$align")$(le16 "$bits")data$(le32 "$n")"
}

# A valid mono 16-bit WAV of silence with the given number of frames, sparse on disk.
silent_wav() {
    wav_header $(($2 * 2)) 1 16 1 >"$1"
    truncate -s $((44 + $2 * 2)) "$1"
}

# Renders under an address-space limit in KiB, which holds for root too.
render_with_memory_limit() {
    ( ulimit -v "$1"; exec "$host" render "$bundle" "$2" "$3" ) 2>"$work/stderr" >/dev/null
}

render() {
    "$host" render "$bundle" "$1" "$2" 2>"$work/stderr" >/dev/null
}

expect_failure() {
    local status="$1" pattern="$2"
    local message
    message="$(cat "$work/stderr")"
    echo "exit $status: $message"
    [ "$status" -eq 1 ] || { echo "FAIL: expected exit code 1"; return 1; }
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || { echo "FAIL: expected one line on stderr"; return 1; }
    grep -Eqi "$pattern" <<<"$message" || { echo "FAIL: message does not match /$pattern/"; return 1; }
    local left
    left="$(find "$out_dir" -mindepth 1 | head -n 5)"
    [ -z "$left" ] || { echo "FAIL: partial output left: $left"; return 1; }
}

case "$case_name" in
    empty)
        : >"$work/empty.wav"
        render "$work/empty.wav" "$out_dir/out.wav"
        expect_failure $? "not a WAV file"
        ;;
    not_wav)
        echo "just some text, not audio" >"$work/text.wav"
        render "$work/text.wav" "$out_dir/out.wav"
        expect_failure $? "not a WAV file"
        ;;
    truncated)
        size=$(stat -c %s "$work/good.wav")
        head -c $((size - 1001)) "$work/good.wav" >"$work/cut.wav"
        render "$work/cut.wav" "$out_dir/out.wav"
        expect_failure $? "truncated"
        ;;
    header_claims_more)
        { wav_header 80000000; head -c 4000 /dev/zero; } >"$work/liar.wav"
        render "$work/liar.wav" "$out_dir/out.wav"
        expect_failure $? "truncated"
        ;;
    huge)
        # 4 GB of declared float samples in a sparse file: real size on disk stays tiny.
        wav_header 4294967000 >"$work/huge.wav"
        truncate -s 4294967044 "$work/huge.wav"
        render "$work/huge.wav" "$out_dir/out.wav"
        expect_failure $? "too long"
        ;;
    missing_input)
        render "$work/nothing-here.wav" "$out_dir/out.wav"
        expect_failure $? "no such file"
        ;;
    missing_bundle)
        "$host" render "$work/Missing.vst3" "$work/good.wav" "$out_dir/out.wav" 2>"$work/stderr" >/dev/null
        expect_failure $? "Missing\.vst3"
        ;;
    output_folder_missing)
        render "$work/good.wav" "$out_dir/no/such/folder/out.wav"
        expect_failure $? "cannot write"
        ;;
    output_folder_is_a_file)
        echo x >"$work/plain-file"
        render "$work/good.wav" "$work/plain-file/out.wav"
        expect_failure $? "cannot write"
        ;;
    full_disk)
        # A file size limit makes writes fail with EFBIG part-way, as a full disk fails them with
        # ENOSPC; the signal it would raise is ignored so the write itself reports the failure.
        ( trap '' XFSZ; ulimit -f 64; exec "$host" render "$bundle" "$work/good.wav" "$out_dir/out.wav" ) \
            2>"$work/stderr" >/dev/null
        expect_failure $? "cannot write"
        ;;
    out_of_memory_reading)
        # 2^27 frames, half the longest input, need 512 MiB as floats: more than the 256 MiB
        # the tool may use here (it runs in under 64 MiB).
        silent_wav "$work/long.wav" $((1 << 27))
        render_with_memory_limit 262144 "$work/long.wav" "$out_dir/out.wav"
        expect_failure $? "not enough memory to read .*long\.wav \(1 x 134217728 float samples"
        ;;
    out_of_memory_rendering)
        # 60 million frames take 240 MB as floats: the input fits in 384 MiB, the output beside
        # it does not.
        silent_wav "$work/long.wav" 60000000
        render_with_memory_limit 393216 "$work/long.wav" "$out_dir/out.wav"
        expect_failure $? "not enough memory for the rendered output \(1 x 60004800 float samples"
        ;;
    *)
        echo "unknown case $case_name"
        exit 2
        ;;
esac
