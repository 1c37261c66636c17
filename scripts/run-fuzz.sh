#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for a bounded time
# (FUZZ_SECONDS, default 30) from a fresh corpus. Any crash, leak or sanitizer report fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-30}
cmake -S "$root" -B "$root/build-fuzz" -DCORVEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets="chunk_fuzz nrb_fuzz texture_chunk_fuzz texture_dictionary_fuzz png_fuzz bmp_fuzz"
targets="$targets native_texture_fuzz meshset_fuzz clip_fuzz"
targets="$targets matfx_material_fuzz matfx_flags_fuzz collision_stream_fuzz"
targets="$targets userdirs_fuzz"
# shellcheck disable=SC2086
cmake --build "$root/build-fuzz" -j "$(nproc)" --target $targets
corpus=$(mktemp -d)
logs=$(mktemp -d)
trap 'rm -rf "$corpus" "$logs"' EXIT
# Seeds, read only: the bundled patches start the reader's fuzzer on valid files, so that it
# reaches the evaluation as well; the texture targets start from what the engine's writers
# write (engine/image/tests/fuzz/corpus, kept current by texturefuzz_test), the image readers
# from small real files of each kind they read, and the native texture reader from a body the
# driver's writer writes (checked by glnative_test), and the MeshSet chunk read from what the
# Geometry's extension writer writes (checked by meshsetfuzz_test), and the clipping target
# from the encodings of a table of cut, kept and removed primitives (checked by clipfuzz_test),
# and the material-effect targets from what the Material, Atomic and WorldSector extension
# writers write (checked by matfxfuzz_test), and the collision target from what the Geometry and
# WorldSector collision writers write (checked by collisionfuzz_test), and the user-dirs.dirs
# reader from a file of the form the desktop writes.
fuzzdir="$root/engine/image/tests/fuzz"
declare -A seeds=([chunk_fuzz]="" [nrb_fuzz]="$root/models"
                  [texture_chunk_fuzz]="$fuzzdir/corpus/texture_chunk"
                  [texture_dictionary_fuzz]="$fuzzdir/corpus/texture_dictionary"
                  [png_fuzz]="$fuzzdir/png_corpus" [bmp_fuzz]="$fuzzdir/bmp_corpus"
                  [native_texture_fuzz]="$root/engine/opengl/tests/fuzz/corpus/native_texture"
                  [meshset_fuzz]="$root/engine/world/tests/fuzz/corpus"
                  [clip_fuzz]="$root/engine/pipe/tests/fuzz/corpus"
                  [matfx_material_fuzz]="$root/engine/plugins/tests/fuzz/corpus/material"
                  [matfx_flags_fuzz]="$root/engine/plugins/tests/fuzz/corpus/flags"
                  [collision_stream_fuzz]="$root/engine/plugins/tests/fuzz/corpus/collision"
                  [userdirs_fuzz]="$root/App/skel/tests/fuzz/corpus")
for target in $targets; do
    echo "run-fuzz: $target for ${seconds}s"
    log="$logs/$target.log"
    mkdir -p "$corpus/$target"
    # shellcheck disable=SC2086
    if ! "$root/build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=1024 -max_len=4096 -print_final_stats=1 "$corpus/$target" \
        ${seeds[$target]} >"$log" 2>&1; then
        cat "$log"
        echo "run-fuzz: $target failed" >&2
        exit 1
    fi
    # The coverage reached (cov: edges, ft: features) and the run's figures.
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" || true
    tail -n 6 "$log"
done
